#include "session/client/executer_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "plateforme/identite.h"
#include "session/canal/membres_json.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"
#include "session/client/boucle_client.h"
#include "session/client/resultat_client.h"
#include "session/client/sortie_client.h"
#include "session/client_hote/connexion_client.h"
#include "session/client_hote/decoupage_saisie.h"
#include "session/client_hote/historique_client.h"

namespace qv {

namespace {

using Horloge = std::chrono::steady_clock;

// Option values are 64-bit: slept in two steps so that a huge value never
// overflows a duration type.
void dormir_ms(uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::seconds(ms / 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms % 1000));
}

uint64_t ecoule_ms(Horloge::time_point debut) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - debut).count());
}

uint64_t ecoule_s(Horloge::time_point debut) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Horloge::now() - debut).count());
}

// Polls every 20 ms, holding the state lock only for each test.
template <class Test>
void attendre(EtatClient& etat, uint64_t delai_ms, Test test) {
    const auto debut = Horloge::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> garde(etat.verrou);
            if (test(etat)) return;
        }
        if (ecoule_ms(debut) >= delai_ms) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void emettre_erreur(std::string_view message) {
    emettre_evenement("erreur", MembresJson().texte("message", message).membres());
}

// One HISTORY request and its reply; none when the reply does not come in
// time.
std::optional<EtatClient::ReponsePage> demander_page(ConnexionClient& connexion, EtatClient& etat,
                                                     const OptionsClient& o, uint64_t generation_hote, uint64_t page,
                                                     uint64_t taille) {
    std::size_t avant;
    {
        std::lock_guard<std::mutex> garde(etat.verrou);
        avant = etat.reponses_pages.size();
    }
    (void)envoyer_trame_client(connexion, EtiquetteTrame::HISTORY,
                               texte_requete_page(o.session, generation_hote, page, taille));
    attendre(etat, o.delai_ms, [&](const EtatClient& e) { return e.reponses_pages.size() > avant; });
    std::lock_guard<std::mutex> garde(etat.verrou);
    if (etat.reponses_pages.size() <= avant) return std::nullopt;
    return etat.reponses_pages[avant];
}

// Pages 0 to N-1 of the asked size, one at a time. The host shrinks a page
// that does not fit its frame by keeping the lines nearest the screen, so a
// shrunk page leaves the span between its last line and the next page
// missing: it is fetched with smaller requests that start exactly there
// before going on, and the local history has no hole.
void charger_historique(ConnexionClient& connexion, const std::shared_ptr<EtatClient>& etat, const OptionsClient& o,
                        uint64_t generation_hote) {
    {
        std::lock_guard<std::mutex> garde(etat->verrou);
        etat->session = o.session;
        etat->generation_hote = generation_hote;
    }
    const uint64_t taille = std::max<uint64_t>(o.taille_page, 1);
    for (uint64_t page = 0; page < o.historique_pages; ++page) {
        auto r = demander_page(connexion, *etat, o, generation_hote, page, taille);
        if (!r) return;
        if (!r->identite) continue;
        const uint64_t fin = std::min(page * taille + taille, r->total);
        uint64_t position = r->debut + r->lignes;
        uint64_t plafond = fin - std::min(fin, position);
        while (position < fin) {
            const RequeteHistorique requete = requete_a_partir_de(position, plafond);
            const uint64_t k = requete.taille;
            auto complement = demander_page(connexion, *etat, o, generation_hote, requete.page, k);
            if (!complement || !complement->identite) return;
            if (complement->lignes == 0) {
                // Not even one line came: ask for that line alone, and skip
                // it if it fits no frame at all.
                if (k == 1) ++position;
                plafond = 1;
                continue;
            }
            position += complement->lignes;
            plafond = fin - std::min(fin, position);
        }
    }
}

}  // namespace

bool chercher_motif(const OptionsClient& options, std::string_view texte, size_t& deja) {
    if (!options.attendre || options.attendre->empty()) return true;
    const std::string_view motif = *options.attendre;
    if (texte.find(motif, std::min(deja, texte.size())) != std::string_view::npos) return true;
    // A pattern cut by the end of the text may start in its last bytes.
    deja = texte.size() >= motif.size() ? texte.size() - motif.size() + 1 : 0;
    return false;
}

void battement_client(std::shared_ptr<ConnexionClient> connexion, std::shared_ptr<std::atomic<bool>> gel,
                      uint64_t periode_ms) {
    for (;;) {
        if (!gel->load()) {
            if (!envoyer_trame_client(*connexion, EtiquetteTrame::HEARTBEAT, "{}").ok()) return;
        }
        dormir_ms(periode_ms);
    }
}

void gel_client(std::shared_ptr<EtatClient> etat, std::shared_ptr<std::atomic<bool>> gel, uint64_t apres_ms,
                uint64_t duree_ms) {
    dormir_ms(apres_ms);
    gel->store(true);
    {
        std::lock_guard<std::mutex> garde(etat->verrou);
        emettre_evenement_client(*etat, "gel_debut");
    }
    dormir_ms(duree_ms);
    gel->store(false);
    std::lock_guard<std::mutex> garde(etat->verrou);
    emettre_evenement_client(*etat, "gel_fin");
}

namespace {

// Each step below gives the run's exit code when the run must stop there.
using Etape = std::optional<int>;

// Our host's socket, tried for about ten seconds: a host just launched may
// not listen yet, or every slot may be busy.
Resultat<Canal, int> se_connecter(const OptionsClient& o) {
    // Our identity is our effective uid: reading it cannot fail here.
    const IdentiteClient identite = identite_processus_courant();
    auto nom = nom_canal_hote(identite.sid, o.session);
    if (!nom.ok()) {
        emettre_erreur(nom.erreur());
        return echec(2);
    }
    auto ouvert = ouvrir_canal_hote(*nom, std::chrono::seconds(10));
    if (ouvert.ok()) return std::move(*ouvert);
    const auto& e = ouvert.erreur();
    emettre_evenement("erreur_connexion",
                      MembresJson().nombre("code_win32", e.code).texte("message", e.texte).membres());
    return echec(2);
}

// Hello and its reply; the host's generation.
Resultat<uint64_t, int> saluer(Canal& canal, const OptionsClient& o) {
    auto reponse = saluer_hote(canal, IdentiteClientHote{o.client_kind, "poc"});
    if (reponse.ok()) {
        emettre_evenement("hello_ok", MembresJson().brut("donnees", json_hote(*reponse)).membres());
        return generation_de_bonjour(*reponse);
    }
    const EchecPoignee& e = reponse.erreur();
    if (e.genre == EchecPoignee::ecriture) return echec(2);
    if (e.genre == EchecPoignee::refus) {
        emettre_evenement("refus", MembresJson().brut("donnees", json_hote(e.texte)).membres());
        return echec(3);
    }
    emettre_erreur(decrire_echec_poignee(e));
    return echec(3);
}

// Attach and its reply. The session name was validated by the pipe naming.
Etape attacher(Canal& canal, const OptionsClient& o, Horloge::time_point debut_latence) {
    auto reponse = attacher_hote(canal, o.session, o.last_seq, o.ecrivain);
    if (reponse.ok()) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Horloge::now() - debut_latence);
        emettre_evenement("attach_ok", MembresJson()
                                           .nombre("latence_us", static_cast<uint64_t>(us.count()))
                                           .brut("donnees", json_hote(*reponse))
                                           .membres());
        return std::nullopt;
    }
    if (reponse.erreur().genre == EchecPoignee::ecriture) return 2;
    emettre_erreur(decrire_echec_poignee(reponse.erreur()));
    return 3;
}

// The run once attached: its shared state, its threads and its connection.
struct Session {
    std::shared_ptr<EtatClient> etat = std::make_shared<EtatClient>();
    std::shared_ptr<ConnexionClient> connexion;
    std::shared_ptr<std::atomic<bool>> gel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> lecteur_fini = std::make_shared<std::atomic<bool>>(false);
    bool lecteur = false;
};

Session demarrer_fils(Canal canal, const OptionsClient& o) {
    Session s;
    s.etat->derniere_seq = o.last_seq;
    s.connexion = std::make_shared<ConnexionClient>(std::move(canal));
    if (o.geler_ms != 0) std::thread(gel_client, s.etat, s.gel, o.geler_apres_ms, o.geler_ms).detach();
    if (o.battement_ms != 0) std::thread(battement_client, s.connexion, s.gel, o.battement_ms).detach();
    s.lecteur = !o.ne_pas_lire;
    if (s.lecteur) {
        PartsLecteur parts{s.connexion, s.etat, o.reponse, s.gel};
        std::thread([parts = std::move(parts), fini = s.lecteur_fini]() mutable {
            boucle_client(std::move(parts));
            fini->store(true);
        }).detach();
    }
    return s;
}

// Controls, resize and input, in that order.
void envoyer_demandes(Session& s, const OptionsClient& o) {
    for (uint32_t tour = 0; tour < o.rafale; ++tour) {
        for (const auto& controle : o.controles) {
            if (!envoyer_trame_client(*s.connexion, EtiquetteTrame::CONTROL, controle).ok())
                emettre_erreur("CONTROL non envoye");
        }
    }
    if (o.redim) {
        (void)envoyer_trame_client(*s.connexion, EtiquetteTrame::RESIZE, texte_taille(o.redim->first, o.redim->second));
    }
    if (o.envoyer) {
        dormir_ms(o.pause_ms);
        // A long text leaves as several frames, as the windows send a paste;
        // an empty one still as one empty frame.
        std::vector<std::string_view> morceaux = decouper_saisie(*o.envoyer);
        if (morceaux.empty()) morceaux.emplace_back();
        for (uint32_t i = 0; i < o.envoyer_n; ++i) {
            const bool envoye = std::all_of(morceaux.begin(), morceaux.end(), [&](std::string_view m) {
                return envoyer_trame_client(*s.connexion, EtiquetteTrame::INPUT, m).ok();
            });
            if (!envoye) {
                emettre_erreur("INPUT non envoye");
                break;
            }
        }
    }
}

// Waits for the pattern; the result is fixed here, even if the text shows
// up later. Each poll holds the state lock: searching the whole text every
// time would stall the reader longer as the output grows, until the host
// cuts it off.
bool attendre_motif(Session& s, const OptionsClient& o) {
    size_t deja = 0;
    attendre(*s.etat, o.delai_ms, [&](const EtatClient& e) { return chercher_motif(o, e.texte, deja); });
    std::lock_guard<std::mutex> garde(s.etat->verrou);
    return chercher_motif(o, s.etat->texte, deja);
}

// The detach; the end of the connection it brings is not reported as a
// loss, unless the detach could not even be written: the connection was
// lost before it.
void detacher(Session& s) {
    {
        std::lock_guard<std::mutex> garde(s.etat->verrou);
        s.etat->fin_demandee = true;
    }
    if (envoyer_trame_client(*s.connexion, EtiquetteTrame::CONTROL, texte_action("detach")).ok()) return;
    std::lock_guard<std::mutex> garde(s.etat->verrou);
    s.etat->fin_demandee = false;
    if (s.etat->fin_vue) emettre_evenement_client(*s.etat, "connexion_perdue");
}

// The end action; "abandon" ends the process here.
void terminer(Session& s, const OptionsClient& o, bool motif_trouve) {
    if (o.fin == "fermer") {
        (void)envoyer_trame_client(*s.connexion, EtiquetteTrame::CONTROL, texte_action("close_session"));
        if (s.lecteur) {
            const auto debut = Horloge::now();
            while (!s.lecteur_fini->load() && ecoule_s(debut) <= 9)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else if (o.fin == "abandon") {
        _exit(motif_trouve ? 0 : 4);
    } else if (o.fin == "bloquer") {
        emettre_evenement("bloque");
        dormir_ms(120000);
    } else {
        detacher(s);
    }
}

}  // namespace

int executer_client(const OptionsClient& o) {
    auto canal = se_connecter(o);
    if (!canal.ok()) return canal.erreur();
    const auto debut_latence = Horloge::now();
    auto generation_hote = saluer(*canal, o);
    if (!generation_hote.ok()) return generation_hote.erreur();
    if (Etape arret = attacher(*canal, o, debut_latence)) return *arret;

    Session s = demarrer_fils(std::move(*canal), o);
    // Running out of time waiting for the lease is no error.
    if (o.attendre_ecrivain) attendre(*s.etat, o.delai_ms, [](const EtatClient& e) { return e.bail.ecrivain(); });
    envoyer_demandes(s, o);
    const bool motif_trouve = attendre_motif(s, o);
    for (const auto& brute : o.pages_brutes) (void)envoyer_trame_client(*s.connexion, EtiquetteTrame::HISTORY, brute);
    if (o.historique_pages != 0) charger_historique(*s.connexion, s.etat, o, *generation_hote);
    dormir_ms(o.maintenir_ms);
    terminer(s, o, motif_trouve);

    std::lock_guard<std::mutex> garde(s.etat->verrou);
    emettre_evenement("historique_pages", membres_historique_pages(*s.etat));
    emettre_evenement("resultat", membres_resultat(*s.etat, motif_trouve));
    s.etat->resultat_emis = true;
    return motif_trouve ? 0 : 4;
}

}  // namespace qv
