// The administrator's manager client: against a manager played by the test
// for the replies a real one never gives, and against the real console
// program started the way the window starts it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "admin/fenetre/gestionnaire_admin.h"
#include "admin/fenetre/liste_verrouillee.h"
#include "essais/attendre.h"
#include "essais/environnement_essai.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"

using namespace std::chrono_literals;
using namespace qv;
namespace fs = std::filesystem;

namespace {

// The administrator manager's control socket, answered by the test: one
// reply per request line, or silence when the reply is empty.
class GestionnaireScripte {
public:
    // Opens the first server instance of the control socket under the name built from the current
    // user's SID. On failure it records a test failure and returns before the serving thread
    // starts.
    explicit GestionnaireScripte(std::function<std::string(const std::string&)> repondre)
        : repondre_(std::move(repondre)) {
        auto sid = sid_utilisateur();
        auto nom = nom_canal_controle(sid->sid);
        auto s = creer_canal_serveur(*nom, sid->sid, true);
        if (!s.ok()) {
            ADD_FAILURE() << s.erreur().texte;
            return;
        }
        instance_.emplace(std::move(*s));
        // The thread starts only once `instance_` holds a listening instance, which `servir` uses
        // straight away.
        fil_ = std::thread([this] { servir(); });
    }
    // `fin_` is set first so the serving loop stops instead of opening another instance.
    // Cancelling the listening instance and every connection kept open by a silent reply unblocks
    // the serving thread and any client still waiting, which lets `join` return.
    ~GestionnaireScripte() {
        fin_ = true;
        annuler_canal(*instance_);
        for (auto& c : ouverts_) annuler_canal(*c);
        fil_.join();
    }
    // Returns a copy under the lock, since the serving thread appends to `lignes_` at the same
    // time.
    std::vector<std::string> lignes() {
        std::lock_guard g(verrou_);
        return lignes_;
    }

private:
    // Each turn waits for one client, reads its first request line and records it. It then answers
    // as `repondre_` decides and opens a fresh instance under the same name, with false as the
    // last argument, for the next client. One connection carries exactly one request.
    void servir() {
        while (!fin_) {
            if (!attendre_connexion(*instance_).ok()) return;
            std::string lu;
            char tampon[4096];
            // Chunks of up to 4096 bytes are joined until a newline arrives, so a request split
            // over several reads is rebuilt. An error or a zero-byte read ends the loop early with
            // whatever was read.
            while (lu.find('\n') == std::string::npos) {
                auto n = lire_canal(*instance_, tampon, sizeof tampon);
                if (!n.ok() || *n == 0) break;
                lu.append(tampon, *n);
            }
            // If no newline arrived, `find` gives npos and `substr` keeps the whole text read.
            const std::string ligne = lu.substr(0, lu.find('\n'));
            {
                std::lock_guard g(verrou_);
                lignes_.push_back(ligne);
            }
            const std::string reponse = repondre_(ligne);
            // The reply "FERMER" is a marker, not data: the connection is cut with nothing
            // written, so the client sees its reply stop short.
            if (reponse == "FERMER") {
                deconnecter_canal(*instance_);
            } else if (reponse.empty()) {
                // Silent: keep the client waiting until the test ends.
                auto garde = std::make_shared<Canal>(std::move(*instance_));
                ouverts_.push_back(garde);
            } else {
                (void)ecrire_canal(*instance_, reponse);
            }
            auto sid = sid_utilisateur();
            // A new instance is needed on every turn because the previous one was disconnected,
            // written to, or moved away into `ouverts_`.
            auto suivante = creer_canal_serveur(*nom_canal_controle(sid->sid), sid->sid, false);
            if (!suivante.ok()) return;
            instance_.emplace(std::move(*suivante));
        }
    }

    // Turns a request line into the reply text, "FERMER", or an empty string for silence.
    std::function<std::string(const std::string&)> repondre_;
    std::optional<Canal> instance_;
    // Connections left open on purpose by a silent reply, kept so the destructor can cancel them.
    std::vector<std::shared_ptr<Canal>> ouverts_;
    std::thread fil_;
    std::atomic<bool> fin_{false};
    std::mutex verrou_;
    std::vector<std::string> lignes_;
};

// Four entries: one with an empty session, one not alive, one with no title fields and one
// complete. The expectations below read how each is handled.
const std::string LISTE =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":["
    "{\"session\":\"a1\",\"generation\":1,\"pid\":10,\"creation\":5,\"vivant\":true,\"profil\":\"cmd\",\"libelle\":"
    "\"sh 1\",\"nom\":\"\",\"favori\":false,\"jeton\":\"j1\"},"
    "{\"session\":\"\",\"vivant\":true},"
    "{\"session\":\"a2\",\"generation\":2,\"pid\":11,\"creation\":6,\"vivant\":false,\"profil\":\"powershell\","
    "\"libelle\":\"Bash 1\",\"nom\":\"Build\",\"favori\":true,\"jeton\":\"j2\"},"
    "{\"session\":\"a3\",\"vivant\":true}]}\n";

// The entry with an empty session is dropped, leaving three. A non-empty `nom` wins over `libelle`
// ("Build" over "Bash 1"). An entry with neither falls back to "Terminal" and an empty token.
TEST(GestionnaireAdmin, LectureDesListes) {
    auto l = lire_liste_sessions(LISTE);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].titre, "sh 1");
    EXPECT_EQ(l[0].jeton, "j1");
    EXPECT_EQ(l[0].profil, "cmd");
    EXPECT_TRUE(l[0].vivant);
    EXPECT_EQ(l[1].titre, "Build");
    EXPECT_FALSE(l[1].vivant);
    EXPECT_EQ(l[2].titre, "Terminal");
    EXPECT_EQ(l[2].jeton, "");
    EXPECT_TRUE(lire_liste_sessions("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[]}").empty());
}

// Every reply path of the client in one place. An empty result object counts as unreadable. An
// error without a message is returned as its raw line without the newline. An error message is
// returned as its text. A cut connection and an oversized reply each get their own text.
TEST(GestionnaireAdmin, ReponsesDuGestionnaire) {
    GestionnaireScripte g([](const std::string& ligne) -> std::string {
        if (ligne.find("session.creer") != std::string::npos) {
            if (ligne.find("\"cmd\"") != std::string::npos) return "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n";
            return "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":-32002}}\n";
        }
        if (ligne.find("session.nommer") != std::string::npos) {
            if (ligne.find("\"nom\":\"ferme\"") != std::string::npos) return "FERMER";
            // 2 × 1024 × 1024 = 2,097,152 bytes with no newline, which the client rejects as
            // "réponse trop longue".
            if (ligne.find("\"nom\":\"long\"") != std::string::npos) return std::string(2 * 1024 * 1024, 'x');
            return "{\"jsonrpc\":\"2.0\",\"id\":4,\"error\":{\"code\":-32004,\"message\":\"session_inconnue\"}}\n";
        }
        return LISTE;
    });
    auto liste = demander_liste_sessions();
    ASSERT_TRUE(liste.ok()) << liste.erreur();
    EXPECT_EQ(liste->size(), 3u);
    auto creee = demander_creation_session("cmd");
    ASSERT_FALSE(creee.ok());
    EXPECT_EQ(creee.erreur(), "réponse du gestionnaire illisible");
    auto erreur = demander_creation_session("powershell");
    ASSERT_FALSE(erreur.ok());
    EXPECT_EQ(erreur.erreur(), "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":-32002}}");
    EXPECT_EQ(demander_creation_session("pwsh").erreur(), "profil refusé");
    auto nommage = demander_nommage_session("a1", "x");
    ASSERT_FALSE(nommage.ok());
    EXPECT_EQ(nommage.erreur(), "session_inconnue");
    EXPECT_EQ(demander_nommage_session("a1", "ferme").erreur(), "réponse interrompue");
    EXPECT_EQ(demander_nommage_session("a1", "long").erreur(), "réponse trop longue");
    // Six lines: the list, the two creations, and the three renames. "pwsh" is refused locally and
    // never reaches the socket.
    EXPECT_EQ(g.lignes().size(), 6u) << "pwsh is refused before any request";
}

// Surrounding spaces and the trailing bytes after "Build" are trimmed, as the first recorded line
// shows. A name at the 80-character limit passes, and a name of only spaces becomes an empty name.
// Names that are too long, or hold a quote, a backslash, a tab, the two-byte sequence or an
// invalid byte, are refused before any request. The same goes for the session id "___".
TEST(GestionnaireAdmin, NommageRogneEtRefuse) {
    GestionnaireScripte g(
        [](const std::string&) { return std::string("{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":true}\n"); });
    ASSERT_TRUE(demander_nommage_session("a1", "  Build\xc2\xa0 ").ok());
    const std::string accents = std::string(79, 'e') + "\xc3\xa9";  // 80 characters
    ASSERT_TRUE(demander_nommage_session("a1", accents).ok());
    ASSERT_TRUE(demander_nommage_session("a1", "   ").ok());
    for (const std::string& refuse :
         {std::string(81, 'x'), std::string("a\"b"), std::string("a\\b"), std::string("a\tb"),
          std::string("a\xc2\x85"
                      "b"),
          std::string("\xff")}) {
        auto r = demander_nommage_session("a1", refuse);
        ASSERT_FALSE(r.ok()) << refuse;
        EXPECT_EQ(r.erreur(), TEXTE_NOM_REFUSE);
    }
    EXPECT_EQ(demander_nommage_session(std::string(3, '_'), "x").erreur(), TEXTE_NOM_REFUSE);
    // Only the three accepted renames reach the manager, so refusals send nothing.
    auto lignes = g.lignes();
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_EQ(lignes[0],
              "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"session.nommer\",\"params\":{\"session\":\"a1\",\"nom\":"
              "\"Build\"}}");
    EXPECT_NE(lignes[1].find(accents), std::string::npos);
    EXPECT_NE(lignes[2].find("\"nom\":\"\""), std::string::npos);
}

// Each request opens its own connection, and the scripted manager keeps every one open without
// replying. Both calls therefore end on the client's own time limit, checked here to lie between
// 4.9 and 6.5 seconds.
TEST(GestionnaireAdmin, GestionnaireMuetLimiteACinqSecondes) {
    GestionnaireScripte g([](const std::string&) { return std::string(); });
    const auto debut = std::chrono::steady_clock::now();
    auto liste = demander_liste_sessions();
    const auto duree = std::chrono::steady_clock::now() - debut;
    ASSERT_FALSE(liste.ok());
    EXPECT_EQ(liste.erreur(), TEXTE_GESTIONNAIRE_MUET);
    EXPECT_GE(duree, 4900ms);
    EXPECT_LT(duree, 6500ms);
    auto nommage = demander_nommage_session("a1", "x");
    ASSERT_FALSE(nommage.ok());
    EXPECT_EQ(nommage.erreur(), TEXTE_GESTIONNAIRE_MUET);
}

// The creation error comes from the reply's message field. Sessions from the list still come back,
// but only the two alive entries (a1 and a3): a2 is not alive and the empty session is dropped.
// `dans_grille` and the target tab are passed through unchanged.
TEST(GestionnaireAdmin, CreationRateeGardeLesSessionsVivantes) {
    GestionnaireScripte g([](const std::string& ligne) -> std::string {
        if (ligne.find("session.creer") != std::string::npos)
            return "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":-32002,\"message\":\"hote_non_lance\"}}\n";
        return LISTE;
    });
    ConfigDemarrage config;
    auto r = travail_gestionnaire(config, true, std::string("cmd"), 1, 42);
    ASSERT_TRUE(r.erreur);
    EXPECT_EQ(*r.erreur, "hote_non_lance");
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_EQ(r.sessions[0].session, "a1");
    EXPECT_EQ(r.sessions[1].session, "a3");
    EXPECT_EQ(r.dans_grille, 1);
    EXPECT_EQ(r.onglet_cible, 42);
    EXPECT_TRUE(r.liste_demandee);
}

// Reads the whole file in binary, so the NUL separators of /proc files are kept.
std::string lire_fichier(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The processes whose command line holds these words.
std::vector<pid_t> processus_avec(const std::vector<std::string>& mots) {
    // Every word must equal a whole argument, not a substring of one. For the cmdline "a\0b\0",
    // `p` goes 0 → 2 → 4, giving the arguments "a" and "b".
    std::vector<pid_t> trouves;
    for (auto& e : fs::directory_iterator("/proc")) {
        const std::string nom = e.path().filename();
        // Keeps only numeric entries, which are process ids, and skips names such as "self".
        if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string ligne = lire_fichier(e.path() / "cmdline");
        std::vector<std::string> args;
        for (size_t p = 0; p < ligne.size();) {
            size_t f = ligne.find('\0', p);
            args.push_back(ligne.substr(p, f - p));
            // When no NUL follows, the last piece runs to the end of the text and the loop stops.
            p = f == std::string::npos ? ligne.size() : f + 1;
        }
        bool tous = true;
        for (auto& m : mots) tous = tous && std::find(args.begin(), args.end(), m) != args.end();
        // An empty command line yields no arguments and is never matched, even when `mots` is
        // empty.
        if (tous && !args.empty()) trouves.push_back(std::stoi(nom));
    }
    return trouves;
}

TEST(GestionnaireAdminReel, ProgrammeIntrouvable) {
    ConfigDemarrage config;
    config.executable_service = "/var/lib/absent/quor-session-poc-0000";
    config.dossier_donnees = "/var/lib/absent/donnees";
    auto r = demarrer_gestionnaire_admin(config);
    ASSERT_FALSE(r.ok());
    // Only the fixed prefix of the start-up error text is checked, not what follows it.
    EXPECT_EQ(r.erreur().rfind("démarrage du gestionnaire : CreateProcessW : ", 0), 0u) << r.erreur();
}

// Root's socket folder found open to others: the window is told which
// folder and why at once, and no manager is started to fail there.
TEST(GestionnaireAdminReel, DossierDesSocketsRefuseEstMontre) {
    ConfigDemarrage config;
    config.executable_service = QV_PROGRAMME;
    config.dossier_donnees = "/var/lib/QuorvaneAdmin-S-1-22-1-0/refus";
    // Mode 0755 opens the folder to others. It is put back to 0700 before any assertion on the
    // result, so a failing check cannot leave the folder open.
    ASSERT_EQ(::chmod("/run/quorvane-0", 0755), 0);
    auto r = demarrer_gestionnaire_admin(config);
    ASSERT_EQ(::chmod("/run/quorvane-0", 0700), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.erreur().find("dossier des sockets /run/quorvane-0 refusé : il est ouvert à d'autres (mode 0755)"),
              std::string::npos)
        << r.erreur();
    // No manager process runs for this data folder, so the refusal happened before any launch.
    EXPECT_TRUE(processus_avec({"gestionnaire", "--dossier", config.dossier_donnees.string()}).empty());
}

// A manager that accepts and never answers holds the control name: the
// start-up gives up with the failure text the window shows, in about one
// probe's limit, and starts no second manager that could never take the
// name over.
TEST(GestionnaireAdminReel, GestionnaireMuetBorneLeDemarrage) {
    // This scripted manager holds the control name and never answers, so the real start-up can
    // only time out.
    GestionnaireScripte muet([](const std::string&) { return std::string(); });
    const fs::path dossier = essais::dossier_temporaire_essai("admin-muet");
    const auto config = std::make_shared<ConfigDemarrage>();
    config->executable_service = QV_PROGRAMME;
    config->dossier_donnees = dossier / "donnees";
    fs::create_directories(config->dossier_donnees);

    // Shared: a worker that outlives a failed wait still has it.
    auto reveils = std::make_shared<std::atomic<int>>(0);
    auto recus = std::make_shared<ListeVerrouillee<ResultatGestionnaire>>();
    lancer_requete_gestionnaire(
        [reveils, recus](ResultatGestionnaire r) {
            recus->ajouter(std::move(r));
            ++*reveils;
        },
        config, true, std::nullopt, 0, 0);
    // Many times a calm run's five seconds, far below the old 250.
    essais::attendre_que([&] { return *reveils != 0; }, 60s);
    auto resultats = recus->prendre_tout();
    // Exactly one result: the start-up reported once, within the 60-second wait.
    ASSERT_EQ(resultats.size(), 1u) << "start-up still waiting after 60 s";
    ASSERT_TRUE(resultats[0].erreur);
    EXPECT_EQ(*resultats[0].erreur, TEXTE_GESTIONNAIRE_MUET);
    EXPECT_TRUE(resultats[0].sessions.empty());
    // No manager was started with this data folder while the control name was held.
    EXPECT_TRUE(processus_avec({"gestionnaire", "--dossier", config->dossier_donnees.string()}).empty());
    std::error_code e;
    fs::remove_all(dossier, e);
}

TEST(GestionnaireAdminReel, DemarreUnGestionnaireListeEtCree) {
    ASSERT_EQ(chdir("/usr/bin"), 0);
    // Owner-only permissions on both folders, set before the first start-up.
    const fs::path donnees = "/var/lib/QuorvaneAdmin-S-1-22-1-0/donnees";
    fs::create_directories(donnees);
    fs::permissions("/var/lib/QuorvaneAdmin-S-1-22-1-0", fs::perms::owner_all);
    fs::permissions(donnees, fs::perms::owner_all);
    auto config = std::make_shared<ConfigDemarrage>();
    config->executable_service = QV_PROGRAMME;
    config->dossier_donnees = donnees;
    config->dossier_systeme = "/usr/bin";

    // The first call starts a manager and creates one "cmd" session, the only one listed.
    auto premier = travail_gestionnaire(*config, true, std::string("cmd"), 0, 0);
    ASSERT_FALSE(premier.erreur) << *premier.erreur;
    ASSERT_EQ(premier.sessions.size(), 1u);
    EXPECT_EQ(premier.sessions[0].profil, "cmd");

    auto gestionnaires = processus_avec({"gestionnaire", "--dossier", donnees.string()});
    ASSERT_EQ(gestionnaires.size(), 1u);
    const fs::path proc = "/proc/" + std::to_string(gestionnaires[0]);
    // The running manager is checked for its executable, its working folder and its environment,
    // as the start-up set them.
    EXPECT_EQ(fs::read_symlink(proc / "exe"), fs::path(QV_PROGRAMME));
    EXPECT_EQ(fs::read_symlink(proc / "cwd"), fs::path("/usr/bin"));
    const std::string env = lire_fichier(proc / "environ");
    // The 19-byte pattern has a NUL on each side, so `QV_MODELE=complet` must be a whole entry of
    // `environ`, not a part of one.
    EXPECT_NE(env.find(std::string("\0QV_MODELE=complet\0", 19)), std::string::npos);

    // Through the worker: the live sessions, then the created one; still one manager.
    std::atomic<int> reveils{0};
    ListeVerrouillee<ResultatGestionnaire> recus;
    // This time the request runs through the worker, with the callback reporting back. It is
    // polled every 10 ms for up to 20 s.
    lancer_requete_gestionnaire(
        [&](ResultatGestionnaire r) {
            recus.ajouter(std::move(r));
            ++reveils;
        },
        config, true, std::string("powershell"), 1, 9);
    essais::attendre_que([&] { return reveils != 0; }, 20s, 10ms);
    auto resultats = recus.prendre_tout();
    ASSERT_EQ(resultats.size(), 1u);
    const auto& r = resultats[0];
    ASSERT_FALSE(r.erreur) << *r.erreur;
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_EQ(r.sessions[0].session, premier.sessions[0].session);
    EXPECT_EQ(r.sessions[1].profil, "powershell");
    // The new session's token is 32 characters long.
    EXPECT_EQ(r.sessions[1].jeton.size(), 32u);
    EXPECT_EQ(r.dans_grille, 1);
    EXPECT_EQ(r.onglet_cible, 9);
    // Still one manager: the second request reused the running one instead of starting another.
    EXPECT_EQ(processus_avec({"gestionnaire", "--dossier", donnees.string()}).size(), 1u);

    // A rename reaches the manager, trimmed.
    ASSERT_TRUE(demander_nommage_session(r.sessions[1].session, "  Compilation  ").ok());
    auto liste = demander_liste_sessions();
    ASSERT_TRUE(liste.ok());
    bool vu = false;
    // The new name shows up trimmed in a fresh list from the manager.
    for (auto& s : *liste) vu = vu || (s.session == r.sessions[1].session && s.titre == "Compilation");
    EXPECT_TRUE(vu);
}

}  // namespace
