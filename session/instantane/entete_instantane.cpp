/*
 * Builds the header as one JSON object on a single line, appending each member in a fixed order by
 * string concatenation; the two text lists go through a local helper that writes them as arrays of
 * quoted strings.
 */
#include "session/instantane/entete_instantane.h"

#include <algorithm>

namespace qv {

namespace {

// Commas go only between items, so an empty vector gives "[]"; each text is put between quotes
// exactly as it is, with no escaping.
void ecrire_tableau(std::string& sortie, const std::vector<std::string>& textes) {
    sortie += '[';
    for (size_t i = 0; i < textes.size(); ++i) {
        if (i) sortie += ',';
        sortie += '"';
        sortie += textes[i];
        sortie += '"';
    }
    sortie += ']';
}

}  // namespace

std::string texte_entete_instantane(const EnteteInstantane& e) {
    std::string s;
    s.reserve(256);
    s += "{\"seq_start\":" + std::to_string(e.seq_start);
    s += ",\"cols\":" + std::to_string(e.cols);
    s += ",\"rows\":" + std::to_string(e.rows);
    s += ",\"alt_active\":";
    s += e.alt_active ? "true" : "false";
    s += ",\"scrollback_lines\":" + std::to_string(e.scrollback_lines);
    s += ",\"taille\":" + std::to_string(e.taille);
    s += ",\"serializer_version\":" + std::to_string(e.serializer_version);
    s += ",\"serialiseur\":\"" + e.serialiseur + "\"";
    s += ",\"moteur\":\"" + e.moteur + "\"";
    s += ",\"modes_inconnus\":";
    ecrire_tableau(s, e.modes_inconnus);
    s += ",\"limitations\":";
    ecrire_tableau(s, e.limitations);
    s += '}';
    return s;
}

}  // namespace qv
