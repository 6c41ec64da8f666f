/*
 * Runs actions that window handlers return instead of running them while they hold the window
 * state. executer_action_differee feeds each action to executer_une, which picks the variant's
 * alternative, does the modal step (box, dialog, popup menu, clipboard read) with nothing
 * borrowed, then borrows the window state through emprunter_etat_fenetre for the final step only.
 * If that borrow fails, the step is skipped without a word. A final step may return a further
 * action, which the loop runs in turn. The follow-up helpers borrow the same way, and formater
 * builds every text shown.
 */
#include "admin/fenetre/action_differee.h"

#include "admin/fenetre/arret_terminal.h"
#include "admin/fenetre/commandes.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/saisie_terminal.h"

namespace qv {

namespace {

// Takes the shared results box under a short borrow, then lets the borrow go before asking the
// manager for the session list and before showing the box. Neither of those may run while the
// state is borrowed.
std::optional<ActionDifferee> confirmer_arret_liste(Plateforme& p, const SessionListee& fiche) {
    std::shared_ptr<BoiteResultats> boite;
    {
        auto e = emprunter_etat_fenetre();
        if (!e) return std::nullopt;
        boite = (*e)->boite;
    }
    auto liste = demander_liste_sessions();
    if (!liste.ok()) {
        signaler_arret_impossible(liste.erreur());
        return std::nullopt;
    }
    bool vivante = false;
    // The session must be listed and still alive. Otherwise it is reported as already stopped, and
    // the user is never asked to confirm.
    for (const auto& s : *liste) vivante = vivante || (s.session == fiche.session && s.vivant);
    if (!vivante) {
        signaler_deja_arrete(fiche.session, fiche.titre);
        return std::nullopt;
    }
    if (p.boite_message(formater(TEXTE_CONFIRMER_ARRET, {fiche.titre}), StyleBoite::ConfirmationArret) !=
        BoutonBoite::Oui)
        return std::nullopt;
    // The box is handed to the stop, which this function does not wait for; no further action ever
    // follows from here.
    lancer_arret_terminal(fiche.session, fiche.titre, fiche.jeton, fiche.profil, std::move(boite));
    return std::nullopt;
}

std::optional<ActionDifferee> renommer(Plateforme& p, const action::Renommer& r) {
    auto texte = p.dialogue_renommer(r.nom);
    if (!texte) return std::nullopt;
    {
        // Only checks that the window still exists. The borrow ends at once, so the request to the
        // manager runs with the state free.
        auto e = emprunter_etat_fenetre();
        if (!e) return std::nullopt;
    }
    // Trimmed by the manager client, which also checks the name.
    auto nomme = demander_nommage_session(r.session, *texte);
    if (!nomme.ok()) {
        p.boite_message(formater("Nom non enregistré : {}", {nomme.erreur()}), StyleBoite::Information);
        return std::nullopt;
    }
    // Listed again to take the title as stored, which may differ from the typed text. The title
    // stays nullopt when the session is no longer listed.
    auto liste = demander_liste_sessions();
    if (!liste.ok()) {
        p.boite_message(formater("Nom non enregistré : {}", {liste.erreur()}), StyleBoite::Information);
        return std::nullopt;
    }
    std::optional<std::string> titre;
    for (const auto& s : *liste)
        if (s.session == r.session) titre = s.titre;
    appliquer_titre_renomme(r.session, titre);
    return std::nullopt;
}

std::optional<ActionDifferee> executer_une(Plateforme& p, ActionDifferee& a) {
    if (std::holds_alternative<action::DetruireFenetre>(a)) {
        p.detruire_fenetre();
        return std::nullopt;
    }
    if (auto* c = std::get_if<action::ConfirmerArret>(&a)) {
        // The name is read before the box, while nothing is borrowed.
        const std::string nom = nom_affiche(*c->terminal);
        if (p.boite_message(formater(TEXTE_CONFIRMER_ARRET, {nom}), StyleBoite::ConfirmationArret) != BoutonBoite::Oui)
            return std::nullopt;
        auto e = emprunter_etat_fenetre();
        if (!e) return std::nullopt;
        // The stop itself may answer with a further action, which the loop in
        // executer_action_differee runs next.
        return confirmer_arret(**e, c->terminal);
    }
    if (auto* c = std::get_if<action::ConfirmerArretListe>(&a)) return confirmer_arret_liste(p, c->fiche);
    if (auto* c = std::get_if<action::ConfirmerMasquageOnglet>(&a)) {
        const std::string n = std::to_string(c->panneaux);
        const std::string texte = formater(
            "Masquer l'onglet « {} » et ses {} panneaux ?\n\nLes {} affichages sont retirés ; les {} terminaux "
            "continuent en arrière-plan (volet Terminaux). Aucun terminal n'est arrêté.",
            {c->nom, n, n, n});
        if (p.boite_message(texte, StyleBoite::MasquageOnglet) != BoutonBoite::Ok) return std::nullopt;
        auto e = emprunter_etat_fenetre();
        // Silently skipped when the window went away while the box was open.
        if (e) fermer_onglet_confirme(**e, c->id_onglet);
        return std::nullopt;
    }
    if (auto* c = std::get_if<action::Coller>(&a)) {
        auto texte = p.lire_presse_papiers();
        if (!texte) return std::nullopt;
        auto e = emprunter_etat_fenetre();
        if (!e) return std::nullopt;
        // The paste may answer with a further action, such as a ConfirmerCollage for a multi-line
        // text.
        return coller_texte(**e, c->terminal, *texte);
    }
    if (auto* c = std::get_if<action::ConfirmerCollage>(&a)) {
        const std::string texte = formater(
            "Coller {} lignes dans « {} » ?\n\nLe shell administrateur peut exécuter chacune dès qu'elle "
            "arrive. Collez seulement un texte dont vous connaissez le contenu.",
            {std::to_string(c->lignes), nom_affiche(*c->terminal)});
        if (p.boite_message(texte, StyleBoite::Collage) != BoutonBoite::Ok) return std::nullopt;
        auto e = emprunter_etat_fenetre();
        if (e) saisir_dans_terminal(**e, *c->terminal, c->octets);
        return std::nullopt;
    }
    if (auto* m = std::get_if<MenuSurgissant>(&a)) {
        const uint16_t id = p.menu_surgissant(*m);
        // An id of 0 is taken as no choice, so nothing is borrowed.
        if (id == 0) return std::nullopt;
        auto e = emprunter_etat_fenetre();
        if (!e) return std::nullopt;
        return executer_commande_menu(**e, id);
    }
    if (auto* i = std::get_if<action::Information>(&a)) {
        p.boite_message(i->texte, StyleBoite::Information);
        return std::nullopt;
    }
    if (auto* r = std::get_if<action::Renommer>(&a)) return renommer(p, *r);
    return std::nullopt;
}

}  // namespace

void executer_action_differee(Plateforme& plateforme, ActionDifferee action) {
    std::optional<ActionDifferee> suivante = std::move(action);
    // An action's last step may answer another (a menu item that opens a
    // dialog): it runs in turn, also with the state free.
    while (suivante) {
        // Moved out first, so the optional is free to receive the next action while the current
        // one is still in use.
        ActionDifferee courante = std::move(*suivante);
        suivante = executer_une(plateforme, courante);
    }
}

void signaler_arret_impossible(const std::string& texte) {
    auto e = emprunter_etat_fenetre();
    // Without the state the failure is dropped, since there is no banner to show it on.
    if (!e) return;
    (*e)->bandeau = formater("Arrêt impossible : {}", {texte});
    (*e)->p().redessiner();
}

void signaler_deja_arrete(const std::string& session, const std::string& nom) {
    auto e = emprunter_etat_fenetre();
    if (!e) return;
    retirer_sans_affichage(**e, session, formater("« {} » était déjà arrêté", {nom}));
}

void appliquer_titre_renomme(const std::string& session, const std::optional<std::string>& titre) {
    auto e = emprunter_etat_fenetre();
    if (!e) return;
    appliquer_nommage(**e, session, titre);
}

// Each "{}" takes the next value. Once the values run out, the remaining placeholders stay
// literal, and extra values are ignored: "{}-{}" with {"a"} gives "a-{}". A "{" not followed by
// "}" is copied as it is.
std::string formater(std::string_view modele, std::initializer_list<std::string_view> valeurs) {
    std::string r;
    auto v = valeurs.begin();
    for (size_t i = 0; i < modele.size(); ++i) {
        if (modele[i] == '{' && i + 1 < modele.size() && modele[i + 1] == '}' && v != valeurs.end()) {
            r += *v++;
            ++i;
        } else {
            r += modele[i];
        }
    }
    return r;
}

}  // namespace qv
