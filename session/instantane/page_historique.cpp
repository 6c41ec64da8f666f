#include "session/instantane/page_historique.h"

#include <algorithm>
#include <functional>

#include "session/instantane/ecriture_instantane.h"
#include "session/modele/modele_terminal.h"

namespace qv {

namespace {

using SourceLigne = std::function<const Ligne&(uint64_t)>;

// Lines debut + n - 1 down to debut, oldest first, pushed one by one out of
// a two-row region into the receiver's history.
std::string encoder_lignes(const SourceLigne& source, uint64_t debut, uint64_t n) {
    if (n == 0) return {};
    EtatEncodeur e;
    e.sortie = "\033[1;2r";
    bool precedente_retour = false;
    for (uint64_t k = 0; k < n; ++k) {
        const Ligne& ligne = source(debut + n - 1 - k);
        if (k != 0 && !precedente_retour) {
            // A line feed that scrolls fills the new line with the current
            // background: a coloured line end must not bleed into it.
            bool stylo_neutre = !e.stylo || *e.stylo == AttributsCellule{};
            bool lien_neutre = !e.lien_ecrit || !e.lien;
            if (!stylo_neutre || !lien_neutre) ecrire_sgr(e, AttributsCellule{}, nullptr);
            e.sortie += "\r\n";
        }
        bool retour = ligne.retour();
        int nombre = cellules_a_ecrire(ligne, retour);
        if (precedente_retour) nombre = std::max(nombre, 1);
        ecrire_ligne(e, ligne, nombre, precedente_retour, retour);
        precedente_retour = retour;
    }
    ecrire_sgr(e, AttributsCellule{}, nullptr);
    e.sortie += precedente_retour ? " \r\n\033[1;1H\033[X" : "\r\n\r\n";
    e.sortie += "\033[r";
    return std::move(e.sortie);
}

Ligne sans_marques(const Ligne& ligne) {
    Ligne copie = ligne;
    for (int i = 0; i < copie.taille(); ++i) copie[i].supplement.reset();
    return copie;
}

Ligne vierge(const Ligne& ligne) {
    Ligne copie(ligne.taille(), Cellule{});
    copie.fixer_retour(ligne.retour());
    return copie;
}

}  // namespace

PageHistorique encoder_page_historique(ModeleTerminal& modele, uint64_t debut, uint64_t nombre, size_t limite) {
    PageHistorique page;
    page.debut = debut;
    page.total = historique_principal(modele);
    page.colonnes = static_cast<uint16_t>(vue_ecran_principal(modele).colonnes);
    uint64_t n = debut >= page.total ? 0 : std::min(nombre, page.total - debut);
    SourceLigne source = [&](uint64_t j) -> const Ligne& { return ligne_historique(modele, j); };

    std::string octets = encoder_lignes(source, debut, n);
    while (octets.size() > limite && n > 1) {
        uint64_t longueur = octets.size();
        n = n * limite < longueur ? 1 : std::min<uint64_t>(n * limite / longueur, n - 1);
        octets = encoder_lignes(source, debut, n);
    }
    if (octets.size() > limite && n == 1) {
        // One line never travels alone past the frame: first without its
        // links and combining marks, and if even that is too long, blank,
        // so the client still gets its page and moves on.
        Ligne allegee = sans_marques(ligne_historique(modele, debut));
        octets = encoder_lignes([&](uint64_t) -> const Ligne& { return allegee; }, debut, 1);
        if (octets.size() > limite) {
            Ligne blanche = vierge(allegee);
            octets = encoder_lignes([&](uint64_t) -> const Ligne& { return blanche; }, debut, 1);
        }
    }
    page.lignes = n;
    page.octets = std::move(octets);
    return page;
}

PageHistorique preparer_page_historique(ModeleTerminal& modele, uint64_t debut, uint64_t nombre, size_t limite) {
    return encoder_page_historique(modele, debut, nombre, limite);
}

}  // namespace qv
