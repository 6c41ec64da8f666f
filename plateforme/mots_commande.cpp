/*
 * Splits a command line into words in one left-to-right pass: `mot` builds the current word and
 * `dans_mot` says whether one has begun, so a blank ends a word only after something was seen.
 * Every quoting form adds to the same word, so a'b'"c" gives the single word abc.
 */
#include "plateforme/mots_commande.h"

namespace qv {

namespace {
bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n'; }
}  // namespace

Resultat<std::vector<std::string>> decouper_mots_commande(std::string_view ligne) {
    std::vector<std::string> mots;
    std::string mot;
    // A word exists as soon as something was seen, so that '' is a word.
    bool dans_mot = false;
    std::size_t i = 0;
    const std::size_t n = ligne.size();
    while (i < n) {
        char c = ligne[i];
        if (blanc(c)) {
            if (dans_mot) {
                mots.push_back(std::move(mot));
                mot.clear();
                dans_mot = false;
            }
            ++i;
        } else if (c == '\'') {
            // Single quotes take everything up to the next quote as it is, backslashes included:
            // 'a\b' gives a\b.
            std::size_t fin = ligne.find('\'', i + 1);
            if (fin == std::string_view::npos) return echec("guillemet non fermé");
            mot.append(ligne.substr(i + 1, fin - i - 1));
            dans_mot = true;
            i = fin + 1;
        } else if (c == '"') {
            ++i;
            bool ferme = false;
            while (i < n) {
                char d = ligne[i];
                if (d == '"') {
                    ferme = true;
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < n && (ligne[i + 1] == '"' || ligne[i + 1] == '\\')) {
                    mot.push_back(ligne[i + 1]);
                    i += 2;
                } else if (d == '\\' && i + 1 < n && ligne[i + 1] == '\n') {
                    i += 2;
                } else {
                    mot.push_back(d);
                    ++i;
                }
            }
            if (!ferme) return echec("guillemet non fermé");
            dans_mot = true;
        } else if (c == '\\') {
            if (i + 1 >= n) return echec("barre oblique inverse finale");
            // Outside quotes a backslash before a line feed joins the lines without adding
            // anything or starting a word.
            if (ligne[i + 1] != '\n') {
                mot.push_back(ligne[i + 1]);
                dans_mot = true;
            }
            i += 2;
        } else {
            mot.push_back(c);
            dans_mot = true;
            ++i;
        }
    }
    // A word still open at the end is kept, so "a b" gives two words and trailing blanks add none.
    if (dans_mot) mots.push_back(std::move(mot));
    return mots;
}

}  // namespace qv
