/*
 * Builds the sh command: env sets PS1 to the prompt text framed by OSC 133 D, A and B marks, then
 * starts sh interactively. A caller's prompt is used only when invite_sure accepts it; otherwise
 * the prompt is "$ ".
 */
#include "session/gestionnaire/invite_sh.h"

#include <cstdint>

namespace qv {

namespace {

// Decodes UTF-8; false on any invalid sequence or unsafe character.
bool invite_sure(std::string_view s) {
    // An empty prompt is refused, so the default is used instead.
    if (s.empty()) return false;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t n;
        std::uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
            n = 0;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            min = 0x10000;
            cp = c & 0x07;
        } else
            return false;
        // All continuation bytes must be present: for "\xE2\x82" at i = 0, n = 2 and 0 + 2 >= 2,
        // so the cut sequence is refused.
        if (i + n >= s.size() && n > 0) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms, values above U+10FFFF and surrogates: 0xC0 0x80 gives cp = 0,
        // below min 0x80.
        if (n > 0 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        // C0 controls, DEL and C1 controls are refused.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
        // The listed ASCII characters are refused, among them the single quote that would end the
        // quoted PS1= argument. The cp < 0x80 test keeps a wider code point from being refused
        // because its low byte matches. Example: "λ: " passes, "a>b" does not.
        if (std::string_view("&|<>^\"%$`\\'").find(static_cast<char>(cp)) != std::string_view::npos && cp < 0x80)
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::string texte_invite_sh(const std::optional<std::string>& prompt) {
    if (prompt && invite_sure(*prompt)) return *prompt;
    return "$ ";
}

std::string ps1_sh(std::string_view texte) {
    // dash expands its prompt as between double quotes: a backslash before
    // '$' would vanish, so each backslash of the marks is doubled.
    constexpr std::string_view D = "\x1b]133;D\x1b\\\\";
    constexpr std::string_view A = "\x1b]133;A\x1b\\\\";
    constexpr std::string_view B = "\x1b]133;B\x1b\\\\";
    std::string s;
    s.append(D).append(A).append(texte).append(B);
    return s;
}

std::string commande_sh_integree(std::string_view programme_env, std::string_view programme_sh,
                                 const std::optional<std::string>& prompt) {
    std::string c(programme_env);
    c.append(" 'PS1=");
    c.append(ps1_sh(texte_invite_sh(prompt)));
    c.append("' ");
    c.append(programme_sh);
    c.append(" -i");
    return c;
}

}  // namespace qv
