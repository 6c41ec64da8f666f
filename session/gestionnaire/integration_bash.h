// The shell integration of the "powershell" profile, which runs bash here:
// an rc file that marks every prompt, every accepted command line and every
// wait on `read`, carried whole inside the command line so that a copied
// program needs no file beside it.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The rc script with its comment lines dropped and the token in place.
std::string script_integration_bash(std::string_view jeton);

// `<bash> -c 'exec <bash> --rcfile <(printf %s <base64> | <base64> -d) -i'`.
std::string commande_bash_integree(std::string_view programme_bash, std::string_view programme_base64,
                                   std::string_view jeton);

}  // namespace qv
