#include "desktop/vue/rattacher.h"

#include <source_location>
#include <thread>

#include "desktop/flux/pompe.h"
#include "desktop/vue/lecteur_hote.h"
#include "desktop/webvue/erreur_fatale.h"
#include "session/canal/description_trame.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

constexpr std::string_view BONJOUR =
    "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"ui\",\"client_version\":\"poc-ui\"}";

bool nom_session_valide(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

std::string decrire(const Resultat<std::optional<Trame>>& lu) {
    if (!lu.ok()) return decrire_echec_lecture(lu.erreur());
    if (!lu->has_value()) return decrire_fin_flux();
    return decrire_trame_recue(static_cast<std::uint8_t>((*lu)->etiquette), (*lu)->charge);
}

Resultat<Canal> connecter(const std::string& nom) {
    const auto debut = std::chrono::steady_clock::now();
    for (;;) {
        auto c = ouvrir_canal_client(nom);
        if (c.ok()) return std::move(*c);
        const EchecCanal& e = c.erreur();
        if (e.code != CODE_FICHIER_INTROUVABLE && e.code != CODE_TUBE_OCCUPE)
            return echec("connexion impossible (" + std::to_string(e.code) + ") : " + e.texte);
        if (std::chrono::steady_clock::now() - debut >= ATTENTE_HOTE) {
            if (e.code == CODE_FICHIER_INTROUVABLE) return echec("session introuvable (hôte absent)");
            return echec("connexion impossible (" + std::to_string(e.code) + ") : " + e.texte);
        }
        std::this_thread::sleep_for(PAS_ATTENTE_HOTE);
    }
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
            [&v] { (void)envoyer_trame(v, EtiquetteTrame::CONTROL, "{\"action\":\"resync\"}"); },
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
        for (;;) {
            if (vue->lecteur_fini) return;
            if (!envoyer_trame(*vue, EtiquetteTrame::HEARTBEAT, "{}").ok()) return;
            std::this_thread::sleep_for(PERIODE_BATTEMENT);
        }
    });
}

Resultat<std::uint32_t> rattacher(Vues& vues, std::string_view session, bool ecrivain,
                                  std::shared_ptr<CanalVue> canal) {
    if (!nom_session_valide(session)) return echec("nom de session invalide");
    auto moi = identite_processus();
    if (!moi.ok()) return echec(moi.erreur());
    auto nom = nom_canal_hote(moi->sid, session);
    if (!nom.ok()) return echec(nom.erreur());
    auto ouvert = connecter(*nom);
    if (!ouvert.ok()) return echec(ouvert.erreur());
    // From here on the connection closes with this value on any failure.
    auto connexion = std::make_shared<Canal>(std::move(*ouvert));

    if (auto e = ecrire_trame(*connexion, EtiquetteTrame::HELLO, BONJOUR); !e.ok()) return echec(e.erreur());
    auto lu = lire_trame(*connexion);
    if (!lu.ok()) return echec(lu.erreur());
    std::uint64_t generation = 0;
    if (lu->has_value() && (*lu)->etiquette == EtiquetteTrame::HELLO_REPLY) {
        generation = extraire_nombre_json(texte_utf8_valide((*lu)->charge), "host_generation").value_or(0);
    } else if (lu->has_value() && (*lu)->etiquette == EtiquetteTrame::ERROR) {
        return echec("refus : " + texte_utf8_valide((*lu)->charge));
    } else {
        return echec("réponse inattendue : " + decrire(lu));
    }

    const std::string attache = "{\"session\":\"" + std::string(session) + "\",\"last_seq\":0,\"mode\":\"" +
                                (ecrivain ? "writer_request" : "observer") + "\"}";
    if (auto e = ecrire_trame(*connexion, EtiquetteTrame::ATTACH, attache); !e.ok()) return echec(e.erreur());
    lu = lire_trame(*connexion);
    if (!lu.ok()) return echec(lu.erreur());
    if (!lu->has_value() || (*lu)->etiquette != EtiquetteTrame::ATTACH_REPLY)
        return echec("rattachement refusé : " + decrire(lu));
    const std::string reponse = texte_utf8_valide((*lu)->charge);

    auto vue = std::make_shared<Vue>();
    vue->session = std::string(session);
    vue->connexion = std::move(connexion);
    vue->sonde_trame = vues.sonde_trame;

    const std::uint32_t id = vues.compteur.fetch_add(1) + 1;
    {
        std::lock_guard<std::mutex> g(vues.verrou);
        vues.table.emplace(id, vue);
    }
    enfiler_message(*vue, "{\"type\":\"attache\",\"vue\":" + std::to_string(id) +
                              ",\"generation_hote\":" + std::to_string(generation) + ",\"donnees\":" + reponse + "}");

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
