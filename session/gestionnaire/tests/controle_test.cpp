// The control server over real sockets, served by a real manager state.
#include "session/gestionnaire/controle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "essais/attendre.h"
#include "essais/utilisateur_essai.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/gestionnaire/tests/etat_essai.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Each test gets a state in its own temporary folder, and programme_hote points at the built
// program so that session.creer can launch real hosts. The serving thread is detached and never
// joined, so the server may not be listening yet when this returns; Client retries its connection
// for that reason.
std::shared_ptr<EtatGestionnaire> demarrer_serveur(const std::string& instance) {
    auto etat = essais::etat_essai(instance);
    etat->programme_hote = QV_PROGRAMME;
    std::thread(servir_controle, etat).detach();
    return etat;
}

class Client {
public:
    // Retries every 20 ms for up to 15 seconds, because the detached server thread may not have
    // created its socket yet. On timeout the failure is recorded and canal_ stays empty.
    explicit Client(const std::string& nom) {
        auto limite = std::chrono::steady_clock::now() + 15s;
        for (;;) {
            auto c = ouvrir_canal(nom);
            if (c.ok()) {
                canal_.emplace(std::move(*c));
                return;
            }
            if (std::chrono::steady_clock::now() > limite) {
                ADD_FAILURE() << c.erreur().texte;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    // ASSERT_TRUE in a void member only returns from this function. The test itself goes on after
    // a failed write.
    void envoyer(std::string_view texte) { ASSERT_TRUE(ecrire_canal(*canal_, texte).ok()); }
    const Canal& canal() const { return *canal_; }
    // The next reply line, or none once the server closed the connection.
    std::optional<std::string> ligne() {
        // Bytes after the first line feed stay in tampon_ for the next call. For example, one read
        // of "A\nB\n" returns "A" now and "B" on the next call without reading again, which is how
        // two replies sent in one write are taken apart.
        for (;;) {
            auto p = tampon_.find('\n');
            if (p != std::string::npos) {
                auto l = tampon_.substr(0, p);
                tampon_.erase(0, p + 1);
                return l;
            }
            char lu[4096];
            auto n = lire_canal(*canal_, lu, sizeof lu);
            // A read error and a zero-byte read both mean the server closed the connection.
            if (!n.ok() || *n == 0) return std::nullopt;
            tampon_.append(lu, *n);
        }
    }
    // The line feed ends the request for the server. A closed connection becomes the text
    // "<fermé>", so that EXPECT_EQ prints a readable mismatch instead of failing on an empty
    // optional.
    std::string demander(std::string_view requete) {
        envoyer(std::string(requete) + "\n");
        return ligne().value_or("<fermé>");
    }

private:
    // Stays empty when no connection could be opened within the deadline.
    std::optional<Canal> canal_;
    std::string tampon_;
};

// Uses this test process's own pid and creation time, so the server finds a live process matching
// the record and reports the session as alive.
FicheSession fiche_vivante(std::string session, std::string libelle) {
    auto moi = heure_creation_processus();
    FicheSession f;
    f.session = std::move(session);
    f.pid = moi.pid;
    f.start_time = moi.creation;
    f.generation = 1;
    f.libelle = std::move(libelle);
    return f;
}

TEST(Controle, ProtocoleSurRepertoireVide) {
    auto etat = demarrer_serveur("protocole");
    Client c(etat->nom_canal_controle);
    const std::pair<std::string, std::string> cas[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"sessions.lister"})", R"({"jsonrpc":"2.0","id":1,"result":[]})"},
        {R"({"jsonrpc":"2.0","method":"sessions.lister"})", R"({"jsonrpc":"2.0","id":null,"result":[]})"},
        {R"({"jsonrpc":"2.0","id":"7","method":"sessions.lister"})", R"({"jsonrpc":"2.0","id":null,"result":[]})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"session.arreter"})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"methode_inconnue"}})"},
        {R"({"jsonrpc":"2.0","id":4})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"methode_inconnue"}})"},
        {R"({"jsonrpc":"2.0","id":5,"method":"profils.lister"})",
         R"({"jsonrpc":"2.0","id":5,"result":[{"profil":"powershell","libelle":"Bash","disponible":true},)"
         R"({"profil":"pwsh","libelle":"PowerShell 7","disponible":false},{"profil":"cmd","libelle":"sh","disponible":true}]})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"session.nommer","params":{"nom":"x"}})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"session_manquante"}})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"session.favori","params":{"session":"absente"}})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32004,"message":"session_inconnue"}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"session.creer","params":{"session":"bad name"}})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"nom_de_session_invalide"}})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"session.creer","params":{"profil":"zsh"}})",
         R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"profil_inconnu"}})"},
        {R"({"jsonrpc":"2.0","id":10,"method":"session.creer","params":{"profil":"pwsh"}})",
         R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"profil_inconnu"}})"},
    };
    // All requests go over one connection, so each error reply must leave it open for the next
    // case. The expected replies show that a missing id and a string id "7" are both answered with
    // id null.
    for (const auto& [requete, reponse] : cas) EXPECT_EQ(c.demander(requete), reponse) << requete;

    // Two requests in one write: two replies, in order.
    c.envoyer("{\"id\":20,\"method\":\"sessions.lister\"}\n{\"id\":21,\"method\":\"nope\"}\n");
    EXPECT_EQ(c.ligne(), R"({"jsonrpc":"2.0","id":20,"result":[]})");
    EXPECT_EQ(c.ligne(), R"({"jsonrpc":"2.0","id":21,"error":{"code":-32601,"message":"methode_inconnue"}})");
}

TEST(Controle, LongueurDeLigne) {
    auto etat = demarrer_serveur("longueur");
    {
        Client c(etat->nom_canal_controle);
        std::string ligne = R"({"id":1,"method":"sessions.lister","x":")";
        // The prefix, then LIGNE_CONTROLE_MAX minus the prefix size minus 2 letters, then the two
        // closing characters: the line is exactly the maximum, not counting its line feed.
        ligne += std::string(LIGNE_CONTROLE_MAX - ligne.size() - 2, 'a') + "\"}";
        ASSERT_EQ(ligne.size(), LIGNE_CONTROLE_MAX);
        EXPECT_EQ(c.demander(ligne), R"({"jsonrpc":"2.0","id":1,"result":[]})");
    }
    Client c(etat->nom_canal_controle);
    // No line feed is sent. The server rejects the line once it has more than LIGNE_CONTROLE_MAX
    // bytes, answers with id null, and then closes the connection, as the nullopt check below
    // shows.
    c.envoyer(std::string(LIGNE_CONTROLE_MAX + 1, 'a'));
    EXPECT_EQ(c.ligne(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"ligne_trop_longue"}})");
    EXPECT_EQ(c.ligne(), std::nullopt);
}

TEST(Controle, NommerEtFavori) {
    auto etat = demarrer_serveur("edition");
    {
        std::lock_guard g(etat->verrou_registre);
        // The registry is filled directly under its lock, before any client connects.
        etat->registre = {fiche_vivante("s1", "Terminal 1"), fiche_vivante("s2", "Terminal 2")};
    }
    Client c(etat->nom_canal_controle);
    const std::string fin_s1 = R"("libelle":"Terminal 1",)";
    // The reply shows the name with its surrounding spaces removed.
    EXPECT_EQ(
        c.demander(R"({"id":1,"method":"session.nommer","params":{"session":"s1","nom":"  Build  "}})"),
        R"({"jsonrpc":"2.0","id":1,"result":{"session":"s1","profil":"defaut","libelle":"Terminal 1","nom":"Build","favori":false,"jeton":""}})");
    // Each of these names is refused with nom_invalide: 81 letters, a raw tab, a tab written as a
    // JSON escape, and a non-ASCII sequence. Here session and nom sit at the top level of the
    // request rather than in params, and the reply shows the server still finds the session.
    for (const std::string& nom : {std::string(81, 'x'), std::string("a\tb"), std::string("a\\u0009b"),
                                   std::string("a\xc2\x85"
                                               "b")})
        EXPECT_EQ(c.demander(R"({"id":2,"method":"session.nommer","session":"s1","nom":")" + nom + "\"}"),
                  R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"nom_invalide"}})")
            << nom;
    // 80 characters that are not bytes: still a valid name.
    std::string long80;
    // Each é is two bytes in UTF-8, so this name is 160 bytes but 80 characters. That it is
    // accepted while 81 x's are refused shows the limit counts characters.
    for (int i = 0; i < 80; ++i) long80 += "é";
    EXPECT_NE(c.demander(R"({"id":3,"method":"session.nommer","session":"s2","nom":")" + long80 + "\"}")
                  .find("\"nom\":\"" + long80 + "\""),
              std::string::npos);

    EXPECT_NE(c.demander(R"({"id":4,"method":"session.favori","params":{"session":"s1","favori":true}})")
                  .find("\"favori\":true"),
              std::string::npos);
    // With a space after the colon, the reply shows favori false for s2.
    EXPECT_NE(c.demander(R"({"id":5,"method":"session.favori","params":{"session":"s2","favori": true}})")
                  .find("\"favori\":false"),
              std::string::npos);

    // Every change is in the manifest, and the listing shows both as alive.
    const auto manifeste = lire_manifeste(essais::lire_fichier(etat->dossier + "/manifest.json")).fiches;
    // The manifest keeps registry order, s1 then s2.
    ASSERT_EQ(manifeste.size(), 2u);
    EXPECT_EQ(manifeste[0].nom, "Build");
    EXPECT_TRUE(manifeste[0].favori);
    EXPECT_EQ(manifeste[1].nom, long80);
    const auto liste = c.demander(R"({"id":6,"method":"sessions.lister"})");
    // The listing carries this process's pid, because fiche_vivante used it.
    EXPECT_NE(liste.find(R"({"session":"s1","generation":1,"pid":)" + std::to_string(::getpid())), std::string::npos);
    EXPECT_EQ(std::regex_search(liste, std::regex("\"vivant\":true")), true);
    EXPECT_EQ(liste.find("\"vivant\":false"), std::string::npos);

    // A manifest that cannot be written: the change stays in memory, the
    // caller is told.
    ASSERT_EQ(::mkdir((etat->dossier + "/manifest.json.tmp").c_str(), 0700), 0);
    // A directory sits at manifest.json.tmp, so the manifest cannot be written. The caller gets
    // -32004 manifeste_non_ecrit, and the check below shows the registry in memory holds the new
    // name anyway.
    EXPECT_EQ(c.demander(R"({"id":7,"method":"session.nommer","session":"s2","nom":"x"})"),
              R"({"jsonrpc":"2.0","id":7,"error":{"code":-32004,"message":"manifeste_non_ecrit"}})");
    std::lock_guard g(etat->verrou_registre);
    EXPECT_EQ(etat->registre[1].nom, "x");
}

using qv::essais::attendre_que;

TEST(Controle, CreationDeSessions) {
    auto etat = demarrer_serveur("creation");
    {
        std::lock_guard g(etat->verrou_registre);
        // The labels taken here, sh 1, sh 3 and Bash 2, set up the numbering checks below: the
        // next cmd session must get "sh 2", and the next powershell session "Bash 1".
        etat->registre = {fiche_vivante("s1", "sh 1"), fiche_vivante("s3", "sh 3"), fiche_vivante("b2", "Bash 2")};
    }
    // The manifest cannot be written: creations still succeed.
    ASSERT_EQ(::mkdir((etat->dossier + "/manifest.json.tmp").c_str(), 0700), 0);
    Client c(etat->nom_canal_controle);
    // Session names carry this process's pid so that hosts from other test runs never hold the
    // same socket names.
    const std::string suffixe = "-" + std::to_string(::getpid());
    std::vector<pid_t> hotes;
    // Records the pid from every reply that has one, so that every launched host can be killed at
    // the end.
    auto creer = [&](const std::string& profil, const std::string& session) {
        auto r = c.demander(R"({"id":1,"method":"session.creer","params":{"profil":")" + profil + R"(","session":")" +
                            session + "\"}}");
        if (auto pid = extraire_nombre_json(r, "pid")) hotes.push_back(static_cast<pid_t>(*pid));
        return r;
    };

    // The smallest number the base label does not carry yet.
    const auto sh = creer("cmd", "sh" + suffixe);
    // The first creation gets generation 1. The cmd profile gets an empty jeton, while the
    // powershell profile below gets 32 hex digits.
    EXPECT_TRUE(std::regex_match(
        sh,
        std::regex(
            R"(\{"jsonrpc":"2.0","id":1,"result":\{"session":"sh-[0-9]+","generation":1,)"
            R"("pid":[0-9]+,"creation":[0-9]+,"profil":"cmd","libelle":"sh 2","nom":"","favori":false,"jeton":""\}\})")))
        << sh;
    const auto bash = creer("powershell", "bash" + suffixe);
    EXPECT_TRUE(std::regex_search(
        bash,
        std::regex(
            R"("generation":2,.*"profil":"powershell","libelle":"Bash 1","nom":"","favori":false,"jeton":"[0-9a-f]{32}")")))
        << bash;
    // Reusing a session name is refused with -32001 session_existante.
    EXPECT_EQ(creer("cmd", "sh" + suffixe),
              R"({"jsonrpc":"2.0","id":1,"error":{"code":-32001,"message":"session_existante"}})");

    // A name another process already serves: nothing is launched in its
    // place, and the host that found the name taken is not left behind.
    const std::string pris = "pris" + suffixe;
    // This process serves the host's socket name itself. The host that the server launches finds
    // the name taken and is reported by pid in the journal's "au lieu de" message.
    auto occupant = creer_canal_serveur(*nom_canal_hote(etat->identite.sid, pris), etat->identite.sid, true);
    ASSERT_TRUE(occupant.ok());
    EXPECT_EQ(creer("cmd", pris), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"hote_non_lance"}})");

    const auto journal = essais::lire_fichier(etat->dossier + "/gestionnaire.jsonl");
    EXPECT_TRUE(std::regex_search(
        journal,
        std::regex(
            R"("evenement":"hote_lance","session":"sh-[0-9]+","pid":[0-9]+,"creation":[0-9]+,"generation":1,"origine":"controle"\})")))
        << journal;
    std::size_t non_ecrits = 0;
    for (auto p = journal.find("\"evenement\":\"manifeste_non_ecrit\""); p != std::string::npos;
         p = journal.find("\"evenement\":\"manifeste_non_ecrit\"", p + 1))
        ++non_ecrits;
    // Two, one for each of the two creations that succeeded before this point (sh and bash), since
    // each tried to rewrite the blocked manifest.
    EXPECT_EQ(non_ecrits, 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        journal, m,
        std::regex(
            R"x("evenement":"hote_non_lance","session":"pris-[0-9]+","message":"nom_deja_pris : [^"]* au lieu de ([0-9]+)")x")))
        << journal;
    const pid_t refuse = static_cast<pid_t>(std::stol(m[1]));
    // The refused host must disappear: kill with signal 0 failing with ESRCH means the pid no
    // longer exists.
    EXPECT_TRUE(attendre_que([&] { return ::kill(refuse, 0) != 0 && errno == ESRCH; }));

    // Without parameters: the default profile under a name of its own. The
    // two refused creations used up generations 3 and 4.
    const auto defaut = c.demander(R"({"id":2,"method":"session.creer"})");
    EXPECT_TRUE(std::regex_match(
        defaut,
        std::regex(
            R"(\{"jsonrpc":"2.0","id":2,"result":\{"session":"t-5-[0-9a-f]{8}","generation":5,)"
            R"("pid":[0-9]+,"creation":[0-9]+,"profil":"defaut","libelle":"Terminal 1","nom":"","favori":false,"jeton":""\}\})")))
        << defaut;
    if (auto pid = extraire_nombre_json(defaut, "pid")) hotes.push_back(static_cast<pid_t>(*pid));
    {
        std::lock_guard g(etat->verrou_registre);
        // The three preset records, plus the sh, bash and default sessions.
        EXPECT_EQ(etat->registre.size(), 6u);
    }

    // Once the hosts are killed, the server drops their records and the registry goes back to the
    // three preset ones.
    for (pid_t p : hotes) ::kill(p, SIGKILL);
    EXPECT_TRUE(attendre_que([&] {
        std::lock_guard g(etat->verrou_registre);
        return etat->registre.size() == 3;
    }));
}

TEST(Controle, RafaleDeConnexionsPuisRequeteOrdinaire) {
    auto etat = demarrer_serveur("rafale");
    constexpr int N = 17;
    std::vector<std::unique_ptr<Client>> clients;
    // All 17 connections are opened before any request is sent, so they compete for serving slots
    // at the same time.
    for (int i = 0; i < N; ++i) clients.push_back(std::make_unique<Client>(etat->nom_canal_controle));
    std::atomic<int> servis{0};
    std::vector<std::thread> fils;
    for (int i = 0; i < N; ++i)
        fils.emplace_back([&, i] {
            if (clients[i]->demander(R"({"id":1,"method":"sessions.lister"})") ==
                R"({"jsonrpc":"2.0","id":1,"result":[]})")
                ++servis;
            // Closing each client as soon as it has its reply frees its slot for a caller still
            // waiting.
            clients[i].reset();
        });
    // Callers past the cap wait for a place; none is turned away.
    for (auto& f : fils) f.join();
    EXPECT_EQ(servis.load(), N);
    clients.clear();
    // A new connection after the burst is still served, so no slot was left taken.
    Client c(etat->nom_canal_controle);
    EXPECT_EQ(c.demander(R"({"id":2,"method":"sessions.lister"})"), R"({"jsonrpc":"2.0","id":2,"result":[]})");
}

// Callers that send nothing, or drip one byte now and then, take every
// serving slot: each has a deadline for its request line, so an ordinary
// request is answered soon after and never waits for them to close.
TEST(Controle, ConnexionsMuettesNeRetiennentPasLeCanal) {
    auto etat = demarrer_serveur("muettes");
    { Client c(etat->nom_canal_controle); }  // the server is up
    std::vector<std::unique_ptr<Client>> muettes;
    // INSTANCES_MAX connections that never send a full line take every serving slot.
    for (int i = 0; i < INSTANCES_MAX; ++i) muettes.push_back(std::make_unique<Client>(etat->nom_canal_controle));
    std::atomic<bool> fin{false};
    std::thread goutte([&] {
        // Half of them drip one byte every 300 ms, the others stay silent.
        while (!fin.load()) {
            for (int i = 0; i < INSTANCES_MAX; i += 2)
                if (!ecrire_canal(muettes[i]->canal(), "{").ok()) continue;
            std::this_thread::sleep_for(300ms);
        }
    });
    // Gives the silent connections time to take their slots before the timed request starts.
    std::this_thread::sleep_for(200ms);
    const auto debut = std::chrono::steady_clock::now();
    Client c(etat->nom_canal_controle);
    EXPECT_EQ(c.demander(R"({"id":3,"method":"sessions.lister"})"), R"({"jsonrpc":"2.0","id":3,"result":[]})");
    const auto duree = std::chrono::steady_clock::now() - debut;
    // The ordinary request has to wait at most about one request-line deadline for a slot to free
    // up, plus margin.
    EXPECT_LT(duree, std::chrono::milliseconds(DELAI_LIGNE_CONTROLE_MS) + 1500ms);
    // The silent ones were closed by the server.
    for (int i = 1; i < INSTANCES_MAX; i += 2) EXPECT_FALSE(muettes[i]->ligne().has_value());
    fin = true;
    goutte.join();
}

TEST(Controle, AutreUtilisateurRefuse) {
    auto u = essais::utilisateur_essai();
    if (!u) GTEST_SKIP() << "QV_UTILISATEUR_ESSAI absent ou pas root";
    auto etat = demarrer_serveur("autre");
    { Client c(etat->nom_canal_controle); }  // the server is up
    pid_t pid = ::fork();
    // In the child, exit code 0 means refused, either because the channel could not be opened or
    // because the reply has no "result". Exit code 1 means the other user was served, and 10 means
    // the user switch failed.
    if (pid == 0) {
        if (!essais::devenir(*u)) ::_exit(10);
        auto c = ouvrir_canal(etat->nom_canal_controle);
        if (!c.ok()) ::_exit(0);
        const std::string req = "{\"id\":1,\"method\":\"sessions.lister\"}\n";
        (void)ecrire_canal(*c, req);
        char lu[512];
        auto n = lire_canal(*c, lu, sizeof lu);
        std::string reponse = n.ok() ? std::string(lu, *n) : std::string();
        ::_exit(reponse.find("\"result\"") == std::string::npos ? 0 : 1);
    }
    int statut = 0;
    ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), 0);
}

}  // namespace
}  // namespace qv
