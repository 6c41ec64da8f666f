#include "desktop/vue/vue.h"

#include <thread>
#include <vector>

#include "plateforme/taille.h"
#include "session/client_hote/decoupage_saisie.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

namespace {

// Until the host has let it go, a view that is leaving may still hold its
// session's lease: the next view of the session waits for that.
void noter_depart(Vues& vues, const std::shared_ptr<Vue>& vue) {
    std::lock_guard<std::mutex> g(vues.verrou);
    std::erase_if(vues.departs, [](const std::weak_ptr<Vue>& v) {
        auto d = v.lock();
        return !d || d->lecteur_fini;
    });
    vues.departs.push_back(vue);
}

// The end of the view's sending: the host, waiting for room for its input,
// takes it as the view's departure and never types the rest of it.
void abandonner_envoi(Vues& vues, Vue& vue) {
    if (vue.tient_bail) oublier_bail(*vues.baux, vue.session, vue.bail);
    finir_envoi_canal(*vue.canal_saisie);
}

// Stop flag, lease given up, pump woken, host told. A paste still on its
// way may wait on a program that reads nothing, and a detach would wait
// behind it: the view's sending ends instead, which the host takes as the
// client's departure (the lease is released all the same).
Statut arreter_vue(Vues& vues, const std::shared_ptr<Vue>& vue) {
    Vue& v = *vue;
    noter_depart(vues, vue);
    v.arret = true;
    if (v.tient_bail) oublier_bail(*vues.baux, v.session, v.bail);
    v.reveiller();
    {
        std::lock_guard<std::mutex> g(v.verrou_saisie);
        if (v.canal_saisie) {
            abandonner_envoi(vues, v);
            return {};
        }
    }
    return envoyer_trame(v, EtiquetteTrame::CONTROL, texte_action("detach"));
}

}  // namespace

void Vue::reveiller() {
    std::lock_guard<std::mutex> g(verrou_flux);
    reveil.notify_one();
}

Resultat<IdentiteClient> identite_processus() { return sid_utilisateur(); }

Resultat<std::shared_ptr<Vue>> trouver_vue(Vues& vues, std::uint32_t id) {
    std::lock_guard<std::mutex> g(vues.verrou);
    auto it = vues.table.find(id);
    if (it == vues.table.end()) return echec(std::string(TEXTE_VUE_INCONNUE));
    return it->second;
}

Statut envoyer_trame(Vue& vue, EtiquetteTrame etiquette, std::string_view charge) {
    std::lock_guard<std::mutex> g(vue.verrou_ecriture);
    return ecrire_trame(*vue.connexion, etiquette, charge);
}

Statut saisir(Vues& vues, std::uint32_t id, std::string_view texte) {
    auto trouvee = trouver_vue(vues, id);
    if (!trouvee.ok()) return echec(trouvee.erreur());
    Vue& vue = **trouvee;
    // The connection stays marked for the whole call, between its pieces
    // too: a stop that comes while the paste waits finds it there.
    struct Marque {
        Vue& vue;
        ~Marque() {
            std::lock_guard<std::mutex> gs(vue.verrou_saisie);
            vue.canal_saisie.reset();
        }
    } marque{vue};
    // Each piece takes the writer lock by itself, so the heartbeat and the
    // view's other frames go between the pieces of a long paste. While the
    // program in the terminal does not read, the host stops reading this
    // connection and a write waits here, on this command's own thread.
    for (std::string_view morceau : decouper_saisie(texte)) {
        std::lock_guard<std::mutex> g(vue.verrou_ecriture);
        {
            // Checked where a stop looks for the connection: a stop either
            // sees this piece's write or is seen by it.
            std::lock_guard<std::mutex> gs(vue.verrou_saisie);
            if (vue.arret) return echec(std::string(TEXTE_VUE_INCONNUE));
            vue.canal_saisie = vue.connexion;
        }
        Statut s = ecrire_trame(*vue.connexion, EtiquetteTrame::INPUT, morceau);
        if (!s.ok()) return s;
    }
    return {};
}

void abandonner_saisie(Vues& vues, std::uint32_t id) {
    auto trouvee = trouver_vue(vues, id);
    if (!trouvee.ok()) return;
    noter_depart(vues, *trouvee);
    Vue& vue = **trouvee;
    std::lock_guard<std::mutex> g(vue.verrou_saisie);
    // Stopped first: a `saisir` yet to write a piece sees it and gives up,
    // and the reader never takes the ended connection up again, with the
    // lease, by itself.
    vue.arret = true;
    if (vue.canal_saisie) abandonner_envoi(vues, vue);
}

bool attendre_departs(Vues& vues, std::string_view session, std::chrono::milliseconds delai) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    for (;;) {
        bool partie = true;
        {
            std::lock_guard<std::mutex> g(vues.verrou);
            for (const auto& v : vues.departs)
                if (auto d = v.lock(); d && d->session == session && !d->lecteur_fini) partie = false;
        }
        if (partie) return true;
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Statut redimensionner(Vues& vues, std::uint32_t id, std::uint16_t colonnes, std::uint16_t lignes) {
    if (!dimension_valide(colonnes, COLONNES_MIN_MODELE) || !dimension_valide(lignes))
        return echec("taille hors bornes");
    auto vue = trouver_vue(vues, id);
    if (!vue.ok()) return echec(vue.erreur());
    return envoyer_trame(**vue, EtiquetteTrame::RESIZE, texte_taille(colonnes, lignes));
}

Statut detacher(Vues& vues, std::uint32_t id) {
    auto vue = trouver_vue(vues, id);
    if (!vue.ok()) return echec(vue.erreur());
    Statut ecrit = arreter_vue(vues, *vue);
    {
        std::lock_guard<std::mutex> g(vues.verrou);
        vues.table.erase(id);
    }
    return ecrit;
}

std::uint64_t detacher_tout(Vues& vues) {
    std::map<std::uint32_t, std::shared_ptr<Vue>> pris;
    {
        std::lock_guard<std::mutex> g(vues.verrou);
        pris.swap(vues.table);
    }
    for (auto& [id, vue] : pris) (void)arreter_vue(vues, vue);
    return pris.size();
}

void oublier(Vues& vues, std::uint32_t id) {
    std::shared_ptr<Vue> vue;
    {
        std::lock_guard<std::mutex> g(vues.verrou);
        auto it = vues.table.find(id);
        if (it == vues.table.end()) return;
        vue = std::move(it->second);
        vues.table.erase(it);
    }
    vue->arret = true;
    vue->reveiller();
}

void enfiler_message(Vue& vue, std::string texte) {
    std::lock_guard<std::mutex> g(vue.verrou_flux);
    pousser_message(vue.flux, std::move(texte));
    vue.reveil.notify_one();
}

Resultat<bool> accuser(Vues& vues, std::uint32_t id, std::uint64_t epoque, std::uint64_t octets,
                       std::uint64_t messages) {
    auto vue = trouver_vue(vues, id);
    if (!vue.ok()) return echec(vue.erreur());
    Vue& v = **vue;
    std::lock_guard<std::mutex> g(v.verrou_flux);
    bool accepte = accuser_flux(v.flux, epoque, octets, messages);
    v.reveil.notify_one();
    return accepte;
}

Resultat<std::string> etat_flux(Vues& vues, std::uint32_t id) {
    auto vue = trouver_vue(vues, id);
    if (!vue.ok()) return echec(vue.erreur());
    Vue& v = **vue;
    std::lock_guard<std::mutex> g(v.verrou_flux);
    return bilan_flux(v.flux, v.octets_assemblage.load());
}

}  // namespace qv
