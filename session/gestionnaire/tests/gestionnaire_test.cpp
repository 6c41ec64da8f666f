// The manager as a real program, with real hosts, killed and started again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

#include "essais/attendre.h"
#include "essais/outil_absent.h"
#include "essais/run_prive.h"
#include "plateforme/identite.h"
#include "plateforme/processus.h"
#include "session/canal/canal.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"
#include "session/gestionnaire/demarrage_gestionnaire.h"
#include "session/gestionnaire/manifeste.h"
#include "session/gestionnaire/tests/etat_essai.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

using qv::essais::attendre_que;

using essais::dossier_temporaire;

// The program, started as our child with stderr kept in a file.
struct Programme {
    // -1 means there is no child left to kill or reap.
    pid_t pid = -1;
    std::string erreurs;  // path of its standard error
    // A normal exit gives its code, and a death by signal gives 128 plus the signal, so SIGKILL
    // gives 137. pid is reset so the destructor does not signal a reaped pid.
    int attendre_code() {
        int statut = 0;
        ::waitpid(pid, &statut, 0);
        pid = -1;
        return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
    }
    // A child still running when a test ends, including on a failed assertion, is killed and
    // reaped so no manager outlives the test.
    ~Programme() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// args is taken by value so that data() gives the writable char pointers execv needs. The
// program's path becomes argv[0].
std::unique_ptr<Programme> lancer(std::vector<std::string> args) {
    auto p = std::make_unique<Programme>();
    p->erreurs = dossier_temporaire() + "/stderr";
    args.insert(args.begin(), QV_PROGRAMME);
    p->pid = ::fork();
    if (p->pid == 0) {
        // The child sends its standard error to the file. Exit code 127 reports an execv that
        // failed.
        int fd = ::open(p->erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return p;
}

// The pid suffix keeps control names apart between concurrent test runs.
std::string instance_unique(const char* base) { return std::string(base) + std::to_string(::getpid()); }

std::string sid() { return identite_processus_courant().sid; }

// One control request on a connection of its own.
std::string requete(const std::string& instance, const std::string& ligne) {
    auto nom = *nom_canal_controle(sid(), instance);
    std::optional<Canal> c;
    // Retries until the server accepts a connection. If it never does, the caller gets "<pas de
    // serveur>" rather than a failure.
    attendre_que([&] {
        auto r = ouvrir_canal(nom);
        if (r.ok()) c.emplace(std::move(*r));
        return c.has_value();
    });
    if (!c) return "<pas de serveur>";
    if (!ecrire_canal(*c, ligne + "\n").ok()) return "<écriture>";
    std::string recu;
    char lu[4096];
    // Reads until the first line feed and returns only the first line. A closed connection returns
    // whatever partial text arrived.
    while (recu.find('\n') == std::string::npos) {
        auto n = lire_canal(*c, lu, sizeof lu);
        if (!n.ok() || *n == 0) break;
        recu.append(lu, *n);
    }
    return recu.substr(0, recu.find('\n'));
}

// A writer on a host: hello, attach asking for the lease, then input. It
// reads on a thread of its own so that the host never waits for it.
class Ecrivain {
public:
    explicit Ecrivain(const std::string& session) {
        auto c = ouvrir_canal(*nom_canal_hote(sid(), session));
        if (!c.ok()) {
            ADD_FAILURE() << c.erreur().texte;
            return;
        }
        canal_ = std::make_shared<Canal>(std::move(*c));
        (void)ecrire_trame(*canal_, EtiquetteTrame::HELLO,
                           R"({"protocol_min":1,"protocol_max":1,"client_kind":"ui","client_version":"essai"})");
        (void)ecrire_trame(*canal_, EtiquetteTrame::ATTACH,
                           "{\"session\":\"" + session + "\",\"last_seq\":0,\"mode\":\"writer_request\"}");
        // The reader thread holds its own shared pointer to the channel and discards every frame,
        // so the host never blocks on a full channel. It stops on a read error or at end of
        // stream.
        lecteur_ = std::thread([c = canal_] {
            for (;;) {
                auto t = lire_trame(*c);
                if (!t.ok() || !t->has_value()) return;
            }
        });
    }
    void saisir(std::string_view texte) { (void)ecrire_trame(*canal_, EtiquetteTrame::INPUT, texte); }
    // The channel is cancelled before the join, so that the blocked read in the reader thread
    // returns. Joining first would wait forever.
    ~Ecrivain() {
        if (canal_) annuler_canal(*canal_);
        if (lecteur_.joinable()) lecteur_.join();
    }

private:
    std::shared_ptr<Canal> canal_;
    std::thread lecteur_;
};

std::vector<FicheSession> manifeste(const std::string& dossier) {
    return lire_manifeste(essais::lire_fichier(dossier + "/manifest.json")).fiches;
}

// Each search starts one byte past the previous match, so overlapping matches are counted too.
std::size_t compter(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
    return n;
}

TEST(Gestionnaire, DerniersNumerosStockes) {
    // For ("a", 3), 12 is kept over the later 9, so a smaller number does not replace a stored
    // one. A CRLF ending is accepted, and the line without evt_seq and the non-JSON line add no
    // entry, which leaves 2 keys.
    const auto d = derniers_evt_seq(
        "{\"session\":\"a\",\"evt_seq\":12,\"generation_hote\":3}\n"
        "{\"session\":\"a\",\"evt_seq\":9,\"generation_hote\":3}\r\n"
        "{\"session\":\"a\",\"evt_seq\":40,\"generation_hote\":4}\n"
        "{\"session\":\"b\",\"generation_hote\":3}\n"
        "pas du json\n");
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d.at({"a", 3}), 12u);
    EXPECT_EQ(d.at({"a", 4}), 40u);
}

TEST(Gestionnaire, ErreursDeDemarrage) {
    // A folder that cannot be created gives exit code 2 and a message starting with the folder's
    // path.
    auto p = lancer({"gestionnaire", "--dossier", "/proc/self/interdit/x", "--duree-ms", "10"});
    EXPECT_EQ(p->attendre_code(), 2);
    EXPECT_EQ(essais::lire_fichier(p->erreurs).rfind("dossier /proc/self/interdit/x : ", 0), 0u);

    const auto d = dossier_temporaire();
    const auto instance = instance_unique("deux");
    auto premier = lancer({"gestionnaire", "--dossier", d, "--test-controle", instance});
    ASSERT_TRUE(attendre_que([&] {
        return requete(instance, R"({"id":1,"method":"sessions.lister"})").find("result") != std::string::npos;
    }));
    const auto manifeste_avant = essais::lire_fichier(d + "/manifest.json");
    // A second manager on the same folder gives exit code 4 and leaves the first one's manifest
    // untouched.
    auto second = lancer({"gestionnaire", "--dossier", d, "--test-controle", instance_unique("autre")});
    EXPECT_EQ(second->attendre_code(), 4);
    EXPECT_EQ(essais::lire_fichier(second->erreurs), "un gestionnaire est déjà actif sur " + d + "\n");
    EXPECT_EQ(essais::lire_fichier(d + "/manifest.json"), manifeste_avant);

    // An instance name containing an underscore is refused at startup with exit code 2.
    auto mauvais = lancer({"gestionnaire", "--dossier", dossier_temporaire(), "--test-controle", "a_b"});
    EXPECT_EQ(mauvais->attendre_code(), 2);
}

// The control socket and its lock file go with the manager, however it
// ends. Root's socket folder is the test's own here (a /run of its own), so
// whatever is left in it is this test's.
TEST(Gestionnaire, CanalDeControleRetireALaFin) {
    // Requires root, because the socket folder checked below must belong to this test alone.
    if (::geteuid() != 0) QV_OUTIL_ABSENT("root (un /run à soi pour le dossier des sockets)");
    ASSERT_TRUE(essais::run_prive());
    const std::pair<const char*, int> fins[] = {
        {"--duree-ms", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& [fin, signal] : fins) {
        SCOPED_TRACE(fin);
        const auto d = dossier_temporaire();
        const auto instance = instance_unique("fin") + "-" + std::to_string(signal);
        std::vector<std::string> args = {"gestionnaire", "--dossier", d, "--test-controle", instance};
        if (signal == 0) {
            // With --duree-ms the manager ends by itself with code 0 and logs its arret event.
            args.insert(args.end(), {"--duree-ms", "1000"});
            EXPECT_EQ(lancer(args)->attendre_code(), 0);
            EXPECT_NE(essais::lire_fichier(d + "/gestionnaire.jsonl").find("\"evenement\":\"arret\""),
                      std::string::npos);
        } else {
            auto p = lancer(args);
            ASSERT_TRUE(attendre_que([&] {
                return requete(instance, R"({"id":1,"method":"sessions.lister"})").find("result") != std::string::npos;
            }));
            ::kill(p->pid, signal);
            // The exit status reports death by the same signal that was sent.
            EXPECT_EQ(p->attendre_code(), 128 + signal);
        }
        std::vector<std::string> restes;
        std::error_code absent;
        // The error-code overload turns a missing socket folder into an empty listing instead of
        // an exception.
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(DOSSIER_SOCKETS_ROOT), absent))
            restes.push_back(e.path().filename());
        EXPECT_EQ(restes, std::vector<std::string>{});
    }
}

TEST(Gestionnaire, ManifesteIllisibleMisDeCote) {
    const auto d = dossier_temporaire();
    // Making manifest.json a directory with a file inside makes it unreadable as a manifest.
    ASSERT_EQ(::mkdir((d + "/manifest.json").c_str(), 0700), 0);
    std::ofstream(d + "/manifest.json/contenu") << "x";
    auto p =
        lancer({"gestionnaire", "--dossier", d, "--duree-ms", "300", "--test-controle", instance_unique("illisible")});
    EXPECT_EQ(p->attendre_code(), 0);
    // The unreadable manifest is moved aside with its contents, and a fresh empty manifest is
    // written, so the directory count is 0.
    EXPECT_EQ(essais::lire_fichier(d + "/manifest.json.illisible/contenu"), "x");
    EXPECT_EQ(essais::lire_fichier(d + "/manifest.json"), "{\"format\":1,\"hotes\":[\n\n]}\n");
    const auto journal = essais::lire_fichier(d + "/gestionnaire.jsonl");
    EXPECT_NE(journal.find("\"evenement\":\"manifeste_illisible\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"evenement\":\"annuaire\",\"hotes\":0,"), std::string::npos);
}

TEST(Gestionnaire, SecondGestionnaireSurLeMemeCanalDeControle) {
    const auto instance = instance_unique("partage");
    auto premier = lancer({"gestionnaire", "--dossier", dossier_temporaire(), "--test-controle", instance});
    ASSERT_TRUE(attendre_que([&] {
        return requete(instance, R"({"id":1,"method":"sessions.lister"})") == R"({"jsonrpc":"2.0","id":1,"result":[]})";
    }));

    // Another folder, the same control name: the manager serves its hosts
    // without a control socket, says so once, and takes the name over as
    // soon as it is free.
    const auto d = dossier_temporaire();
    const std::string session = "deux-" + std::to_string(::getpid());
    // The second manager uses a different folder but the same control instance name.
    auto second = lancer(
        {"gestionnaire", "--dossier", d, "--test-controle", instance, "--lancer", session, "--commande", "/bin/sh"});
    ASSERT_TRUE(attendre_que([&] {
        return essais::lire_fichier(d + "/gestionnaire.jsonl")
                   .find("\"evenement\":\"controle_indisponible\",\"code_win32\":5,\"message\":\"") !=
               std::string::npos;
    })) << essais::lire_fichier(d + "/gestionnaire.jsonl");
    // Even without a control socket, the launched session is recorded in the second manager's
    // manifest.
    EXPECT_EQ(manifeste(d).size(), 1u);
    ::kill(premier->pid, SIGKILL);
    premier->attendre_code();
    EXPECT_TRUE(attendre_que([&] {
        return requete(instance, R"({"id":2,"method":"sessions.lister"})").find("\"session\":\"" + session + "\"") !=
               std::string::npos;
    }));
    // The manager retried the name until it was free, yet logged the unavailability only once.
    EXPECT_EQ(compter(essais::lire_fichier(d + "/gestionnaire.jsonl"), "controle_indisponible"), 1u);
    for (const auto& f : manifeste(d)) ::kill(static_cast<pid_t>(f.pid), SIGKILL);
}

TEST(Gestionnaire, RedecouverteDesEnregistrements) {
    const auto d = dossier_temporaire();
    // A reaped child (gone), a live one under another creation time (its pid
    // reused), and a live one that never answers.
    pid_t mort = ::fork();
    // A child that exits and is reaped at once leaves a pid that no longer exists.
    if (mort == 0) ::_exit(0);
    ::waitpid(mort, nullptr, 0);
    pid_t vivant = ::fork();
    if (vivant == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_TRUE(attendre_que([&] { return creation_processus(vivant).ok(); }));
    const auto creation = *creation_processus(vivant);
    auto fiche = [](std::string s, pid_t pid, std::uint64_t creation, std::uint64_t gen) {
        FicheSession f;
        f.session = std::move(s);
        f.pid = static_cast<std::uint32_t>(pid);
        f.start_time = creation;
        f.generation = gen;
        f.libelle = f.session;
        return f;
    };
    // mort has a dead pid. reutilise has a live pid with a creation time one off, so the pid
    // counts as reused. muet matches the live child exactly, but the child never answers as a
    // host. mauvais_nom has an underscore in its name, which is refused as in ErreursDeDemarrage.
    std::string texte =
        texte_manifeste(sid(), {fiche("mort", mort, 5, 3), fiche("reutilise", vivant, creation + 1, 7),
                                fiche("muet", vivant, creation, 2), fiche("mauvais_nom", vivant, creation, 1)});
    ::mkdir(d.c_str(), 0700);
    std::ofstream(d + "/manifest.json") << texte;
    // The last stored event number for (muet, generation 2) is 12.
    std::ofstream(d + "/evenements.jsonl") << "{\"session\":\"muet\",\"evt_seq\":12,\"generation_hote\":2}\n";

    const auto instance = instance_unique("redec");
    // A four-second run leaves time for the silent host's rediscovery to time out.
    auto p = lancer({"gestionnaire", "--dossier", d, "--duree-ms", "4000", "--test-controle", instance});
    // The silent host does not hold back the control socket.
    EXPECT_NE(requete(instance, R"({"id":1,"method":"sessions.lister"})").find("\"session\":\"muet\""),
              std::string::npos);
    EXPECT_EQ(p->attendre_code(), 0);
    ::kill(vivant, SIGKILL);
    ::waitpid(vivant, nullptr, 0);

    const auto journal = essais::lire_fichier(d + "/gestionnaire.jsonl");
    EXPECT_NE(journal.find("\"evenement\":\"hote_perdu\",\"session\":\"mort\",\"pid\":" + std::to_string(mort) +
                           ",\"creation\":5,\"generation\":3,\"cause\":\"processus_termine\",\"phase\":"
                           "\"redecouverte\",\"detail\":\"Disparu\"}"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("\"session\":\"reutilise\""), std::string::npos);
    EXPECT_NE(journal.find("\"cause\":\"processus_termine\",\"phase\":\"redecouverte\",\"detail\":\"pid_reutilise\""),
              std::string::npos);
    EXPECT_NE(journal.find("\"evenement\":\"hote_sans_reponse\",\"session\":\"muet\""), std::string::npos);
    EXPECT_NE(journal.find("\"evenement\":\"entree_manifeste_refusee\",\"session\":\"mauvais_nom\""),
              std::string::npos);
    // Only muet remains in the directory, and it is the only record left in the manifest.
    EXPECT_NE(journal.find("\"evenement\":\"annuaire\",\"hotes\":1,"), std::string::npos);
    EXPECT_NE(journal.find("\"evenement\":\"arret\"}"), std::string::npos);
    const auto restes = manifeste(d);
    ASSERT_EQ(restes.size(), 1u);
    EXPECT_EQ(restes[0].session, "muet");
}

TEST(Gestionnaire, RelanceApresSigkillEtFinsDesHotes) {
    const auto d = dossier_temporaire();
    const auto instance = instance_unique("relance");
    std::map<std::string, pid_t> hotes;
    // Hosts outlive a killed manager, so both the manifest's pids and the ones recorded earlier
    // are killed at the end.
    auto nettoyer = [&] {
        for (const auto& f : manifeste(d)) ::kill(static_cast<pid_t>(f.pid), SIGKILL);
        for (auto& [s, pid] : hotes) ::kill(pid, SIGKILL);
    };

    // A name given twice is launched once; an empty one is refused.
    auto m1 = lancer(
        {"gestionnaire", "--dossier", d, "--lancer", "a,b,a,", "--commande", "/bin/sh", "--test-controle", instance});
    ASSERT_TRUE(attendre_que(
        [&] { return essais::lire_fichier(d + "/gestionnaire.jsonl").find("annuaire") != std::string::npos; }));
    const auto journal1 = essais::lire_fichier(d + "/gestionnaire.jsonl");
    EXPECT_EQ(manifeste(d).size(), 2u);
    EXPECT_EQ(compter(journal1, "\"evenement\":\"hote_lance\""), 2u) << journal1;
    EXPECT_NE(journal1.find("\"evenement\":\"hote_non_lance\",\"session\":\"\",\"message\":\"nom de session invalide"),
              std::string::npos)
        << journal1;
    for (const auto& f : manifeste(d)) hotes[f.session] = static_cast<pid_t>(f.pid);
    {
        // The writer's scope grants the lease. Leaving the scope closes the channel, and the host
        // then frees the lease.
        Ecrivain e("a");
        ASSERT_TRUE(attendre_que(
            [&] { return essais::lire_fichier(d + "/evenements.jsonl").find("bail_accorde") != std::string::npos; }));
    }
    ASSERT_TRUE(attendre_que(
        [&] { return essais::lire_fichier(d + "/evenements.jsonl").find("bail_libere") != std::string::npos; }));

    ::kill(m1->pid, SIGKILL);
    EXPECT_EQ(m1->attendre_code(), 128 + SIGKILL);

    auto m2 = lancer(
        {"gestionnaire", "--dossier", d, "--lancer", "a,c", "--commande", "/bin/sh", "--test-controle", instance});
    ASSERT_TRUE(attendre_que([&] { return manifeste(d).size() == 3; }))
        << essais::lire_fichier(d + "/gestionnaire.jsonl");
    const auto journal = essais::lire_fichier(d + "/gestionnaire.jsonl");
    EXPECT_EQ(compter(journal, "\"evenement\":\"hote_redecouvert\""), 2u) << journal;
    EXPECT_NE(journal.find("\"evenement\":\"hote_lance\",\"session\":\"c\""), std::string::npos);
    EXPECT_NE(journal.find("\"generation\":3}"), std::string::npos);  // after 1 and 2
    for (const auto& f : manifeste(d)) hotes[f.session] = static_cast<pid_t>(f.pid);

    {
        // A second lease on a makes the restarted manager's watcher store new events after those
        // stored before the kill.
        Ecrivain e("a");
        ASSERT_TRUE(
            attendre_que([&] { return compter(essais::lire_fichier(d + "/evenements.jsonl"), "bail_accorde") == 2; }));
    }
    // Nothing stored twice: every (session, generation, evt_seq) is unique.
    ASSERT_TRUE(
        attendre_que([&] { return compter(essais::lire_fichier(d + "/evenements.jsonl"), "bail_libere") == 2; }));
    // A duplicate (session, generation_hote, evt_seq) would show that the restarted watcher stored
    // an event already on disk again.
    std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>> vus;
    std::istringstream lignes(essais::lire_fichier(d + "/evenements.jsonl"));
    for (std::string l; std::getline(lignes, l);) {
        auto cle = std::make_tuple(std::string(*extraire_texte_json(l, "session")),
                                   *extraire_nombre_json(l, "generation_hote"), *extraire_nombre_json(l, "evt_seq"));
        EXPECT_TRUE(vus.insert(cle).second) << l;
    }

    // A host of this manager killed outright: lost, with the signal's code.
    ::kill(hotes["c"], SIGKILL);
    ASSERT_TRUE(attendre_que([&] { return manifeste(d).size() == 2; }));
    EXPECT_NE(essais::lire_fichier(d + "/gestionnaire.jsonl")
                  .find("\"session\":\"c\",\"pid\":" + std::to_string(hotes["c"]) + ",\"creation\":"),
              std::string::npos);
    EXPECT_TRUE(
        std::regex_search(essais::lire_fichier(d + "/gestionnaire.jsonl"),
                          std::regex("\"evenement\":\"hote_perdu\",\"session\":\"c\",[^}]*\"cause\":\"processus_"
                                     "termine\",\"code_sortie\":137,\"gestionnaire_remplace\":false")));

    // A session created through the control socket whose shell exits with 3.
    const auto cree =
        requete(instance, R"({"id":1,"method":"session.creer","params":{"profil":"cmd","session":"trois"}})");
    // Generation 4 follows a, b and c. The label is "sh 1" because no other cmd session exists.
    ASSERT_NE(cree.find("\"result\":{\"session\":\"trois\",\"generation\":4,"), std::string::npos) << cree;
    EXPECT_NE(cree.find("\"profil\":\"cmd\",\"libelle\":\"sh 1\",\"nom\":\"\",\"favori\":false,\"jeton\":\"\""),
              std::string::npos);
    {
        Ecrivain e("trois");
        ASSERT_TRUE(attendre_que(
            [&] { return compter(essais::lire_fichier(d + "/evenements.jsonl"), "\"session\":\"trois\"") >= 1; }));
        // The shell's exit code 3 shows up in the journal as a normal end, not as a lost host.
        e.saisir("exit 3\n");
        ASSERT_TRUE(attendre_que([&] {
            return essais::lire_fichier(d + "/gestionnaire.jsonl")
                       .find("\"evenement\":\"hote_termine\",\"session\":\"trois\"") != std::string::npos;
        }));
    }
    EXPECT_TRUE(std::regex_search(
        essais::lire_fichier(d + "/gestionnaire.jsonl"),
        std::regex(
            "\"evenement\":\"hote_termine\",\"session\":\"trois\",[^}]*\"cause\":\"fin_normale\",\"code_sortie\":3,")));
    const auto liste = requete(instance, R"({"id":2,"method":"sessions.lister"})");
    // Only a and b are still alive, and trois is no longer listed after it ended.
    EXPECT_EQ(compter(liste, "\"vivant\":true"), 2u) << liste;
    EXPECT_EQ(liste.find("\"trois\""), std::string::npos);
    nettoyer();
}

}  // namespace
}  // namespace qv
