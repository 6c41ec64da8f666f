/*
 * Rebuilds a connection's screen from a host snapshot. The header either starts an assembly and
 * queues a request for the first history page, or, when it announces too much, installs a blank
 * model with a notice. Snapshot bytes and page answers then feed the assembly, and each answer may
 * queue the next request. Output arriving meanwhile is held back, and its size changes are
 * recorded at their offsets. Once complete, a model is built from the history and then the screen,
 * the held-back output is replayed with its resizes, and only then may the window's size go out;
 * every frame is added to the context's list rather than sent.
 */
#include "admin/terminal/instantane_en_cours.h"

#include "admin/rendu/couleur_terminal.h"
#include "admin/terminal/etat_connexion.h"
#include "plateforme/taille.h"
#include "session/canal/trame.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

namespace {

// Queues a HISTORY frame for page r.page of r.taille lines, tagged with the session and host
// generation held in the context.
void demander_page(const RequeteHistorique& r, ContexteLecture& contexte) {
    contexte.a_envoyer.push_back({static_cast<uint8_t>(EtiquetteTrame::HISTORY),
                                  texte_requete_page(contexte.session, contexte.generation_hote, r.page, r.taille)});
}

// A model that answers the shell's colour queries with the colours this
// window paints.
std::unique_ptr<ModeleTerminal> nouveau_modele(uint16_t lignes, uint16_t colonnes) {
    auto modele = creer_modele_terminal(lignes, colonnes);
    modele->emulateur.fixer_couleurs_defaut(couleurs_fenetre());
    return modele;
}

}  // namespace

void recevoir_entete_instantane(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte) {
    EnteteInstantaneLue lue = lire_entete_instantane(charge);
    // A header without dimensions gives 30 rows by 120 columns; both are bounded, and columns also
    // have a model minimum.
    const uint16_t lignes = borner_dimension(lue.lignes.value_or(30));
    const uint16_t colonnes = borner_dimension(lue.colonnes.value_or(120), COLONNES_MIN_MODELE);
    etat.numeros.repartir(lue.seq_start);
    // An oversized snapshot is not assembled: the model is replaced by a blank one at the header's
    // size, and because etat.instantane is now empty, taille_a_envoyer may already return the
    // window's size.
    if (lue.taille > INSTANTANE_MAX) {
        etat.instantane.reset();
        etat.modele = nouveau_modele(lignes, colonnes);
        etat.avis = AVIS_ECRAN_TROP_GRAND;
        if (auto t = taille_a_envoyer(etat)) contexte.a_envoyer.push_back(std::move(*t));
        return;
    }
    // The assembly owns the header; the size is kept for the model built once all pages are in.
    etat.instantane.emplace(InstantaneEnCours{AssemblageInstantane(std::move(lue), {}), {}, lignes, colonnes});
    demander_page(etat.instantane->assemblage.premiere_requete(), contexte);
}

void recevoir_octets_instantane(EtatConnexion& etat, std::string_view charge) {
    // Bytes with no snapshot in progress are ignored.
    if (etat.instantane) etat.instantane->assemblage.octets(charge);
}

void recevoir_page_historique(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte) {
    if (!etat.instantane) return;
    // A page answer that yields no further request queues nothing; completion is checked by
    // appliquer_instantane_complet.
    if (auto suivante = etat.instantane->assemblage.page(lire_page(charge))) demander_page(*suivante, contexte);
}

void retenir_sortie(EtatConnexion& etat, std::string_view octets, ContexteLecture& contexte) {
    // Requires a snapshot in progress, since etat.instantane is dereferenced unchecked. When the
    // assembly will not hold these bytes, the snapshot is abandoned and the host asked to resync.
    if (etat.instantane->assemblage.retenir(octets) == AssemblageInstantane::Retenue::retenue) return;
    etat.instantane.reset();
    contexte.a_envoyer.push_back({static_cast<uint8_t>(EtiquetteTrame::CONTROL), texte_action("resync")});
}

void retenir_changement_taille(EtatConnexion& etat, uint16_t lignes, uint16_t colonnes) {
    InstantaneEnCours& inst = *etat.instantane;
    // The position is the held-back length so far, so the resize is replayed after exactly those
    // bytes: with 500 bytes held, a change to 40x100 is stored as {500, 40, 100}.
    inst.changements.push_back({inst.assemblage.sortie_retenue().size(), lignes, colonnes});
    inst.assemblage.taille_changee();
}

void appliquer_instantane_complet(EtatConnexion& etat, ContexteLecture& contexte) {
    if (!etat.instantane || !etat.instantane->assemblage.complet()) return;
    // Moved out and reset first, so etat.instantane is empty when taille_a_envoyer runs at the
    // end.
    InstantaneEnCours inst = std::move(*etat.instantane);
    etat.instantane.reset();
    AssemblageInstantane& a = inst.assemblage;
    ChargementHistorique& historique = a.historique();

    // History oldest first (page 0 holds the newest lines), then the screen.
    auto modele = nouveau_modele(inst.lignes, inst.colonnes);
    // Incoherent history is not fed at all; only the screen goes in, and a notice is set below.
    if (historique.coherent()) {
        for (auto p = historique.pages().rbegin(); p != historique.pages().rend(); ++p) alimenter_modele(*modele, *p);
    }
    alimenter_modele(*modele, a.octets_instantane());
    etat.modele = std::move(modele);

    std::string_view retenue = a.sortie_retenue();
    uint64_t coupe = 0;
    // With changes at 100 and 250, bytes [0,100) are tracked, then a resize, then [100,250), a
    // resize, and finally [250,end) after the loop.
    for (const auto& c : inst.changements) {
        suivre_marques_shell(etat, retenue.substr(coupe, c.position - coupe), contexte.jeton);
        redimensionner_modele(*etat.modele, c.lignes, c.colonnes);
        coupe = c.position;
    }
    suivre_marques_shell(etat, retenue.substr(coupe), contexte.jeton);
    if (!historique.coherent()) etat.avis = AVIS_HISTORIQUE_NON_CHARGE;
    if (auto t = taille_a_envoyer(etat)) contexte.a_envoyer.push_back(std::move(*t));
}

std::optional<TrameSortante> taille_a_envoyer(EtatConnexion& etat) {
    // Nothing while a snapshot is pending, when this window is not the writer, or before the
    // window's size is known.
    if (etat.instantane || !etat.bail.ecrivain() || !etat.taille_connue) return std::nullopt;
    if (etat.taille_envoyee && etat.colonnes_envoyees == etat.colonnes && etat.lignes_envoyees == etat.lignes)
        return std::nullopt;
    // Recorded as sent here, so the same size is not returned again until it changes or
    // taille_envoyee is cleared.
    etat.taille_envoyee = true;
    etat.colonnes_envoyees = etat.colonnes;
    etat.lignes_envoyees = etat.lignes;
    return TrameSortante{static_cast<uint8_t>(EtiquetteTrame::RESIZE), texte_taille(etat.colonnes, etat.lignes)};
}

}  // namespace qv
