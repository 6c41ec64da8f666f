// The SHA-256 of the one quor-session-poc this build of quor-admin accepts,
// as 64 lowercase hexadecimal digits. Written into a generated source by the
// build from the program built beside it.
#pragma once

#include <string_view>

namespace qv {

std::string_view empreinte_attendue();

}  // namespace qv
