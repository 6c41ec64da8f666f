#include "plateforme/tube.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "essais/attendre.h"
#include "essais/outil_absent.h"
#include "essais/run_prive.h"
#include "essais/utilisateur_essai.h"
#include "plateforme/identite.h"

namespace qv {
namespace {

std::string nom_essai(const char* genre = "host.essai") {
    static std::atomic<int> n{0};
    return "\\\\.\\pipe\\quor." + sid_texte(geteuid()) + "." + genre + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++n);
}

Tube serveur(const std::string& nom) {
    auto t = creer_tube(nom, geteuid(), integrite_uid(geteuid()), true);
    EXPECT_TRUE(t.ok()) << (t.ok() ? 0u : t.erreur().code);
    return t.ok() ? std::move(*t) : Tube();
}

TEST(Tube, CheminDuNom) {
    const std::string p = "\\\\.\\pipe\\quor.";
    EXPECT_EQ(*chemin_tube(p + "S-1-22-1-1000.ctl"), "/tmp/quorvane-1000/ctl");
    EXPECT_EQ(*chemin_tube(p + "S-1-22-1-0.adm.host.demo"), "/run/quorvane-0/adm.host.demo");
    EXPECT_EQ(*chemin_tube(p + "S-1-22-1-7.ctl.essai"), "/tmp/quorvane-7/ctl.essai");
    struct Cas {
        std::string nom;
        int err;
    };
    const Cas refus[] = {
        {"ctl", EINVAL},
        {p + "S-1-5-21-1.ctl", EINVAL},
        {p + "S-1-22-1-7", EINVAL},
        {p + "S-1-22-1-7.", EINVAL},
        {p + "S-1-22-1-7..", EINVAL},
        {p + "S-1-22-1-7.a/b", EINVAL},
        {p + "S-1-22-1-7." + std::string(100, 'x'), ENAMETOOLONG},
    };
    for (const auto& c : refus) {
        auto r = chemin_tube(c.nom);
        ASSERT_FALSE(r.ok()) << c.nom;
        EXPECT_EQ(r.erreur(), c.err) << c.nom;
    }
}

TEST(Tube, NumerosEtTextesDErreur) {
    const std::array<std::pair<int, uint32_t>, 7> cas{{{ENOENT, 2},
                                                       {ECONNREFUSED, 2},
                                                       {EAGAIN, 231},
                                                       {EACCES, 5},
                                                       {EPERM, 5},
                                                       {EPIPE, 0x20000000u | EPIPE},
                                                       {ENAMETOOLONG, 0x20000000u | ENAMETOOLONG}}};
    for (auto [err, code] : cas) EXPECT_EQ(code_win32_errno(err), code) << err;
    EXPECT_EQ(texte_erreur_systeme("ReadFile", EPIPE), "ReadFile : Broken pipe (os error 32)");
}

TEST(Tube, SecondServeurVivantRefuseServeurPerimeRemplace) {
    const std::string nom = nom_essai();
    int pret[2];
    ASSERT_EQ(pipe(pret), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(pret[0]);
        auto t = creer_tube(nom, geteuid(), integrite_uid(geteuid()), true);
        char r = t.ok() ? 'o' : 'n';
        (void)!write(pret[1], &r, 1);
        pause();  // killed below, without any chance to clean up
        _exit(0);
    }
    close(pret[1]);
    char r = 0;
    ASSERT_EQ(read(pret[0], &r, 1), 1);
    ASSERT_EQ(r, 'o');

    for (bool premiere : {true, false}) {
        auto second = creer_tube(nom, geteuid(), integrite_uid(geteuid()), premiere);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.erreur().code, CODE_ACCES_REFUSE);
    }
    // The refused server removed nothing: the live one still answers.
    auto client = ouvrir_tube(nom);
    ASSERT_TRUE(client.ok()) << client.erreur().code;
    EXPECT_EQ(pair_tube(*client)->pid, pid);

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    client = Tube();
    const std::string chemin = *chemin_tube(nom);
    struct stat st {};
    ASSERT_EQ(lstat(chemin.c_str(), &st), 0) << "le serveur tué laisse son fichier";
    auto perime = ouvrir_tube(nom);
    ASSERT_FALSE(perime.ok());
    EXPECT_EQ(perime.erreur().code, CODE_FICHIER_INTROUVABLE);

    {
        Tube nouveau = serveur(nom);
        ASSERT_TRUE(nouveau.valide());
        auto c = ouvrir_tube(nom);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(accepter_tube(nouveau).ok());
        EXPECT_EQ(pair_tube(nouveau)->pid, getpid());
    }
    // The last instance gone, its holder removed both files.
    EXPECT_NE(lstat(chemin.c_str(), &st), 0);
    EXPECT_NE(lstat((chemin + ".verrou").c_str(), &st), 0);
}

// A held listener keeps the name with no instance left: the socket file
// stays, a client that connects meanwhile waits in the backlog and is
// accepted by the next instance, and the name stays taken.
TEST(Tube, EcouteGardeeSansInstance) {
    const std::string nom = nom_essai();
    std::shared_ptr<const void> garde;
    {
        Tube premiere = serveur(nom);
        garde = garder_ecoute(premiere);
        ASSERT_TRUE(garde);
    }
    const std::string chemin = *chemin_tube(nom);
    EXPECT_EQ(::access(chemin.c_str(), F_OK), 0);
    auto client = ouvrir_tube(nom);
    ASSERT_TRUE(client.ok()) << client.erreur().code;
    auto autre = creer_tube(nom, geteuid(), integrite_uid(geteuid()), true);
    ASSERT_FALSE(autre.ok());
    EXPECT_EQ(autre.erreur().code, CODE_ACCES_REFUSE);
    auto suivante = creer_tube(nom, geteuid(), integrite_uid(geteuid()), false);
    ASSERT_TRUE(suivante.ok());
    ASSERT_TRUE(accepter_tube(*suivante).ok());
    EXPECT_TRUE(ecrire_tube(*client, "x", 1).ok());
    char c = 0;
    auto lu = lire_tube(*suivante, &c, 1);
    ASSERT_TRUE(lu.ok());
    EXPECT_EQ(c, 'x');
    *suivante = Tube();
    garde.reset();
    EXPECT_NE(::access(chemin.c_str(), F_OK), 0);  // the last holder removed it
}

// Whether the connection is over, or the peer will send nothing more,
// asked by a thread that does not read it: unread bytes do not hide the
// peer's close or end of sending; a cancellation here is both.
TEST(Tube, CoupureVueSansLire) {
    const std::string nom = nom_essai();
    Tube s = serveur(nom);
    struct Cas {
        const char* nom;
        std::function<void(Tube& client, Tube& instance)> geste;
        bool coupe;
        bool muet;
    };
    const Cas cas[] = {
        {"ouvert, octets en attente", [](Tube& c, Tube&) { ASSERT_TRUE(ecrire_tube(c, "abc", 3).ok()); }, false, false},
        {"pair fermé, octets en attente",
         [](Tube& c, Tube&) {
             ASSERT_TRUE(ecrire_tube(c, "abc", 3).ok());
             c = Tube();
         },
         true, true},
        {"pair sans plus rien à envoyer, octets en attente",
         [](Tube& c, Tube&) {
             ASSERT_TRUE(ecrire_tube(c, "abc", 3).ok());
             finir_envoi_tube(c);
         },
         false, true},
        {"annulé ici", [](Tube&, Tube& i) { annuler_tube(i); }, true, true},
        {"déconnecté ici", [](Tube&, Tube& i) { deconnecter_tube(i); }, true, true},
    };
    for (const auto& k : cas) {
        auto instance = creer_tube(nom, geteuid(), integrite_uid(geteuid()), false);
        ASSERT_TRUE(instance.ok()) << k.nom;
        auto client = ouvrir_tube(nom);
        ASSERT_TRUE(client.ok()) << k.nom;
        ASSERT_TRUE(accepter_tube(*instance).ok()) << k.nom;
        EXPECT_FALSE(tube_coupe(*instance)) << k.nom;
        EXPECT_FALSE(tube_pair_muet(*instance)) << k.nom;
        k.geste(*client, *instance);
        EXPECT_EQ(tube_coupe(*instance), k.coupe) << k.nom;
        EXPECT_EQ(tube_pair_muet(*instance), k.muet) << k.nom;
    }
    EXPECT_TRUE(tube_coupe(Tube()));
    EXPECT_TRUE(tube_pair_muet(Tube()));
}

// A write blocked on a peer that reads nothing ends as soon as its end
// finishes sending, from another thread; that end still reads what the
// peer sends, and the peer reads what was sent before, then the end.
TEST(Tube, FinDEnvoiDebloqueUneEcriture) {
    const std::string nom = nom_essai();
    Tube s = serveur(nom);
    auto client = ouvrir_tube(nom);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(accepter_tube(s).ok());
    const std::string gros(8u << 20, 'x');
    std::atomic<bool> fini{false};
    Resultat<void, int> ecrit = echec(0);
    std::thread ecrivain([&] {
        ecrit = ecrire_tube(*client, gros.data(), gros.size());
        fini = true;
    });
    // Far more than the socket holds: once a first part is in, the write
    // waits for the server to read.
    char tampon[65536];
    auto premier = lire_tube(s, tampon, sizeof tampon);
    ASSERT_TRUE(premier.ok());
    ASSERT_GT(*premier, 0u);
    finir_envoi_tube(*client);
    ASSERT_TRUE(essais::attendre_que([&] { return fini.load(); }, std::chrono::seconds(60)));
    ecrivain.join();
    EXPECT_FALSE(ecrit.ok());
    ASSERT_TRUE(ecrire_tube(s, "retour", 6).ok());
    char lu[6];
    auto n = lire_tube(*client, lu, sizeof lu);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(lu, *n), std::string("retour").substr(0, *n));
    // The server reads what was written before the end, then the end.
    std::size_t total = *premier;
    for (;;) {
        auto r = lire_tube(s, tampon, sizeof tampon);
        ASSERT_TRUE(r.ok());
        if (*r == 0) break;
        total += *r;
    }
    EXPECT_LT(total, gros.size());
}

TEST(Tube, DescripteursFermesALExec) {
    const std::string nom = nom_essai();
    Tube s = serveur(nom);
    auto c = ouvrir_tube(nom);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(accepter_tube(s).ok());
    // What a shell started now would hold: only its own standard streams.
    FILE* f = popen("for f in /proc/$$/fd/*; do readlink \"$f\"; done", "r");
    ASSERT_NE(f, nullptr);
    std::string vus;
    char ligne[512];
    while (fgets(ligne, sizeof ligne, f) != nullptr) vus += ligne;
    pclose(f);
    EXPECT_EQ(vus.find("socket:"), std::string::npos) << vus;
    EXPECT_EQ(vus.find(".verrou"), std::string::npos) << vus;
    EXPECT_EQ(vus.find("eventfd"), std::string::npos) << vus;
}

bool existe(const std::string& chemin) {
    struct stat st {};
    return ::lstat(chemin.c_str(), &st) == 0;
}

// The exit status as the shell tells it: the code, or 128 + the signal.
int statut_fin(pid_t pid) {
    int statut = 0;
    if (::waitpid(pid, &statut, 0) != pid) return -1;
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

// Whatever ends a server removes its socket file and its lock file, and the
// name is free again; the end signals still end it as they did.
TEST(Tube, FichiersRetiresAChaqueFin) {
    struct Cas {
        const char* fin;
        int signal;  // 0: the process lets its names go, then _exit
    };
    const Cas cas[] = {{"_exit", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cas) {
        const std::string nom = nom_essai();
        const std::string chemin = *chemin_tube(nom);
        int pret[2], ordre[2];
        ASSERT_EQ(pipe(pret), 0);
        ASSERT_EQ(pipe(ordre), 0);
        pid_t pid = fork();
        if (pid == 0) {
            liberer_noms_tubes_sur_signal();
            auto t = creer_tube(nom, geteuid(), integrite_uid(geteuid()), true);
            char r = t.ok() ? 'o' : 'n';
            (void)!write(pret[1], &r, 1);
            (void)!read(ordre[0], &r, 1);
            liberer_noms_tubes();
            _exit(0);
        }
        close(pret[1]);
        close(ordre[0]);
        char r = 0;
        ASSERT_EQ(read(pret[0], &r, 1), 1) << c.fin;
        ASSERT_EQ(r, 'o') << c.fin;
        EXPECT_TRUE(existe(chemin) && existe(chemin + ".verrou")) << c.fin;
        if (c.signal != 0) {
            kill(pid, c.signal);
        } else {
            (void)!write(ordre[1], "f", 1);
        }
        EXPECT_EQ(statut_fin(pid), c.signal == 0 ? 0 : 128 + c.signal) << c.fin;
        close(pret[0]);
        close(ordre[1]);
        EXPECT_FALSE(existe(chemin)) << c.fin;
        EXPECT_FALSE(existe(chemin + ".verrou")) << c.fin;
        auto client = ouvrir_tube(nom);
        ASSERT_FALSE(client.ok()) << c.fin;
        EXPECT_EQ(client.erreur().code, CODE_FICHIER_INTROUVABLE) << c.fin;
    }
}

// A process that ignores an end signal goes on ignoring it; a forked copy
// of a server, which shares its locks but is not the server, removes
// nothing whatever ends it.
TEST(Tube, SignalIgnoreEtCopieForkee) {
    const std::string nom = nom_essai();
    const std::string chemin = *chemin_tube(nom);
    int pret[2];
    ASSERT_EQ(pipe(pret), 0);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN);
        liberer_noms_tubes_sur_signal();
        auto t = creer_tube(nom, geteuid(), integrite_uid(geteuid()), true);
        char r = t.ok() ? 'o' : 'n';
        (void)!write(pret[1], &r, 1);
        // Copies of the server: one lets its names go, one takes SIGTERM.
        pid_t copies[2];
        for (int i = 0; i < 2; ++i) {
            copies[i] = fork();
            if (copies[i] == 0) {
                if (i == 0) liberer_noms_tubes();
                if (i == 1) raise(SIGTERM);
                _exit(0);
            }
        }
        for (pid_t p : copies) waitpid(p, nullptr, 0);
        r = existe(chemin) && existe(chemin + ".verrou") ? 'o' : 'n';
        (void)!write(pret[1], &r, 1);
        for (;;) pause();
    }
    close(pret[1]);
    char r = 0;
    ASSERT_EQ(read(pret[0], &r, 1), 1);
    ASSERT_EQ(r, 'o');
    ASSERT_EQ(read(pret[0], &r, 1), 1);
    EXPECT_EQ(r, 'o') << "une copie forkée a retiré les fichiers du serveur";
    auto client = ouvrir_tube(nom);
    ASSERT_TRUE(client.ok()) << client.erreur().code;
    EXPECT_EQ(pair_tube(*client)->pid, pid);
    // SIGHUP goes before SIGTERM when both are pending: had it not been
    // ignored, it would be the one that ended the server.
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
    EXPECT_EQ(statut_fin(pid), 128 + SIGTERM);
    close(pret[0]);
    EXPECT_FALSE(existe(chemin));
    EXPECT_FALSE(existe(chemin + ".verrou"));
}

// Children of the race below; whatever happens, none outlives the test.
struct Enfants {
    std::vector<pid_t> pids;
    ~Enfants() {
        for (pid_t p : pids) {
            if (kill(p, SIGKILL) == 0) waitpid(p, nullptr, 0);
        }
    }
    // Its end (statut_fin), once it has ended; it is no longer ours to kill.
    int attendre(pid_t p) {
        std::erase(pids, p);
        return statut_fin(p);
    }
};

struct Course {
    std::atomic<uint64_t> essais[2];
    std::atomic<bool> arret[2];
};

// Tries to take `nom` until it has it ('o' on `rapport`, then serves until
// stopped), or until told to stop ('n').
pid_t candidat(Course* course, int i, int rapport, const std::string& nom) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    liberer_noms_tubes_sur_signal();
    for (;;) {
        if (course->arret[i].load()) {
            (void)!write(rapport, "n", 1);
            _exit(0);
        }
        auto t = creer_tube(nom, geteuid(), integrite_uid(geteuid()), true);
        ++course->essais[i];
        if (t.ok()) {
            (void)!write(rapport, "o", 1);
            for (;;) pause();
        }
        if (t.erreur().code != CODE_ACCES_REFUSE) {
            (void)!write(rapport, "e", 1);
            _exit(1);
        }
    }
}

// A byte from `fd`, waiting at most a generous while; 0 when none came.
char lire_rapport(int fd) {
    pollfd p{fd, POLLIN, 0};
    char r = 0;
    if (poll(&p, 1, 60000) != 1 || read(fd, &r, 1) != 1) return 0;
    return r;
}

bool rapport_pret(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// Fifty rounds: the server of a name is stopped while two others try to
// take the name over and over, one of them frozen wherever it stood in its
// attempt (between opening the lock file and locking it, say) until the
// other has the name. The frozen one, once thawed, never takes it too;
// clients reach the one server; once the last is stopped the socket folder
// is empty.
TEST(Tube, DeuxDemarragesContreUnArret) {
    if (geteuid() != 0) QV_OUTIL_ABSENT("root (un /run à soi pour le dossier des sockets)");
    ASSERT_TRUE(essais::run_prive());
    const std::string nom = "\\\\.\\pipe\\quor." + sid_texte(geteuid()) + ".host.course";
    void* memoire = mmap(nullptr, sizeof(Course), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memoire, MAP_FAILED);
    auto* course = new (memoire) Course{};
    Enfants enfants;

    int premier[2];
    ASSERT_EQ(pipe(premier), 0);
    pid_t serveur = candidat(course, 0, premier[1], nom);
    enfants.pids.push_back(serveur);
    close(premier[1]);
    ASSERT_EQ(lire_rapport(premier[0]), 'o');
    close(premier[0]);

    for (int tour = 0; tour < 50; ++tour) {
        SCOPED_TRACE("tour " + std::to_string(tour));
        for (int i = 0; i < 2; ++i) {
            course->essais[i] = 0;
            course->arret[i] = false;
        }
        int rapports[2][2];
        pid_t c[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(pipe(rapports[i]), 0);
            c[i] = candidat(course, i, rapports[i][1], nom);
            enfants.pids.push_back(c[i]);
            close(rapports[i][1]);
        }
        const int fige = tour % 2, libre = 1 - fige;
        ASSERT_TRUE(essais::attendre_que([&] { return course->essais[0] > 0 && course->essais[1] > 0; }));
        ASSERT_EQ(kill(c[fige], SIGSTOP), 0);
        int statut = 0;
        ASSERT_EQ(waitpid(c[fige], &statut, WUNTRACED), c[fige]);
        ASSERT_TRUE(WIFSTOPPED(statut));

        ASSERT_EQ(kill(serveur, SIGTERM), 0);
        ASSERT_EQ(enfants.attendre(serveur), 128 + SIGTERM);
        ASSERT_EQ(lire_rapport(rapports[libre][0]), 'o');

        // The attempt it was frozen in, and one more: both find the name taken.
        const uint64_t avant = course->essais[fige];
        ASSERT_EQ(kill(c[fige], SIGCONT), 0);
        ASSERT_TRUE(
            essais::attendre_que([&] { return course->essais[fige] >= avant + 2 || rapport_pret(rapports[fige][0]); }));
        course->arret[fige] = true;
        ASSERT_EQ(lire_rapport(rapports[fige][0]), 'n') << "deux serveurs pour un nom";
        EXPECT_EQ(enfants.attendre(c[fige]), 0);

        auto client = ouvrir_tube(nom);
        ASSERT_TRUE(client.ok()) << client.erreur().code;
        ASSERT_EQ(pair_tube(*client)->pid, c[libre]) << "un client atteint un autre serveur";
        for (int i = 0; i < 2; ++i) close(rapports[i][0]);
        serveur = c[libre];
    }

    kill(serveur, SIGTERM);
    EXPECT_EQ(enfants.attendre(serveur), 128 + SIGTERM);
    std::vector<std::string> restes;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(DOSSIER_SOCKETS_ROOT)))
        restes.push_back(e.path().filename());
    EXPECT_TRUE(restes.empty()) << restes.size() << " fichier(s), dont " << (restes.empty() ? "" : restes[0]);
    munmap(memoire, sizeof(Course));
}

// What a refused socket folder answers, both ways: the code callers act on
// and the text that says why. Empty when the call went through.
struct Refus {
    uint32_t code = 0;
    std::string motif;
};
Refus ouvrir_refus(const std::string& nom) {
    auto c = ouvrir_tube(nom);
    return c.ok() ? Refus{} : Refus{c.erreur().code, c.erreur().motif};
}
Refus creer_refus(const std::string& nom, uid_t uid) {
    auto t = creer_tube(nom, uid, integrite_uid(uid), true);
    return t.ok() ? Refus{} : Refus{t.erreur().code, t.erreur().motif};
}

// In a child: reports the failed step on stderr and ends with its number.
#define QV_ETAPE(n, condition)                                      \
    do {                                                            \
        if (!(condition)) {                                         \
            std::fprintf(stderr, "etape %d : %s\n", n, #condition); \
            _exit(n);                                               \
        }                                                           \
    } while (0)

bool refuse_car(const Refus& r, const std::string& dossier, const std::string& pourquoi) {
    if (r.code != CODE_ACCES_REFUSE || r.motif != "dossier des sockets " + dossier + " refusé : " + pourquoi) {
        std::fprintf(stderr, "code %u, motif « %s »\n", r.code, r.motif.c_str());
        return false;
    }
    return true;
}

// The private folders are checked on every use. Tampering with the real ones
// would disturb other tests, so this runs in a child with a /tmp and a /run
// of its own.
TEST(Tube, DossierPriveVerifie) {
    if (geteuid() != 0) GTEST_SKIP() << "demande root (espace de montage privé)";
    auto essai = essais::utilisateur_essai();
    if (!essai) QV_OUTIL_ABSENT("l'utilisateur d'essai (QV_UTILISATEUR_ESSAI)");
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("essai", "/tmp", "tmpfs", 0, "mode=1777") != 0 ||
            mount("essai", "/run", "tmpfs", 0, "mode=0755") != 0)
            _exit(77);
        const std::string nom = "\\\\.\\pipe\\quor.S-1-22-1-0.host.demo";
        const std::string dossier = "/run/quorvane-0";
        // Any user may make /tmp/quorvane-0 first: root's world no longer
        // looks there. No folder yet: nobody serves; a server makes it 0700.
        QV_ETAPE(1, mkdir("/tmp/quorvane-0", 0755) == 0 && chown("/tmp/quorvane-0", essai->uid, essai->gid) == 0);
        QV_ETAPE(2, ouvrir_refus(nom).code == CODE_FICHIER_INTROUVABLE);
        {
            auto t = creer_tube(nom, 0, INTEGRITE_HAUTE, true);
            struct stat st {};
            QV_ETAPE(3, t.ok() && lstat(dossier.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
            QV_ETAPE(4, ouvrir_refus(nom).code == 0);
        }
        // Only root can make root's folder.
        std::error_code ignore;
        QV_ETAPE(5, std::filesystem::remove_all(dossier, ignore) > 0);
        pid_t autre = fork();
        if (autre == 0) _exit(essais::devenir(*essai) && mkdir(dossier.c_str(), 0700) != 0 && errno == EACCES ? 0 : 1);
        int statut = 0;
        QV_ETAPE(6, waitpid(autre, &statut, 0) == autre && WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
        QV_ETAPE(7, mkdir(dossier.c_str(), 0700) == 0);
        // Open to the group, owned by someone else, or a link: refused both
        // ways, with a text that says why.
        chmod(dossier.c_str(), 0750);
        QV_ETAPE(8, refuse_car(ouvrir_refus(nom), dossier, "il est ouvert à d'autres (mode 0750)"));
        QV_ETAPE(9, refuse_car(creer_refus(nom, 0), dossier, "il est ouvert à d'autres (mode 0750)"));
        chmod(dossier.c_str(), 0700);
        QV_ETAPE(10, chown(dossier.c_str(), 1, 1) == 0);
        QV_ETAPE(11, refuse_car(ouvrir_refus(nom), dossier, "il appartient à un autre utilisateur (uid 1)"));
        QV_ETAPE(12, refuse_car(creer_refus(nom, 0), dossier, "il appartient à un autre utilisateur (uid 1)"));
        QV_ETAPE(13, rename(dossier.c_str(), "/run/vrai") == 0 && chown("/run/vrai", 0, 0) == 0 &&
                         symlink("/run/vrai", dossier.c_str()) == 0);
        QV_ETAPE(14, refuse_car(ouvrir_refus(nom), dossier, "c'est un lien symbolique"));
        QV_ETAPE(15, refuse_car(creer_refus(nom, 0), dossier, "c'est un lien symbolique"));
        // Another user's folder is never ours, even for root.
        QV_ETAPE(16, mkdir("/tmp/quorvane-1", 0700) == 0 && chown("/tmp/quorvane-1", 1, 1) == 0);
        QV_ETAPE(17, ouvrir_refus("\\\\.\\pipe\\quor.S-1-22-1-1.ctl").code == CODE_ACCES_REFUSE);
        // A user's world squatted by someone else (here root), or left open
        // by its owner: refused with the reason.
        const std::string sien = "/tmp/quorvane-" + std::to_string(essai->uid);
        const std::string nom_sien = "\\\\.\\pipe\\quor." + sid_texte(essai->uid) + ".ctl";
        QV_ETAPE(18, mkdir(sien.c_str(), 0700) == 0);
        autre = fork();
        if (autre == 0) {
            if (!essais::devenir(*essai)) _exit(1);
            if (!refuse_car(creer_refus(nom_sien, essai->uid), sien, "il appartient à un autre utilisateur (uid 0)"))
                _exit(2);
            if (!refuse_car(ouvrir_refus(nom_sien), sien, "il appartient à un autre utilisateur (uid 0)")) _exit(3);
            _exit(0);
        }
        QV_ETAPE(19, waitpid(autre, &statut, 0) == autre && WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
        QV_ETAPE(20, chown(sien.c_str(), essai->uid, essai->gid) == 0 && chmod(sien.c_str(), 0777) == 0);
        autre = fork();
        if (autre == 0) {
            if (!essais::devenir(*essai)) _exit(1);
            _exit(refuse_car(creer_refus(nom_sien, essai->uid), sien, "il est ouvert à d'autres (mode 0777)") ? 0 : 2);
        }
        QV_ETAPE(21, waitpid(autre, &statut, 0) == autre && WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
        _exit(0);
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    ASSERT_TRUE(WIFEXITED(statut));
    if (WEXITSTATUS(statut) == 77) GTEST_SKIP() << "pas d'espace de montage privé ici";
    EXPECT_EQ(WEXITSTATUS(statut), 0) << "étape " << WEXITSTATUS(statut);
}

}  // namespace
}  // namespace qv
