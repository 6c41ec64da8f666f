// The desktop interface's application context: its fixed settings (name,
// version, identifier, the window "main", the page policy), its package
// description, the page files handed in by main, its icon, the one grant
// of the framework's own commands, and the bridge script.
#pragma once

#include <string_view>

#include "desktop/webvue/contexte_application.h"

namespace qv {

inline constexpr std::string_view NOM_PRODUIT = "Quorvane";
inline constexpr std::string_view VERSION_APPLICATION = "1.2.0+24";
// Reverse-domain, 37 characters: also names the per-user folder.
inline constexpr std::string_view IDENTIFIANT_APPLICATION = "org.quorvane.bureau.interface-session";

// Built on the 8 MiB thread main starts. A version or a grant that does
// not parse is a fatal error; an icon that cannot be had leaves none.
webvue::ContexteApplication construire_contexte(webvue::TableFichiersPage fichiers);

}  // namespace qv
