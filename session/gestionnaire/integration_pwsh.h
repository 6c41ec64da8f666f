// The shell integration of the "pwsh" profile: a PowerShell script passed
// with -EncodedCommand (base64 of its UTF-16LE text).
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string script_integration_pwsh(std::string_view jeton);

// `<base> -NoExit -EncodedCommand <base64 of the UTF-16LE script>`.
std::string commande_pwsh_integree(std::string_view base, std::string_view jeton);

}  // namespace qv
