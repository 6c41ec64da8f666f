// The name a user gives a session: checked the same way by the manager
// that stores it and by the window programs that send it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Trims Unicode white space; none when the name is longer than 80 characters
// or holds '"', '\\' or a control character (C0, DEL, C1), or is not UTF-8.
std::optional<std::string> normaliser_nom(std::string_view nom);

}  // namespace qv
