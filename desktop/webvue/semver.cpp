/*
 * Parses and prints semantic versions. analyser_version cuts the build metadata at the first '+',
 * then the pre-release at the first '-' of what remains, and checks each part with identifiants.
 * The core must be exactly three numbers accepted by numero. texte rebuilds the text, adding the
 * "-" and "+" parts only when they are non-empty.
 */
#include "desktop/webvue/semver.h"

#include <cctype>
#include <charconv>

namespace qv::webvue {

namespace {

bool numero(std::string_view s, uint64_t& n) {
    // Only "0" itself may start with zero, so "01" fails. from_chars takes no sign and reports
    // overflow, and it must consume every character, so "18446744073709551616" and "1a" fail.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && fin == s.data() + s.size();
}

// A dot-separated list of identifiers; numeric ones checked for leading
// zeros when `numeriques_stricts`.
bool identifiants(std::string_view s, bool numeriques_stricts) {
    if (s.empty()) return false;
    size_t debut = 0;
    for (;;) {
        size_t point = s.find('.', debut);
        std::string_view id = s.substr(debut, point == std::string_view::npos ? s.npos : point - debut);
        // An empty identifier fails, as in "rc..1", a leading dot or a trailing dot.
        if (id.empty()) return false;
        bool tout_chiffres = true;
        for (char c : id) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
            if (!std::isdigit(static_cast<unsigned char>(c))) tout_chiffres = false;
        }
        // Only all-digit identifiers are checked: a pre-release "01" fails, "0a" passes, and build
        // metadata may keep "01".
        if (numeriques_stricts && tout_chiffres && id.size() > 1 && id[0] == '0') return false;
        if (point == std::string_view::npos) return true;
        debut = point + 1;
    }
}

}  // namespace

std::string VersionSemantique::texte() const {
    std::string t = std::to_string(majeur) + "." + std::to_string(mineur) + "." + std::to_string(correctif);
    if (!pre_version.empty()) t += "-" + pre_version;
    if (!construction.empty()) t += "+" + construction;
    return t;
}

Resultat<VersionSemantique> analyser_version(std::string_view texte) {
    auto invalide = [&] { return echec("version invalide : " + std::string(texte)); };
    VersionSemantique v;
    std::string_view reste = texte;
    size_t plus = reste.find('+');
    // '+' is cut first, so a '-' inside build metadata, as in "1.0.0+a-b", is not taken for a
    // pre-release.
    if (plus != std::string_view::npos) {
        v.construction = std::string(reste.substr(plus + 1));
        if (!identifiants(v.construction, false)) return invalide();
        reste = reste.substr(0, plus);
    }
    size_t tiret = reste.find('-');
    if (tiret != std::string_view::npos) {
        v.pre_version = std::string(reste.substr(tiret + 1));
        if (!identifiants(v.pre_version, true)) return invalide();
        reste = reste.substr(0, tiret);
    }
    size_t p1 = reste.find('.');
    size_t p2 = p1 == std::string_view::npos ? p1 : reste.find('.', p1 + 1);
    if (p2 == std::string_view::npos || reste.find('.', p2 + 1) != std::string_view::npos) return invalide();
    if (!numero(reste.substr(0, p1), v.majeur) || !numero(reste.substr(p1 + 1, p2 - p1 - 1), v.mineur) ||
        !numero(reste.substr(p2 + 1), v.correctif)) {
        return invalide();
    }
    return v;
}

}  // namespace qv::webvue
