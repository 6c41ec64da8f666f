/*
 * Routes each page command by name to an adapter that reads its typed arguments through LIRE,
 * calls the body and answers the invocation once through repondre. aiguiller_commande finds the
 * name in COMMANDES. The two rows without a body are answered from Administration: one on the
 * calling thread, the other as a pool task. Rows marked par_vue go to the per-view queue of
 * file_vue when their view id and registry can be read. Every other row runs as an independent
 * task.
 */
#include "desktop/commandes/commandes.h"

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "desktop/commandes/file_vue.h"
#include "desktop/vue/clavier.h"
#include "desktop/vue/client_gestionnaire.h"
#include "desktop/vue/rattacher.h"
#include "desktop/vue/vue.h"
#include "desktop/webvue/etats_geres.h"

namespace qv {

namespace {

using nlohmann::json;
using webvue::Invocation;

// Reads an argument or rejects the call with the framework's text.
#define LIRE(variable, lecture)                 \
    auto variable = (lecture);                  \
    if (!variable.ok()) {                       \
        inv.reponse.rejeter(variable.erreur()); \
        return;                                 \
    }

// Fetches the shared Vues registry from the invocation's states. When either is missing, the call
// is already rejected here, so callers must only return on null and never answer a second time.
std::shared_ptr<Vues> registre(Invocation& inv) {
    std::shared_ptr<Vues> vues = inv.etats ? inv.etats->etat<Vues>() : nullptr;
    if (!vues) inv.reponse.rejeter("erreur interne : registre des vues absent");
    return vues;
}

// A Statut carries no value, so success answers JSON null.
void repondre(Invocation& inv, const Statut& s) {
    if (s.ok())
        inv.reponse.resoudre(json(nullptr));
    else
        inv.reponse.rejeter(s.erreur());
}

// A Resultat<T> answers with its value converted by nlohmann::json. A Resultat<std::string>
// therefore reaches the page as a JSON string, which is why the tests parse lister_sessions with
// get<std::string>().
template <class T>
void repondre(Invocation& inv, const Resultat<T>& r) {
    if (r.ok())
        inv.reponse.resoudre(json(*r));
    else
        inv.reponse.rejeter(r.erreur());
}

void cmd_saisir(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    // Arguments are read in order and the first failure ends the call. For example, saisir with a
    // bad vueId and no texte reports only vueId.
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    LIRE(texte, webvue::lire_texte(inv, "texte"));
    repondre(inv, saisir(*vues, *id, *texte));
}

void cmd_clavier(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    LIRE(action, webvue::lire_texte(inv, "action"));
    // Both may be absent or null, as the tests pass either way, so the body receives optionals.
    LIRE(pour, webvue::lire_u64_optionnel(inv, "pour"));
    LIRE(generation, webvue::lire_u64_optionnel(inv, "generation"));
    repondre(inv, clavier(*vues, *id, *action, *pour, *generation));
}

void cmd_oublier(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    // oublier has no failure path: it answers null for any id, even one never registered (the
    // tests pass 12).
    oublier(*vues, *id);
    inv.reponse.resoudre(json(nullptr));
}

void cmd_accuser(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    LIRE(epoque, webvue::lire_u64(inv, "epoque"));
    LIRE(octets, webvue::lire_u64(inv, "octets"));
    LIRE(messages, webvue::lire_u64(inv, "messages"));
    repondre(inv, accuser(*vues, *id, *epoque, *octets, *messages));
}

void cmd_detacher(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    repondre(inv, detacher(*vues, *id));
}

void cmd_rattacher(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(session, webvue::lire_texte(inv, "session"));
    LIRE(ecrivain, webvue::lire_booleen(inv, "ecrivain"));
    LIRE(canal, webvue::lire_canal(inv, "canal"));
    repondre(inv, rattacher(*vues, *session, *ecrivain, *canal));
}

void cmd_etat_flux(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    repondre(inv, etat_flux(*vues, *id));
}

void cmd_bail_reserve(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(session, webvue::lire_texte(inv, "session"));
    // The bool is answered as is, so an unknown session reads "false" rather than being rejected.
    inv.reponse.resoudre(json(bail_reserve(*vues, *session)));
}

void cmd_creer_session(Invocation& inv) {
    // This adapter and the naming and listing ones need no registry, so they still work when the
    // Vues state is absent.
    LIRE(session, webvue::lire_texte_optionnel(inv, "session"));
    LIRE(profil, webvue::lire_texte(inv, "profil"));
    std::optional<std::string_view> nom;
    // The view points into the string held by session, which lives until creer_session returns.
    if (*session) nom = **session;
    repondre(inv, creer_session(nom, *profil));
}

void cmd_detacher_tout(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    // Answers the number of views detached; a second call right after answers 0.
    inv.reponse.resoudre(json(detacher_tout(*vues)));
}

void cmd_lister_profils(Invocation& inv) { repondre(inv, lister_profils()); }
void cmd_lister_sessions(Invocation& inv) { repondre(inv, lister_sessions()); }

void cmd_nommer_session(Invocation& inv) {
    LIRE(session, webvue::lire_texte(inv, "session"));
    LIRE(nom, webvue::lire_texte(inv, "nom"));
    repondre(inv, nommer_session(*session, *nom));
}

void cmd_favori_session(Invocation& inv) {
    LIRE(session, webvue::lire_texte(inv, "session"));
    LIRE(favori, webvue::lire_booleen(inv, "favori"));
    repondre(inv, favori_session(*session, *favori));
}

void cmd_redimensionner(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    LIRE(cols, webvue::lire_u16(inv, "cols"));
    LIRE(rows, webvue::lire_u16(inv, "rows"));
    repondre(inv, redimensionner(*vues, *id, *cols, *rows));
}

void cmd_fermer_session(Invocation& inv) {
    auto vues = registre(inv);
    if (!vues) return;
    LIRE(id, webvue::lire_u32(inv, "vueId"));
    auto vue = trouver_vue(*vues, *id);
    if (!vue.ok()) return inv.reponse.rejeter(vue.erreur());
    // Only sends a close request as a control frame on the view. Success means the frame went out;
    // the host may still refuse it, as it does for an observer in the tests.
    repondre(inv, envoyer_trame(**vue, EtiquetteTrame::CONTROL, "{\"action\":\"close_session\"}"));
}

void cmd_assurer_gestionnaire(Invocation& inv) { repondre(inv, assurer_gestionnaire()); }

#undef LIRE

using Corps = void (*)(Invocation&);

struct Commande {
    std::string_view nom;
    Corps corps;   // nullptr: one of the shell's two
    bool par_vue;  // ordered per view
};

// Names are compared byte for byte, so "Saisir" or "saisir " are unknown. Each name must appear
// once, because the lookup scan keeps the last match.
constexpr std::array<Commande, 19> COMMANDES{{
    {"saisir", cmd_saisir, true},
    {"clavier", cmd_clavier, true},
    {"oublier", cmd_oublier, false},
    {"accuser", cmd_accuser, false},
    {"detacher", cmd_detacher, true},
    {"rattacher", cmd_rattacher, false},
    {"etat_flux", cmd_etat_flux, false},
    {"bail_reserve", cmd_bail_reserve, false},
    {"creer_session", cmd_creer_session, false},
    {"detacher_tout", cmd_detacher_tout, false},
    {"lister_profils", cmd_lister_profils, false},
    {"nommer_session", cmd_nommer_session, false},
    {"favori_session", cmd_favori_session, false},
    {"redimensionner", cmd_redimensionner, true},
    {"fermer_session", cmd_fermer_session, true},
    {"lister_sessions", cmd_lister_sessions, false},
    {"etat_administrateur", nullptr, false},
    {"assurer_gestionnaire", cmd_assurer_gestionnaire, false},
    {"ouvrir_administrateur", nullptr, false},
}};

}  // namespace

// Returns false only for an unknown name, leaving that call to the framework. Every other path
// answers the call now or hands it to a task.
bool aiguiller_commande(webvue::Invocation& inv, const Administration& administration) {
    const Commande* trouvee = nullptr;
    for (const auto& c : COMMANDES)
        if (c.nom == inv.commande) trouvee = &c;
    if (trouvee == nullptr) return false;

    // Handled before the generic paths because its row has no body to run.
    if (inv.commande == "etat_administrateur") {
        if (administration.etat_administrateur)
            inv.reponse.resoudre(json(administration.etat_administrateur()));
        else
            inv.reponse.rejeter("erreur interne : etat_administrateur indisponible");
        return true;
    }
    if (inv.commande == "ouvrir_administrateur") {
        // The shell's function is copied into the task, so the task does not rely on
        // administration outliving this call. The profil argument is read inside the task, so a
        // bad one is rejected there.
        auto ouvrir = administration.ouvrir_administrateur;
        webvue::lancer_tache(std::move(inv), [ouvrir](Invocation& i) {
            auto profil = webvue::lire_texte_optionnel(i, "profil");
            if (!profil.ok()) return i.reponse.rejeter(profil.erreur());
            if (!ouvrir) return i.reponse.rejeter("erreur interne : ouvrir_administrateur indisponible");
            repondre(i, ouvrir(*profil));
        });
        return true;
    }

    if (trouvee->par_vue) {
        // Typing and its kin keep the page's order per view. A call whose
        // view id cannot be read fails at once in its own task.
        auto id = webvue::lire_u32(inv, "vueId");
        auto vues = inv.etats ? inv.etats->etat<Vues>() : nullptr;
        if (id.ok() && vues) {
            // A paste of the view that waits on a program reading nothing
            // would hold the detach queued behind it, and the lease with
            // it, for as long as the program does not read.
            if (inv.commande == "detacher") abandonner_saisie(*vues, *id);
            // Keyed by the registry pointer as well as the id, so views with the same id in two
            // registries keep separate queues.
            enfiler_commande_vue(vues.get(), *id, std::move(inv), trouvee->corps);
            return true;
        }
    }
    // inv is moved from on this path and the par_vue path, so nothing may touch it afterwards.
    webvue::lancer_tache(std::move(inv), trouvee->corps);
    return true;
}

}  // namespace qv
