// The JSON of the system is written from fixed templates and read by key
// search. The matching rules below are what every peer relies on: the first
// `"key":` anywhere wins, text values end at the next double quote and are
// not unescaped, numbers are unsigned decimal integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// For insertion between double quotes: \" \\ and \u00XX (lowercase) for
// every character below U+0020; everything else unchanged.
std::string echapper_json(std::string_view texte);

// Appends the escaped text to `sortie` (no allocation beyond its growth).
void echapper_json_dans(std::string& sortie, std::string_view texte);

// Raw text after the first `"key":"` up to the next double quote (or the end
// of the text); absent when the pattern does not occur.
std::optional<std::string_view> extraire_texte_json(std::string_view json, std::string_view cle);

// Whether `"key":true` occurs anywhere in the text (any occurrence, nested
// or not); a blank after the colon, or any other value, does not count.
bool membre_vrai_json(std::string_view json, std::string_view cle);

// Unsigned 64-bit number after the first `"key":` and any white space;
// absent for a sign, a quote, a literal, no digits or an overflow. What
// follows the digits is ignored (12.5 gives 12).
std::optional<uint64_t> extraire_nombre_json(std::string_view json, std::string_view cle);

}  // namespace qv
