#include "desktop/vue/rattacher.h"

#include <source_location>
#include <thread>

#include "desktop/flux/messages_canal.h"
#include "desktop/flux/pompe.h"
#include "desktop/vue/lecteur_hote.h"
#include "desktop/webvue/erreur_fatale.h"
#include "session/canal/description_trame.h"
#include "session/canal/noms_canal.h"
#include "session/client_hote/connexion_client.h"

namespace qv {

namespace {

Resultat<Canal> connecter(const std::string& nom) {
    auto c = ouvrir_canal_hote(nom, ATTENTE_HOTE, PAS_ATTENTE_HOTE);
    if (c.ok()) return std::move(*c);
    // A missing host is retried: failing with it means it never came.
    if (c.erreur().code == CODE_FICHIER_INTROUVABLE) return echec(std::string(TEXTE_HOTE_ABSENT));
    return echec("connexion impossible (" + std::to_string(c.erreur().code) + ") : " + c.erreur().texte);
}

// A thread body that fails must not leave its view half alive: the pump's
// and the heartbeat's stop the view, the reader's guard ends it properly.
// The failure is a fault of ours: the process's hook reports it (the journal
// gets "panique"), and only this view ends.
template <class F>
void fil_garde(const std::shared_ptr<Vue>& vue, F&& corps,
               const std::source_location& lieu = std::source_location::current()) {
    if (!webvue::executer_garde(corps, nullptr, lieu)) {
        vue->arret = true;
        vue->reveiller();
    }
}

void fil_pompe(std::shared_ptr<Vue> vue, std::shared_ptr<CanalVue> canal) {
    fil_garde(vue, [&] {
        Vue& v = *vue;
        PompeFlux p{
            v.verrou_flux,
            v.reveil,
            v.flux,
            v.arret,
            v.lecteur_fini,
            v.verrou_final,
            v.message_final,
            [&v] { (void)envoyer_trame(v, EtiquetteTrame::CONTROL, texte_action("resync")); },
            [&canal](MessageCanal&& m) {
                if (m.json) {
                    canal->envoyer_json(m.contenu);
                } else {
                    canal->envoyer_octets({reinterpret_cast<const std::uint8_t*>(m.contenu.data()), m.contenu.size()});
                }
            }};
        pomper_flux(p);
    });
}

void fil_lecteur(std::shared_ptr<Vue> vue, std::uint64_t generation, std::shared_ptr<RegistreBaux> baux) {
    // lire_hote's own guard ends the view whatever happens inside it.
    lire_hote(std::move(vue), generation, std::move(baux));
}

}  // namespace

void envoyer_battements(std::shared_ptr<Vue> vue) {
    fil_garde(vue, [&] {
        // A failed write does not stop the beat: the reader may be taking
        // up a lost connection again.
        while (!vue->lecteur_fini) {
            (void)envoyer_trame(*vue, EtiquetteTrame::HEARTBEAT, "{}");
            std::this_thread::sleep_for(PERIODE_BATTEMENT);
        }
    });
}

Resultat<std::uint32_t> rattacher(Vues& vues, std::string_view session, bool ecrivain,
                                  std::shared_ptr<CanalVue> canal) {
    // The page is told the rule was broken, not the name it sent.
    if (!verifier_nom_session(session).ok()) return echec("nom de session invalide");
    auto moi = identite_processus();
    if (!moi.ok()) return echec(moi.erreur());
    auto nom = nom_canal_hote(moi->sid, session);
    if (!nom.ok()) return echec(nom.erreur());
    // A panel hidden and opened again: the host first lets the hidden view
    // go, with the lease it held. A host that takes longer delays this one
    // no longer than the bound.
    (void)attendre_departs(vues, session, ATTENTE_HOTE);
    auto ouvert = connecter(*nom);
    if (!ouvert.ok()) return echec(ouvert.erreur());
    // From here on the connection closes with this value on any failure.
    auto connexion = std::make_shared<Canal>(std::move(*ouvert));

    auto bonjour = saluer_hote(*connexion, CLIENT_VUE);
    if (!bonjour.ok())
        return echec(texte_echec_poignee(bonjour.erreur(), "réponse inattendue : ", decrire_echec_poignee));
    const std::uint64_t generation = generation_de_bonjour(*bonjour);
    auto attache = attacher_hote(*connexion, session, 0, ecrivain);
    if (!attache.ok())
        return echec(texte_echec_poignee(attache.erreur(), "rattachement refusé : ", decrire_echec_poignee));
    const std::string& reponse = *attache;

    auto vue = std::make_shared<Vue>();
    vue->session = std::string(session);
    vue->connexion = std::move(connexion);
    vue->sonde_trame = vues.sonde_trame;

    const std::uint32_t id = vues.compteur.fetch_add(1) + 1;
    {
        std::lock_guard<std::mutex> g(vues.verrou);
        vues.table.emplace(id, vue);
    }
    enfiler_message(*vue, message_canal::attache(id, generation, reponse));

    try {
        std::thread(fil_pompe, vue, std::move(canal)).detach();
        std::thread(envoyer_battements, vue).detach();
        std::thread(fil_lecteur, vue, generation, vues.baux).detach();
    } catch (const std::exception& e) {
        // Out of threads: the view cannot run half-started.
        oublier(vues, id);
        annuler_canal(*vue->connexion);
        return echec(std::string("démarrage de la vue : ") + e.what());
    }
    return id;
}

}  // namespace qv
