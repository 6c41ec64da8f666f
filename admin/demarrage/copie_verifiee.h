// The session program that quor-admin runs as its manager is never the file
// beside it: that one is checked against the digest built into quor-admin,
// then copied into the protected folder, and only the copy is started.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace qv {

// SHA-256 as 64 lowercase hexadecimal digits.
Resultat<std::string> empreinte_sha256(std::string_view octets);

// Reads the source whole, checks its digest (letter case ignored), then
// makes the destination a root-owned 0700 regular file with exactly those
// bytes: an existing destination that already is one is kept as it is;
// otherwise the bytes go to "<destination>.tmp" (never through a link),
// which is synced and renamed over the destination, and the folder synced.
// Failures: "<source> : <error>", "<source> : empreinte <64 digits>
// différente de l'empreinte attendue" (nothing written),
// "<destination>.tmp : <error>", "<destination> : <error>".
Statut installer_copie_verifiee(const std::filesystem::path& source, std::string_view empreinte_attendue,
                                const std::filesystem::path& destination);

}  // namespace qv
