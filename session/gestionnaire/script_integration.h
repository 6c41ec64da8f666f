// What every shell integration shares: the stored script is trimmed of its
// comment lines (they are for us, not for the shell, and they would only
// lengthen the command line) and receives the session token.
#pragma once

#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view MARQUE_JETON = "__QUOR_JETON__";

// Lines split at LF (CR before it dropped), lines whose first non-blank
// character is '#' dropped, the rest joined with LF (none after the last),
// then every placeholder replaced by the token.
std::string preparer_script(std::string_view script, std::string_view jeton);

// Standard base64 (RFC 4648, '+' and '/', '=' padding, no line breaks).
std::string base64(std::string_view octets);

// UTF-8 to UTF-16 little-endian bytes; an invalid sequence becomes U+FFFD.
std::string utf16le(std::string_view utf8);

}  // namespace qv
