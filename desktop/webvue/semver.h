// Semantic versions (semver.org 2.0): MAJOR.MINOR.PATCH, an optional
// "-" pre-release and an optional "+" build metadata, each a dot-separated
// list of non-empty [0-9A-Za-z-] identifiers; numbers (and numeric
// pre-release identifiers) without leading zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace qv::webvue {

struct VersionSemantique {
    uint64_t majeur = 0;
    uint64_t mineur = 0;
    uint64_t correctif = 0;
    std::string pre_version;   // without the "-"
    std::string construction;  // without the "+"

    std::string texte() const;
    bool operator==(const VersionSemantique&) const = default;
};

// Failure: "version invalide : <texte>".
Resultat<VersionSemantique> analyser_version(std::string_view texte);

}  // namespace qv::webvue
