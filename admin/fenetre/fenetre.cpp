/*
 * Turns each window message into a state change and a reply. procedure_fenetre borrows the
 * thread's state, traiter_message dispatches on the message's alternative, and any deferred action
 * runs only after the borrow is released. Wake-ups drain the results box of finished stops and
 * manager answers. fermer_fenetre writes the layout and detaches every connection before the
 * window is destroyed.
 */
#include "admin/fenetre/fenetre.h"

#include <chrono>

#include "admin/fenetre/arret_terminal.h"
#include "admin/fenetre/commandes.h"
#include "admin/fenetre/disposition.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/pointeur.h"
#include "admin/fenetre/raccourcis.h"
#include "admin/fenetre/saisie_terminal.h"
#include "admin/souris/lignes_texte.h"
#include "plateforme/dossiers.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

// Only Unicode scalar values pass: anything above U+10FFFF or a surrogate half is refused before
// it reaches ajouter_utf8.
bool caractere_valide(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void resultats_terminaux(EtatFenetre& e) {
    // A failed stop leaves an error banner; a successful one drops the session's record without
    // display along with a stopped message.
    for (auto& r : e.boite->prendre_arrets()) {
        if (r.erreur) {
            e.bandeau = formater("Arrêt de « {} » impossible : {}", {r.nom_affiche, *r.erreur});
        } else {
            retirer_sans_affichage(e, r.session, formater("« {} » arrêté", {r.nom_affiche}));
        }
    }
    // Stops awaited on shown terminals are checked on the same wake-up, since their answers come
    // over the terminal's own connection.
    suivre_arrets_en_cours(e);
    e.p().redessiner();
}

void resultats_gestionnaire_recus(EtatFenetre& e) {
    for (auto& r : e.boite->prendre_gestionnaire()) {
        if (r.erreur) e.bandeau = formater("Service des terminaux administrateur : {}", {*r.erreur});
        if (r.liste_demandee) {
            // A start-up that failed without a list restores nothing, so
            // the saved layout is neither dropped nor written over.
            if (r.erreur && r.sessions.empty()) continue;
            std::string texte;
            // A missing config or file gives empty text to parse.
            if (e.config) texte = lire_fichier_utf8(e.config->fichier_disposition).value_or("");
            restaurer_disposition(e, lire_disposition(texte), std::move(r.sessions), r.dans_grille != 0,
                                  static_cast<uint32_t>(r.onglet_cible));
            // Set only here, so fermer_fenetre writes the layout file only after a start-up list
            // has been placed.
            e.disposition_restauree = true;
        } else {
            // Other answers open each returned session in the grid or tab that was asked for.
            for (const auto& s : r.sessions)
                ouvrir_terminal_dans_grille(e, s, r.dans_grille != 0, static_cast<uint32_t>(r.onglet_cible));
        }
    }
    e.p().redessiner();
}

reponse::Retour retour(intptr_t v) { return reponse::Retour{v}; }

}  // namespace

void fermer_fenetre(EtatFenetre& e) {
    // Until the start-up list is restored nothing is written, so a window closed early leaves the
    // saved layout as it was.
    if (e.disposition_restauree && e.config) {
        // A failed write keeps the previous layout: nothing to report.
        (void)ecrire_fichier_atomique(e.config->fichier_disposition, texte_disposition(e));
    }
    // Pending stops are detached, not stopped, and then each connection is removed from the
    // results box.
    for (auto& a : std::exchange(e.arrets_en_cours, {})) {
        detacher_connexion(*a.terminal);
        e.boite->retirer(a.terminal);
    }
    // The tabs are taken out of the state first, so the state never holds tabs whose terminals are
    // already let go.
    std::vector<OngletAdmin> onglets = std::exchange(e.onglets, {});
    e.onglet_actif = 0;
    for (auto& o : onglets)
        for (auto& t : o.terminaux) {
            detacher_connexion(*t);
            e.boite->retirer(t);
        }
}

ReponseMessage traiter_message(EtatFenetre& e, const MessageFenetre& message) {
    return std::visit(
        [&](const auto& m) -> ReponseMessage {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, msg::Taille>) {
                e.largeur_client = m.largeur;
                e.hauteur_client = m.hauteur;
                reagencer(e);
                e.p().redessiner();
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::Focus>) {
                e.a_le_focus = m.gagne;
                e.p().redessiner();
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::Fermer>) {
                fermer_fenetre(e);
                return reponse::Differee{action::DetruireFenetre{}};
            } else if constexpr (std::is_same_v<M, msg::PointCurseur>) {
                // While a drag holds the pointer its own cursor stands (the
                // no-entry and move cursors, a clamped splitter's): the
                // window asks after every move, as if nothing were held.
                if (!pointeur_capture(e)) e.p().changer_curseur(forme_curseur(e, m.x, m.y));
                return retour(1);
            } else if constexpr (std::is_same_v<M, msg::DeuxiemeInstance>) {
                // A wrong tag or a payload over 32 bytes returns 0 without showing the window.
                if (m.etiquette != ETIQUETTE_DEUXIEME_INSTANCE || m.charge.size() > CHARGE_DEUXIEME_INSTANCE_MAX)
                    return retour(0);
                // Only a payload naming an administrator profile opens a terminal, outside the
                // grid; the window is shown either way.
                if (profil_du_monde(Monde::Administrateur, m.charge)) ouvrir_nouveau_terminal(e, m.charge, false);
                // The sender cannot raise this window: it shows itself.
                e.p().presenter_fenetre();
                return retour(1);
            } else if constexpr (std::is_same_v<M, msg::Caractere>) {
                if (!caractere_valide(m.c)) return retour(0);
                std::string t;
                ajouter_utf8(t, m.c);
                envoyer_texte_actif(e, t);
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::AltCaractere>) {
                // Alt+Space gets default handling instead of reaching the terminal; other Alt
                // characters are sent prefixed with ESC.
                if (m.c == U' ') return reponse::Defaut{};
                if (!caractere_valide(m.c)) return retour(0);
                std::string t = "\x1b";
                ajouter_utf8(t, m.c);
                envoyer_texte_actif(e, t);
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::Commande>) {
                if (auto a = executer_commande_menu(e, m.id)) return reponse::Differee{std::move(*a)};
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::Minuterie>) {
                // Only timer 1 belongs here, and it fires once: it is stopped, then a repaint is
                // requested.
                if (m.id != 1) return reponse::Defaut{};
                e.p().arreter_minuterie();
                e.p().redessiner();
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::Souris>) {
                return traiter_pointeur(e, m);
            } else if constexpr (std::is_same_v<M, msg::CapturePerdue>) {
                perdre_capture(e);
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::ChangementDpi>) {
                // Clamped to at least 1, as at creation, because lengths are divided by the dpi.
                e.dpi = m.dpi < 1 ? 1 : m.dpi;
                e.largeur_cellule = m.largeur_cellule;
                e.hauteur_cellule = m.hauteur_cellule;
                reagencer(e);
                e.p().redessiner();
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::ReveilTerminaux>) {
                resultats_terminaux(e);
                return retour(0);
            } else if constexpr (std::is_same_v<M, msg::ReveilGestionnaire>) {
                resultats_gestionnaire_recus(e);
                return retour(0);
            } else {
                // With this assert, a new message alternative that has no branch fails to compile.
                static_assert(std::is_same_v<M, msg::Touche>);
                auto issue = traiter_raccourci(e, m.vk, m.mods);
                // A key left by the shortcuts gets default handling, so it goes on to translation.
                if (std::holds_alternative<ToucheLaissee>(issue)) return reponse::Defaut{};
                if (std::holds_alternative<ToucheConsommee>(issue)) return retour(0);
                return reponse::Differee{std::move(std::get<ActionDifferee>(issue))};
            }
        },
        message);
}

IssueMessage procedure_fenetre(Plateforme& plateforme, const MessageFenetre& message) {
    std::optional<ReponseMessage> r;
    {
        auto e = emprunter_etat_fenetre();
        if (!e) {
            // Wake-ups are posted again only on re-entry; when the cell is empty they are dropped
            // with the rest.
            if (etat_fenetre_emprunte()) {
                if (std::holds_alternative<msg::ReveilTerminaux>(message))
                    plateforme.poster_reveil(GenreReveil::Terminaux);
                if (std::holds_alternative<msg::ReveilGestionnaire>(message))
                    plateforme.poster_reveil(GenreReveil::Gestionnaire);
            }
            // Any message that finds no state available gets default handling.
            return {true, 0};
        }
        r = traiter_message(**e, message);
    }
    if (auto* v = std::get_if<reponse::Retour>(&*r)) return {false, v->valeur};
    if (std::holds_alternative<reponse::Defaut>(*r)) return {true, 0};
    // This runs outside the borrow block, after the flag was cleared, so messages the action
    // triggers still reach traiter_message.
    executer_action_differee(plateforme, std::move(std::get<reponse::Differee>(*r).action));
    return {false, 0};
}

}  // namespace qv
