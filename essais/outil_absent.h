// A test that needs a tool or package this machine lacks (node, an npm
// package) is skipped when run by hand, and fails under CI=true, so that a
// green run cannot hide a missing install step. The message names what is
// missing.
#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace qv::essais {

inline bool sous_ci() {
    const char* v = std::getenv("CI");
    return v != nullptr && std::string_view(v) == "true";
}

}  // namespace qv::essais

#define QV_OUTIL_ABSENT(quoi)                                                                          \
    do {                                                                                               \
        if (::qv::essais::sous_ci())                                                                   \
            FAIL() << "absent sous CI=true : " << (quoi) << " (bash scripts/installer.sh l'installe)"; \
        GTEST_SKIP() << "absent : " << (quoi) << " (bash scripts/installer.sh l'installe)";            \
    } while (0)
