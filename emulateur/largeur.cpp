#include "emulateur/largeur.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>

namespace qv {

namespace {

// The Basic Multilingual Plane and the next one (emoji, symbols) in a table:
// printing is the hot path and utf8proc's lookup costs a few branches and two
// table reads per call, more for the category check.
constexpr uint32_t FIN_TABLE = 0x20000;

struct TableBmp {
    std::array<int8_t, FIN_TABLE> l{};
    [[gnu::noinline]] TableBmp() {
        for (uint32_t c = 0; c < FIN_TABLE; ++c) l[c] = static_cast<int8_t>(calculer(c));
    }
    static int calculer(uint32_t c) {
        if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return 0;
        if (c >= 0xd800 && c < 0xe000) return 1;
        const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
        if (w <= 0) {
            // Unassigned or format characters still take a cell so that text
            // the table does not know yet stays visible; combining marks and
            // joiners do not.
            const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
            if (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
                cat == UTF8PROC_CATEGORY_CC)
                return 0;
            return cat == UTF8PROC_CATEGORY_CN ? 1 : 0;
        }
        return w > 2 ? 2 : w;
    }
};

// Characters past the table are rare: their lookup stays out of the hot
// path, which then needs no registers saved.
[[gnu::noinline]] int largeur_hors_table(char32_t c) {
    if (c > 0x10ffff) return 1;
    return TableBmp::calculer(static_cast<uint32_t>(c));
}

}  // namespace

int largeur_caractere(char32_t c) {
    if (c >= 0x20 && c < 0x7f) return 1;
    if (c < FIN_TABLE) {
        static const TableBmp table;
        return table.l[c];
    }
    return largeur_hors_table(c);
}

}  // namespace qv
