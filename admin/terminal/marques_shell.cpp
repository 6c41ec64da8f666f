/*
 * Finds OSC marks in a shell's output and turns them into shell events: 133 prompt and command
 * marks, 633 P waiting flags, and 633 E command lines carrying a token and a rising number.
 * lire_marques is a byte-level state machine whose state lives in SuiviShell: whether the last
 * byte was ESC, and the mark being collected. A mark split across chunks is therefore still read
 * exactly once. appliquer_evenements then appends command lines to a bounded history and hands
 * every other event to changer_activite, which moves the activity and remembers the previous one.
 */
#include "admin/terminal/marques_shell.h"

#include <cstring>

#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

constexpr char ESC = 0x1b;
constexpr char BEL = 0x07;

// Keeps empty fields and never returns an empty vector: "" gives one empty part and "a;;b" gives
// "a", "", "b", so parties[0] always exists.
std::vector<std::string_view> decouper(std::string_view texte) {
    std::vector<std::string_view> parties;
    size_t debut = 0;
    for (;;) {
        size_t p = texte.find(';', debut);
        if (p == std::string_view::npos) {
            parties.push_back(texte.substr(debut));
            return parties;
        }
        parties.push_back(texte.substr(debut, p - debut));
        debut = p + 1;
    }
}

// "+" then decimal digits only, fitting in 64 bits.
std::optional<uint64_t> lire_numero(std::string_view texte) {
    // A leading '+' is accepted and '-' is not; "+" alone is left empty and rejected.
    if (!texte.empty() && texte[0] == '+') texte.remove_prefix(1);
    if (texte.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t chiffre = static_cast<uint64_t>(c - '0');
        // v*10+chiffre fits only if v ≤ (UINT64_MAX-chiffre)/10 under integer division, so a
        // 20-digit run of nines is refused before it wraps.
        if (v > (UINT64_MAX - chiffre) / 10) return std::nullopt;
        v = v * 10 + chiffre;
    }
    return v;
}

void lire_marque(SuiviShell& suivi, const std::string& marque, std::string_view jeton,
                 std::vector<EvenementShell>& evenements) {
    // A mark that texte_utf8_valide would alter is dropped whole.
    if (texte_utf8_valide(marque) != marque) return;
    auto parties = decouper(marque);
    // The second field must be one letter; later fields such as the "0" of "133;D;0" are ignored.
    // A, B and D all mean a prompt.
    if (parties[0] == "133" && parties.size() >= 2 && parties[1].size() == 1) {
        switch (parties[1][0]) {
            case 'A':
            case 'B':
            case 'D': evenements.push_back({EvenementShell::Invite, false, {}}); break;
            case 'C': evenements.push_back({EvenementShell::CommandeLancee, false, {}}); break;
            default: break;
        }
        return;
    }
    if (parties[0] != "633") return;
    // Exactly three fields, with only the values 1 and 0 recognised.
    if (parties.size() == 3 && parties[1] == "P") {
        if (parties[2] == "QuorAttente=1") evenements.push_back({EvenementShell::Attente, true, {}});
        if (parties[2] == "QuorAttente=0") evenements.push_back({EvenementShell::Attente, false, {}});
        return;
    }
    if (parties.size() == 5 && parties[1] == "E") {
        // An empty token accepts nothing, even when the mark carries an empty token field.
        if (jeton.empty() || parties[3] != jeton) return;
        auto numero = lire_numero(parties[4]);
        // A number not above the last one accepted is a repeat or an older line and is skipped.
        if (!numero || *numero <= suivi.dernier_numero) return;
        // Consumed even when the text turns out invalid: the same line
        // seen again through another view must not count.
        suivi.dernier_numero = *numero;
        if (auto commande = decoder_commande(parties[2])) {
            evenements.push_back({EvenementShell::LigneCommande, false, std::move(*commande)});
        }
    }
}

std::optional<uint32_t> lire_hexa(std::string_view texte) {
    if (!texte.empty() && texte[0] == '+') texte.remove_prefix(1);
    if (texte.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : texte) {
        uint32_t chiffre;
        if (c >= '0' && c <= '9')
            chiffre = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            chiffre = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            chiffre = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * 16 + chiffre;  // at most four digits: no overflow
    }
    return v;
}

}  // namespace

// Outside a mark, only ESC followed by ']' opens one; inside, bytes accumulate until BEL or ESC \.
std::vector<EvenementShell> lire_marques(SuiviShell& suivi, std::string_view octets, std::string_view jeton) {
    std::vector<EvenementShell> evenements;
    const char* b = octets.data();
    const size_t n = octets.size();
    size_t i = 0;
    while (i < n) {
        if (!suivi.marque) {
            // apres_esc persists across calls, so a chunk ending in ESC followed by one starting
            // with ']' still opens a mark.
            if (suivi.apres_esc && b[i] == ']') {
                suivi.marque.emplace();
                suivi.apres_esc = false;
                ++i;
                continue;
            }
            // Plain output: jump to the next ESC, the only byte that can
            // begin a mark.
            const void* p = std::memchr(b + i, ESC, n - i);
            // No ESC remains, so the last byte seen was not ESC.
            if (p == nullptr) {
                suivi.apres_esc = false;
                break;
            }
            // Moves just past the ESC; the following byte, possibly in the next chunk, is then
            // tested for ']'.
            i = static_cast<size_t>(static_cast<const char*>(p) - b) + 1;
            suivi.apres_esc = true;
            continue;
        }
        const char c = b[i];
        std::string& marque = *suivi.marque;
        // The terminator is tested before the length, so a mark of exactly MARQUE_MAX bytes still
        // closes.
        if (c == BEL || (c == '\\' && suivi.apres_esc)) {
            if (c == '\\') marque.pop_back();  // the ESC of the ST
            std::string fermee = std::move(marque);
            suivi.marque.reset();
            lire_marque(suivi, fermee, jeton, evenements);
        } else if (marque.size() >= MARQUE_MAX) {
            // An over-long mark is discarded and its remaining bytes are scanned as plain output
            // until the next ESC ].
            suivi.marque.reset();
        } else {
            marque.push_back(c);
        }
        // Updated for every byte inside a mark, so an ESC there followed by '\' ends it.
        suivi.apres_esc = c == ESC;
        ++i;
    }
    return evenements;
}

// Invite moves Inconnu to Pret and EnCours or ReponseAttendue to Termine. Attente on moves any
// state to ReponseAttendue, and Attente off moves only ReponseAttendue back to EnCours.
void changer_activite(SuiviShell& suivi, EvenementShell::Genre evenement, bool actif, Instant quand) {
    const Activite avant = suivi.activite;
    Activite apres = avant;
    switch (evenement) {
        case EvenementShell::CommandeLancee: apres = Activite::EnCours; break;
        case EvenementShell::Invite:
            if (avant == Activite::Inconnu)
                apres = Activite::Pret;
            else if (avant == Activite::EnCours || avant == Activite::ReponseAttendue)
                apres = Activite::Termine;
            break;
        case EvenementShell::Attente:
            if (actif)
                apres = Activite::ReponseAttendue;
            else if (avant == Activite::ReponseAttendue)
                apres = Activite::EnCours;
            break;
        case EvenementShell::LigneCommande: break;
    }
    // When nothing changes, neither the previous activity nor the start time is touched.
    if (apres == avant) return;
    // Leaving a timed EnCours records it as previous only if it lasted DUREE_COMMANDE_MIN;
    // otherwise the earlier previous stays. An EnCours resumed after a wait has no start time and
    // always counts.
    if (avant == Activite::EnCours && suivi.debut_commande) {
        if (quand - *suivi.debut_commande >= DUREE_COMMANDE_MIN) suivi.activite_precedente = Activite::EnCours;
    } else {
        suivi.activite_precedente = avant;
    }
    // Timing starts only on a fresh command, not on a return from waiting, and is cleared in every
    // other state.
    if (apres == Activite::EnCours && avant != Activite::ReponseAttendue) {
        suivi.debut_commande = quand;
    } else {
        suivi.debut_commande.reset();
    }
    suivi.activite = apres;
}

void appliquer_evenements(SuiviShell& suivi, std::vector<EvenementShell>& evenements) {
    for (auto& e : evenements) {
        if (e.genre == EvenementShell::LigneCommande) {
            // Oldest line dropped first: after 1001 lines under a bound of 1000, "c2" is at the
            // front.
            if (suivi.historique.size() >= HISTORIQUE_COMMANDES_MAX) suivi.historique.pop_front();
            suivi.historique.push_back(std::move(e.commande));
        } else {
            changer_activite(suivi, e.genre, e.actif, std::chrono::steady_clock::now());
        }
    }
}

std::optional<std::string> decoder_commande(std::string_view texte) {
    std::string resultat;
    resultat.reserve(texte.size());
    size_t i = 0;
    while (i < texte.size()) {
        char c = texte[i];
        if (c != '\\') {
            resultat.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= texte.size()) return std::nullopt;
        size_t chiffres;
        if (texte[i + 1] == 'x')
            chiffres = 2;
        else if (texte[i + 1] == 'u')
            chiffres = 4;
        else
            return std::nullopt;
        std::string_view nombre = texte.substr(i + 2, chiffres);
        auto valeur = lire_hexa(nombre);
        if (!valeur || *valeur > 0x10FFFF || (*valeur >= 0xD800 && *valeur <= 0xDFFF)) return std::nullopt;
        ajouter_utf8(resultat, static_cast<char32_t>(*valeur));
        // Advances by the characters actually taken, so "\x4" at the end moves on by three.
        i += 2 + nombre.size();
    }
    return resultat;
}

}  // namespace qv
