/*
 * Serves the manager's control channel. A loop keeps creating server instances of a named channel,
 * and each accepted connection runs on a detached thread that checks the caller's identity and
 * integrity level. That thread then reads newline-terminated JSON-RPC 2.0 requests and writes one
 * response line per request. traiter_requete looks the method name up in a fixed table. All
 * methods share EtatGestionnaire: verrou_registre guards the session registry and manifest writes,
 * and verrou_creation makes session creations run one at a time. A creation resolves the profile,
 * takes a generation, picks a name and a numbered label, launches the host, records it and then
 * starts watching it.
 */
#include "session/gestionnaire/controle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "emulateur/utf8.h"
#include "plateforme/aleatoire.h"
#include "plateforme/identite.h"
#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"
#include "session/canal/nom_affiche.h"
#include "session/canal/noms_canal.h"
#include "session/canal/texte_utf8.h"
#include "session/gestionnaire/lancement_hote.h"
#include "session/gestionnaire/surveillance.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// Builds "t-<generation>-<8 hex digits>", the hex being the low 32 bits of whole seconds XOR the
// sub-second nanoseconds; generation 3 gives "t-3-" followed by those digits. A clock at or before
// the epoch gives 00000000. hex holds 8 digits plus the terminator.
std::string nom_automatique(std::uint64_t generation) {
    auto maintenant = std::chrono::system_clock::now().time_since_epoch();
    std::uint32_t melange = 0;
    if (maintenant.count() > 0) {
        auto s = std::chrono::duration_cast<std::chrono::seconds>(maintenant);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(maintenant - s);
        melange = static_cast<std::uint32_t>(s.count()) ^ static_cast<std::uint32_t>(ns.count());
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", melange);
    return "t-" + std::to_string(generation) + "-" + hex;
}

// The registry lock is held while it is described, so the listing cannot see a half-done
// insertion.
std::string methode_sessions_lister(EtatGestionnaire& etat, std::optional<std::uint64_t> id) {
    std::lock_guard g(etat.verrou_registre);
    return reponse_resultat_rpc(id, decrire_sessions(etat.registre));
}

// Profiles for which decrire_profil returns none are skipped, and a comma goes only between
// emitted items.
std::string methode_profils_lister(EtatGestionnaire& etat, std::optional<std::uint64_t> id) {
    std::string r = "[";
    bool premier = true;
    for (const auto& p : table_profils()) {
        auto e = decrire_profil(etat.profils, p);
        if (!e) continue;
        if (!premier) r += ",";
        r += *e;
        premier = false;
    }
    r += "]";
    return reponse_resultat_rpc(id, r);
}

std::string methode_session_creer(const std::shared_ptr<EtatGestionnaire>& etat_partage, std::string_view ligne,
                                  std::optional<std::uint64_t> id) {
    EtatGestionnaire& etat = *etat_partage;
    const std::string profil(extraire_texte_json(ligne, "profil").value_or("defaut"));
    // Only the pwsh and powershell profiles get a generated hex token; every other profile gets an
    // empty one.
    const std::string jeton = profil == "pwsh" || profil == "powershell" ? generer_jeton_hex() : "";
    auto commande = commande_profil(etat.profils, profil, jeton);
    // An unknown profile is refused before any lock is taken or any generation is used.
    if (!commande) return reponse_erreur_rpc(id, -32602, "profil_inconnu");

    // verrou_creation stays held until return, host launch included. verrou_registre is taken only
    // around the duplicate check, the label choice and the insertion.
    std::lock_guard creation(etat.verrou_creation);
    const std::uint64_t generation = etat.prochaine_generation();
    auto demande = extraire_texte_json(ligne, "session");
    // A requested name is used as given and then validated; otherwise a name is built from this
    // generation.
    const std::string session = demande ? std::string(*demande) : nom_automatique(generation);
    if (!verifier_nom_session(session).ok()) return reponse_erreur_rpc(id, -32602, "nom_de_session_invalide");

    FicheSession modele;
    modele.profil = profil;
    modele.jeton = jeton;
    {
        std::lock_guard g(etat.verrou_registre);
        for (const auto& f : etat.registre)
            if (f.session == session) return reponse_erreur_rpc(id, -32001, "session_existante");
        const ProfilShell* p = trouver_profil(profil);
        const std::string base(p != nullptr ? p->libelle : std::string_view("Terminal"));
        std::vector<std::uint32_t> pris;
        for (const auto& f : etat.registre)
            if (auto n = numero_libelle(base, f.libelle)) pris.push_back(*n);
        // The label number is the smallest positive n not already used with the same base. With
        // "Terminal 1" and "Terminal 3" registered, the new label is "Terminal 2".
        std::uint64_t n = 1;
        while (std::find(pris.begin(), pris.end(), n) != pris.end()) ++n;
        modele.libelle = base + " " + std::to_string(n);
    }

    // The host is launched without the registry lock, so listings and renames are not blocked
    // while it starts.
    auto hote =
        lancer_hote(etat.programme_hote, etat.dossier, etat.identite.sid, session, *commande, generation, modele);
    // On failure the cause is logged and nothing is added to the registry.
    if (!hote.ok()) {
        etat.journaliser("hote_non_lance",
                         MembresJson().texte("session", session).texte("message", hote.erreur()).membres());
        return reponse_erreur_rpc(id, -32002, "hote_non_lance");
    }
    etat.journaliser("hote_lance", membres_hote(hote->fiche) + MembresJson().texte("origine", "controle").membres());
    // The fiche is copied here because *hote is moved into the surveillance further down.
    const FicheSession fiche = hote->fiche;
    {
        std::lock_guard g(etat.verrou_registre);
        // The manifest write's result is discarded on this path; the session stays registered
        // either way.
        etat.registre.push_back(fiche);
        (void)etat.ecrire_manifeste_verrouille();
    }
    const std::string resultat = membres_profil(MembresJson()
                                                    .texte("session", fiche.session)
                                                    .nombre("generation", fiche.generation)
                                                    .nombre("pid", fiche.pid)
                                                    .nombre("creation", fiche.start_time),
                                                fiche)
                                     .objet();
    demarrer_surveillance(etat_partage, std::move(*hote), 0);
    return reponse_resultat_rpc(id, resultat);
}

// session.nommer and session.favori share everything but the change itself.
template <class Changer>
std::string modifier_session(EtatGestionnaire& etat, std::string_view session, std::optional<std::uint64_t> id,
                             Changer changer) {
    // The lookup, the change and the manifest write all happen under one hold of the registry
    // lock.
    std::lock_guard g(etat.verrou_registre);
    auto it = std::find_if(etat.registre.begin(), etat.registre.end(),
                           [&](const FicheSession& f) { return f.session == session; });
    if (it == etat.registre.end()) return reponse_erreur_rpc(id, -32004, "session_inconnue");
    changer(*it);
    const std::string resultat = membres_profil(MembresJson().texte("session", session), *it).objet();
    // If the manifest cannot be written, the in-memory change already made by changer stays.
    if (!etat.ecrire_manifeste_verrouille().ok()) return reponse_erreur_rpc(id, -32004, "manifeste_non_ecrit");
    return reponse_resultat_rpc(id, resultat);
}

}  // namespace

std::string reponse_erreur_rpc(std::optional<std::uint64_t> id, int code, std::string_view message) {
    return MembresJson()
        .texte("jsonrpc", "2.0")
        .nombre_ou_nul("id", id)
        .brut("error", MembresJson().entier("code", code).texte("message", message).objet())
        .objet();
}

std::string reponse_resultat_rpc(std::optional<std::uint64_t> id, std::string_view resultat) {
    return MembresJson().texte("jsonrpc", "2.0").nombre_ou_nul("id", id).brut("result", resultat).objet();
}

MembresJson& membres_profil(MembresJson& m, const FicheSession& f) {
    return m.texte("profil", f.profil)
        .texte("libelle", f.libelle)
        .texte("nom", f.nom)
        .booleen("favori", f.favori)
        .texte("jeton", f.jeton);
}

// Lets a temporary MembresJson chain be passed in; the result is moved out of it.
MembresJson membres_profil(MembresJson&& m, const FicheSession& f) { return std::move(membres_profil(m, f)); }

std::string fragment_profil(const FicheSession& f) {
    MembresJson m;
    return membres_profil(m, f).membres().substr(1);
}

std::string decrire_sessions(const std::vector<FicheSession>& fiches) {
    std::string r = "[";
    for (std::size_t i = 0; i < fiches.size(); ++i) {
        const auto& f = fiches[i];
        // vivant is worked out from pid and start time at each call; it is not stored in the
        // fiche.
        const bool vivant = etat_processus(f.pid, f.start_time).genre == EtatProcessus::Vivant;
        if (i > 0) r += ",";
        r += membres_profil(MembresJson()
                                .texte("session", f.session)
                                .nombre("generation", f.generation)
                                .nombre("pid", f.pid)
                                .nombre("creation", f.start_time)
                                .booleen("vivant", vivant),
                            f)
                 .objet();
    }
    return r + "]";
}

std::optional<std::string> decrire_profil(const ContexteProfils& contexte, const ProfilShell& p) {
    // The "defaut" profile is never listed. Availability is tested with an empty token.
    if (p.id == "defaut") return std::nullopt;
    const bool disponible = commande_profil(contexte, p.id, "").has_value();
    return MembresJson().texte("profil", p.id).texte("libelle", p.libelle).booleen("disponible", disponible).objet();
}

namespace {

using Methode = std::string (*)(const std::shared_ptr<EtatGestionnaire>&, std::string_view ligne,
                                std::optional<std::uint64_t> id);

std::string sessions_lister(const std::shared_ptr<EtatGestionnaire>& etat, std::string_view,
                            std::optional<std::uint64_t> id) {
    return methode_sessions_lister(*etat, id);
}

std::string profils_lister(const std::shared_ptr<EtatGestionnaire>& etat, std::string_view,
                           std::optional<std::uint64_t> id) {
    return methode_profils_lister(*etat, id);
}

std::string session_nommer(const std::shared_ptr<EtatGestionnaire>& etat, std::string_view ligne,
                           std::optional<std::uint64_t> id) {
    auto session = extraire_texte_json(ligne, "session");
    if (!session) return reponse_erreur_rpc(id, -32602, "session_manquante");
    auto nom = normaliser_nom(extraire_texte_json(ligne, "nom").value_or(""));
    if (!nom) return reponse_erreur_rpc(id, -32602, "nom_invalide");
    return modifier_session(*etat, *session, id, [&](FicheSession& f) { f.nom = *nom; });
}

std::string session_favori(const std::shared_ptr<EtatGestionnaire>& etat, std::string_view ligne,
                           std::optional<std::uint64_t> id) {
    auto session = extraire_texte_json(ligne, "session");
    if (!session) return reponse_erreur_rpc(id, -32602, "session_manquante");
    const bool favori = membre_vrai_json(ligne, "favori");
    return modifier_session(*etat, *session, id, [&](FicheSession& f) { f.favori = favori; });
}

// The methods by name.
constexpr std::pair<std::string_view, Methode> kMethodes[] = {
    {"sessions.lister", sessions_lister}, {"profils.lister", profils_lister}, {"session.creer", methode_session_creer},
    {"session.nommer", session_nommer},   {"session.favori", session_favori},
};

}  // namespace

// id and method are read straight from the raw line. A missing or unknown method gets -32601, and
// the id is echoed as null when absent.
std::string traiter_requete(const std::shared_ptr<EtatGestionnaire>& etat, std::string_view ligne) {
    const auto id = extraire_nombre_json(ligne, "id");
    const auto methode = extraire_texte_json(ligne, "method");
    if (methode) {
        for (const auto& [nom, traiter] : kMethodes)
            if (*methode == nom) return traiter(etat, ligne, id);
    }
    return reponse_erreur_rpc(id, -32601, "methode_inconnue");
}

void servir_connexion_controle(std::shared_ptr<EtatGestionnaire> etat, Canal canal) {
    auto client = identifier_client(canal);
    // The caller must share the manager's SID and have at least high integrity when the manager is
    // elevated, and at least medium otherwise. A refused caller gets one error line and the
    // connection ends.
    const std::uint32_t minimum = calculer_elevation() ? INTEGRITE_HAUTE : INTEGRITE_MOYENNE;
    if (!client.ok() || client->sid_binaire != etat->identite.sid_binaire || client->integrite < minimum) {
        (void)ecrire_canal(canal, reponse_erreur_rpc(std::nullopt, -32003, "client_refuse") + "\n");
        return;
    }
    std::string tampon;
    char lu[4096];
    auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(DELAI_LIGNE_CONTROLE_MS);
    for (;;) {
        auto fin_ligne = tampon.find('\n');
        if (fin_ligne == std::string::npos) {
            // A buffer that has passed LIGNE_CONTROLE_MAX without a newline ends the connection
            // after an error line.
            if (tampon.size() > LIGNE_CONTROLE_MAX) {
                (void)ecrire_canal(canal, reponse_erreur_rpc(std::nullopt, -32600, "ligne_trop_longue") + "\n");
                return;
            }
            // The whole line must come within the deadline, not each byte:
            // a caller dripping one byte a second holds a slot no longer
            // than a silent one.
            auto reste =
                std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
            // The time left before the line's deadline becomes the read timeout. A deadline
            // already passed, or a timeout that cannot be set, closes the connection.
            if (reste.count() <= 0 || !delai_lecture_canal(canal, static_cast<unsigned>(reste.count())).ok()) return;
            auto n = lire_canal(canal, lu, sizeof lu);
            // A read of zero bytes means the peer closed.
            if (!n.ok() || *n == 0) return;
            tampon.append(lu, *n);
            continue;
        }
        // The line, newline included, goes through texte_utf8_valide before parsing. Further lines
        // already in the buffer are handled without another read.
        const std::string ligne = texte_utf8_valide(std::string_view(tampon).substr(0, fin_ligne + 1));
        tampon.erase(0, fin_ligne + 1);
        if (!ecrire_canal(canal, traiter_requete(etat, ligne) + "\n").ok()) return;
        // Each answered line starts a fresh deadline for the next one.
        limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(DELAI_LIGNE_CONTROLE_MS);
    }
}

void servir_controle(std::shared_ptr<EtatGestionnaire> etat) {
    // The name is held for the manager's whole life: when every serving
    // instance is gone at once (a burst that just ended), the socket stays
    // and callers already waiting are not cut off.
    std::shared_ptr<const void> garde;
    // signale limits logging to once per outage and is cleared as soon as an instance is created.
    bool signale = false;
    // The backoff doubles from 50 ms, through 100, 200 and so on up to 1600, then stays at 2000
    // ms.
    auto pause = 50ms;
    auto attendre = [&] {
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, 2000ms);
    };
    for (;;) {
        // The third argument is true only until garde is set, that is, for the first instance
        // created.
        auto instance = creer_canal_serveur(etat->nom_canal_controle, etat->identite.sid, garde == nullptr);
        if (!instance.ok()) {
            // Every instance busy is the normal cap on live connections: new
            // callers wait in the backlog until one ends. Anything else is
            // logged once per outage.
            if (instance.erreur().code != CODE_TUBE_OCCUPE && !signale) {
                etat->journaliser("controle_indisponible", MembresJson()
                                                               .nombre("code_win32", instance.erreur().code)
                                                               .texte("message", instance.erreur().texte)
                                                               .membres());
                signale = true;
            }
            attendre();
            continue;
        }
        signale = false;
        if (!garde) garde = garder_nom_canal(*instance);
        // A failed wait for a connection drops this instance, backs off and creates a new one.
        if (!attendre_connexion(*instance).ok()) {
            attendre();
            continue;
        }
        pause = 50ms;
        // The thread gets its own shared_ptr to the state and takes ownership of the instance. The
        // loop goes straight on to create the next instance for the following caller.
        std::thread(servir_connexion_controle, etat, std::move(*instance)).detach();
    }
}

}  // namespace qv
