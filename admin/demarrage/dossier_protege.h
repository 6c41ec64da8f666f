// The administrator's protected folder, /var/lib/QuorvaneAdmin-<SID>: root's
// alone. It is made here when missing; one that exists must already be
// protected and is never repaired, since whoever could write into it could
// have replaced what the administrator runs from it.
#pragma once

#include <filesystem>
#include <string_view>

#include "admin/demarrage/config_demarrage.h"
#include "plateforme/resultat.h"

namespace qv {

// ProgramData joined with "QuorvaneAdmin-" and the SID. The SID must be
// longer than 5 bytes, begin with "S-1-5-" or "S-1-22-1-" and hold only
// '-', ASCII digits and letters; otherwise "SID inattendu".
Resultat<std::filesystem::path> chemin_dossier_protege(std::string_view sid);

// Creates the folder (0700, root) when nothing is at the path, then checks
// it: a directory (not a link) owned by root, no write bit for group or
// other, no access ACL entry granting write to a named user or group. A
// failed check: "<path> existe sans protection administrateur : supprimez-le
// (session administrateur), puis réessayez", the folder left as it is.
Statut assurer_dossier_protege(const std::filesystem::path& dossier);

// The whole preparation: the folder, "donnees" and "service" (0700, each
// checked as the folder itself, with the same refusal text), the leftovers
// of interrupted copies removed from "service", the verified copy of the "quor-session-poc" beside `programme`, and the
// configuration. The first error is returned unchanged.
Resultat<ConfigDemarrage> preparer_dossier_protege(const std::filesystem::path& dossier_systeme,
                                                   const std::filesystem::path& programme,
                                                   std::string_view empreinte_attendue);

}  // namespace qv
