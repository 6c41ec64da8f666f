/*
 * Reads shell-integration marks that the model's parser hands over while output is fed, turns them
 * into events and applies them to a connection's SuiviShell: activity transitions and a bounded
 * command history. suivre_sortie drives it: a LecteurMarques gathers events through lire_marque
 * during one feed, then appliquer_evenements applies them with the current time. A command line
 * counts only with the session token and a number above the last one taken, and its escapes are
 * undone by decoder_commande.
 */
#include "admin/terminal/activite_shell.h"

#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

// "+" then decimal digits only, fitting in 64 bits.
std::optional<uint64_t> lire_numero(std::string_view texte) {
    // A leading '+' is accepted and dropped; empty text or any other non-digit gives none.
    if (!texte.empty() && texte[0] == '+') texte.remove_prefix(1);
    if (texte.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t chiffre = static_cast<uint64_t>(c - '0');
        // Checked before multiplying: 18446744073709551615 reads, while one more at the last digit
        // fails this test and gives none instead of wrapping.
        if (v > (UINT64_MAX - chiffre) / 10) return std::nullopt;
        v = v * 10 + chiffre;
    }
    return v;
}

// Either letter case is a digit; it sets no length limit itself, as decoder_commande hands it at
// most four characters.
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

void lire_marque(SuiviShell& suivi, std::span<const std::string_view> parties, std::string_view jeton,
                 std::vector<EvenementShell>& evenements) {
    if (parties.empty()) return;
    // A mark longer than this is given up, whatever it says; ';' never cuts
    // a UTF-8 character, so each part is checked on its own.
    size_t taille = parties.size() - 1;
    for (std::string_view p : parties) {
        taille += p.size();
        // One part that texte_utf8_valide would change drops the whole mark, before its length is
        // even checked.
        if (texte_utf8_valide(p) != p) return;
    }
    if (taille > MARQUE_MAX) return;
    // 133 needs a one-letter second field: A, B and D all mean a prompt, C a command start; other
    // letters and longer fields give nothing.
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
    if (parties.size() == 3 && parties[1] == "P") {
        // Only the exact texts QuorAttente=1 and QuorAttente=0 give an event; any other property
        // is ignored.
        if (parties[2] == "QuorAttente=1") evenements.push_back({EvenementShell::Attente, true, {}});
        if (parties[2] == "QuorAttente=0") evenements.push_back({EvenementShell::Attente, false, {}});
        return;
    }
    if (parties.size() == 5 && parties[1] == "E") {
        // With an empty session token no command line is accepted at all.
        if (jeton.empty() || parties[3] != jeton) return;
        auto numero = lire_numero(parties[4]);
        // The number must exceed the last one taken: a repeat or an older mark is dropped.
        if (!numero || *numero <= suivi.dernier_numero) return;
        // Consumed even when the text turns out invalid: the same line
        // seen again through another view must not count.
        suivi.dernier_numero = *numero;
        if (auto commande = decoder_commande(parties[2])) {
            evenements.push_back({EvenementShell::LigneCommande, false, std::move(*commande)});
        }
    }
}

namespace {

// The events of the marks heard while one chunk is fed.
class LecteurMarques : public EcouteurMarquesShell {
public:
    // The token is kept as a view; in suivre_sortie both the reader and the caller's token live
    // for the one call.
    LecteurMarques(SuiviShell& suivi, std::string_view jeton) : suivi_(suivi), jeton_(jeton) {}
    void marque_shell(std::span<const std::string_view> champs) override {
        lire_marque(suivi_, champs, jeton_, evenements);
    }
    std::vector<EvenementShell> evenements;

private:
    SuiviShell& suivi_;
    std::string_view jeton_;
};

}  // namespace

void suivre_sortie(SuiviShell& suivi, ModeleTerminal& modele, std::string_view octets, std::string_view jeton,
                   std::string* reponses) {
    LecteurMarques lecteur(suivi, jeton);
    // Query answers are collected only when a destination is given; otherwise the model is fed
    // without them.
    if (reponses)
        *reponses += alimenter_modele_reponses(modele, octets, &lecteur);
    else
        alimenter_modele(modele, octets, &lecteur);
    // Events are applied only after the whole chunk has been fed, in the order their marks
    // appeared.
    if (!lecteur.evenements.empty()) appliquer_evenements(suivi, lecteur.evenements);
}

// Computes the next activity first; when it equals the current one the function returns before
// touching the timestamps, so repeated prompts at Pret change nothing.
void changer_activite(SuiviShell& suivi, EvenementShell::Genre evenement, bool actif, Instant quand) {
    const Activite avant = suivi.activite;
    Activite apres = avant;
    switch (evenement) {
        case EvenementShell::CommandeLancee: apres = Activite::EnCours; break;
        case EvenementShell::Invite:
            // A prompt after no mark means ready, after a running or waiting command it means
            // finished; at Pret or Termine it changes nothing.
            if (avant == Activite::Inconnu)
                apres = Activite::Pret;
            else if (avant == Activite::EnCours || avant == Activite::ReponseAttendue)
                apres = Activite::Termine;
            break;
        case EvenementShell::Attente:
            // Wait on always means an answer is awaited; wait off leads back to EnCours only from
            // ReponseAttendue.
            if (actif)
                apres = Activite::ReponseAttendue;
            else if (avant == Activite::ReponseAttendue)
                apres = Activite::EnCours;
            break;
        case EvenementShell::LigneCommande: break;
    }
    if (apres == avant) return;
    // Leaving EnCours records it as the previous activity only if the run lasted
    // DUREE_COMMANDE_MIN: started at t and ended at t + 100 ms, the older previous activity stays.
    if (avant == Activite::EnCours && suivi.debut_commande) {
        if (quand - *suivi.debut_commande >= DUREE_COMMANDE_MIN) suivi.activite_precedente = Activite::EnCours;
    } else {
        suivi.activite_precedente = avant;
    }
    // Back from a wait the start time is cleared, so when that run later leaves EnCours it counts
    // as EnCours whatever its length.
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
            // At 1000 entries the oldest command is dropped before the new one goes in.
            if (suivi.historique.size() >= HISTORIQUE_COMMANDES_MAX) suivi.historique.pop_front();
            suivi.historique.push_back(std::move(e.commande));
        } else {
            // Each activity event gets the time it is applied, not the time its bytes arrived.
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
        // Values above U+10FFFF and the surrogate range D800 to DFFF have no UTF-8 form and give
        // none; a \x escape never reaches them.
        if (!valeur || *valeur > 0x10FFFF || (*valeur >= 0xD800 && *valeur <= 0xDFFF)) return std::nullopt;
        ajouter_utf8(resultat, static_cast<char32_t>(*valeur));
        i += 2 + nombre.size();
    }
    return resultat;
}

}  // namespace qv
