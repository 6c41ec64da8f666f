#include "session/canal/canal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "essais/utilisateur_essai.h"
#include "plateforme/tube.h"
#include "session/canal/noms_canal.h"
#include "session/canal/tests/paire_canal.h"

namespace qv {
namespace {

using essais::attendre_que;
using essais::dans_un_enfant;
using essais::nom_hote_essai;
using essais::paire_canal;

std::string moi() { return identite_processus_courant().sid; }

TEST(Canal, SansServeurCode2) {
    auto c = ouvrir_canal(nom_hote_essai());
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.erreur().code, 2u);
    EXPECT_EQ(c.erreur().texte, "CreateFileW : erreur Win32 2");
}

TEST(Canal, PremiereInstanceEtLimiteDeSeizeInstances) {
    const std::string nom = nom_hote_essai();
    std::vector<Canal> instances;
    auto premiere = creer_canal_serveur(nom, moi(), true);
    ASSERT_TRUE(premiere.ok()) << premiere.erreur().texte;
    instances.push_back(std::move(*premiere));

    auto encore = creer_canal_serveur(nom, moi(), true);
    ASSERT_FALSE(encore.ok());
    EXPECT_EQ(encore.erreur().code, 5u);
    EXPECT_EQ(encore.erreur().texte, "CreateNamedPipeW : erreur Win32 5");

    while (instances.size() < 16) {
        auto i = creer_canal_serveur(nom, moi(), false);
        ASSERT_TRUE(i.ok()) << instances.size() << " " << i.erreur().texte;
        instances.push_back(std::move(*i));
    }
    auto dix_septieme = creer_canal_serveur(nom, moi(), false);
    ASSERT_FALSE(dix_septieme.ok());
    EXPECT_EQ(dix_septieme.erreur().code, 231u);
    EXPECT_EQ(dix_septieme.erreur().texte, "CreateNamedPipeW : erreur Win32 231");

    // A full set is a count, not a stop: the server keeps serving, and a
    // slot freed by the first instance keeps the name alive.
    auto c = ouvrir_canal(nom);
    ASSERT_TRUE(c.ok()) << c.erreur().texte;
    ASSERT_TRUE(attendre_connexion(instances.back()).ok());
    instances.erase(instances.begin());
    auto remplacante = creer_canal_serveur(nom, moi(), false);
    ASSERT_TRUE(remplacante.ok()) << remplacante.erreur().texte;
    ASSERT_TRUE(ecrire_canal(instances.back(), "ok").ok());
    char tampon[2];
    auto lu = lire_canal(*c, tampon, 2);
    ASSERT_TRUE(lu.ok());
    EXPECT_EQ(*lu, 2u);
}

TEST(Canal, IdentiteDuClientEtDuServeur) {
    auto p = paire_canal();
    auto id = identifier_client(p.serveur);
    ASSERT_TRUE(id.ok()) << id.erreur();
    EXPECT_EQ(*id, identite_processus_courant());
    auto pid = pid_client_canal(p.serveur);
    ASSERT_TRUE(pid.ok());
    EXPECT_EQ(*pid, static_cast<uint32_t>(getpid()));
    const IdentiteClient soi = *sid_utilisateur();
    EXPECT_TRUE(verifier_serveur_canal(p.client, soi, soi.integrite).ok());
    EXPECT_TRUE(verifier_processus(getpid(), soi, soi.integrite).ok());

    // Nobody connected yet: nothing to identify.
    auto seule = creer_canal_serveur(nom_hote_essai(), soi.sid, true);
    ASSERT_TRUE(seule.ok());
    auto aucun = identifier_client(*seule);
    ASSERT_FALSE(aucun.ok());
    EXPECT_EQ(aucun.erreur().rfind("ImpersonateNamedPipeClient : ", 0), 0u) << aucun.erreur();
}

TEST(Canal, VerifierProcessusDisparu) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    ASSERT_GT(pid, 0);
    waitpid(pid, nullptr, 0);
    auto v = verifier_processus(pid, identite_processus_courant(), INTEGRITE_MOYENNE);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erreur(), "OpenProcess : No such file or directory (os error 2)");
}

TEST(Canal, AnnulationDepuisUnAutreThread) {
    // A blocked read, a blocked write and a blocked wait for a client each
    // end at once when another thread cancels them.
    auto p = paire_canal();
    {
        std::optional<Resultat<uint32_t>> lu;
        std::thread t([&] {
            char c;
            lu.emplace(lire_canal(p.serveur, &c, 1));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        annuler_canal(p.serveur);
        t.join();
        ASSERT_FALSE(lu->ok());
        EXPECT_EQ(lu->erreur().rfind("ReadFile : ", 0), 0u) << lu->erreur();
        // The peer sees the end of the stream.
        char c;
        auto fin = lire_canal(p.client, &c, 1);
        ASSERT_TRUE(fin.ok());
        EXPECT_EQ(*fin, 0u);
    }
    {
        auto q = paire_canal();
        std::optional<Statut> ecrit;
        const std::string gros(8 << 20, 'x');  // far more than a socket holds
        std::thread t([&] { ecrit.emplace(ecrire_canal(q.client, gros)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        annuler_canal(q.client);
        t.join();
        ASSERT_FALSE(ecrit->ok());
        EXPECT_EQ(ecrit->erreur().rfind("WriteFile : ", 0), 0u) << ecrit->erreur();
    }
    {
        auto instance = creer_canal_serveur(nom_hote_essai(), moi(), true);
        ASSERT_TRUE(instance.ok());
        std::optional<Statut> attente;
        std::thread t([&] { attente.emplace(attendre_connexion(*instance)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        annuler_canal(*instance);
        t.join();
        ASSERT_FALSE(attente->ok());
        EXPECT_EQ(attente->erreur().rfind("ConnectNamedPipe : ", 0), 0u) << attente->erreur();
    }
}

TEST(Canal, EcrireVersUnPairPartiEchoueSansTuerLeProcessus) {
    // With SIGPIPE at its default, a plain write would kill this process.
    struct sigaction defaut {
    }, ancien{};
    defaut.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaut, &ancien);
    auto p = paire_canal();
    p.client = Canal();
    Statut s;
    for (int i = 0; i < 100 && s.ok(); ++i) s = ecrire_canal(p.serveur, std::string(4096, 'y'));
    sigaction(SIGPIPE, &ancien, nullptr);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.erreur().rfind("WriteFile : ", 0), 0u) << s.erreur();
    EXPECT_TRUE(ecrire_canal(p.serveur, "").ok());  // nothing to write, nothing tried
}

// Second identity: a forked child that becomes the test user.

std::string dossier_de(const std::string& nom) {
    auto chemin = *chemin_tube(nom);
    return chemin.substr(0, chemin.rfind('/'));
}

// `lien` leads to the socket `chemin` of another folder: a bind mount in
// this program's own mount namespace (a hard link would need root's socket
// folder and the test user's to be on one file system, which /run and /tmp
// seldom are). Undone by delier.
bool relier(const std::string& chemin, const std::string& lien) {
    ::unlink(lien.c_str());
    int fd = ::open(lien.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return ::mount(chemin.c_str(), lien.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void delier(const std::string& lien) {
    ::umount2(lien.c_str(), MNT_DETACH);
    ::unlink(lien.c_str());
}

// The test user's own private folder, as its processes would make it.
bool preparer_dossier(const essais::UtilisateurEssai& u, const std::string& dossier) {
    ::mkdir(dossier.c_str(), 0700);
    struct stat st {};
    if (::lstat(dossier.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid == u.uid || ::chown(dossier.c_str(), u.uid, u.gid) == 0;
}

TEST(CanalAutreUtilisateur, ServeurEtClientRefusentLAutreUid) {
    auto u = essais::utilisateur_essai();
    if (!u) GTEST_SKIP() << "QV_UTILISATEUR_ESSAI absent ou pas root";

    // Our server, made reachable from the other user's own folder by a
    // second link to its socket (the only way another uid can get there).
    const std::string session = essais::session_essai("autre");
    const std::string nom = *nom_canal_hote(moi(), session);
    const std::string nom_autre = *nom_canal_hote(sid_texte(u->uid), session);
    auto serveur = creer_canal_serveur(nom, moi(), true);
    ASSERT_TRUE(serveur.ok()) << serveur.erreur().texte;
    const std::string chemin = *chemin_tube(nom);
    const std::string lien = *chemin_tube(nom_autre);
    ASSERT_TRUE(preparer_dossier(*u, dossier_de(nom_autre)));
    ASSERT_TRUE(relier(chemin, lien)) << strerror(errno);
    ASSERT_EQ(::chmod(chemin.c_str(), 0666), 0);

    std::atomic<bool> accepte{false};
    std::thread accueil([&] { accepte = attendre_connexion(*serveur).ok(); });

    int code = dans_un_enfant([&] {
        alarm(15);
        if (!essais::devenir(*u)) return 10;
        // The client side refuses a server of another uid...
        auto c = ouvrir_canal(nom_autre);
        if (c.ok()) return 11;
        if (c.erreur().code != 5 || c.erreur().texte != "serveur du canal : autre utilisateur") return 12;
        // ...and the server side drops such a client unread.
        auto brut = ouvrir_tube(nom_autre);
        if (!brut.ok()) return 13;
        const char hello[] = "\x01\x02\x00\x00\x00{}";
        (void)ecrire_tube(*brut, hello, sizeof hello - 1);
        char octet;
        auto lu = lire_tube(*brut, &octet, 1);
        if (lu.ok() && *lu != 0) return 14;
        return 0;
    });
    delier(lien);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(accepte.load());

    // The wait goes on for the next client, which is ours.
    auto c = ouvrir_canal(nom);
    ASSERT_TRUE(c.ok()) << c.erreur().texte;
    accueil.join();
    ASSERT_TRUE(accepte.load());
    EXPECT_EQ(*pid_client_canal(*serveur), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(*identifier_client(*serveur), identite_processus_courant());
}

TEST(CanalAutreUtilisateur, ClientEleveRefuseUnServeurDUnAutreUid) {
    auto u = essais::utilisateur_essai();
    if (!u) GTEST_SKIP() << "QV_UTILISATEUR_ESSAI absent ou pas root";
    const std::string session = essais::session_essai("eleve");
    const std::string nom_autre = *nom_canal_hote(sid_texte(u->uid), session, false);
    const std::string nom = *nom_canal_hote(moi(), session);
    ASSERT_TRUE(preparer_dossier(*u, dossier_de(nom_autre)));

    int tube_pret[2], tube_fin[2];
    ASSERT_EQ(pipe(tube_pret), 0);
    ASSERT_EQ(pipe(tube_fin), 0);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(15);
        close(tube_pret[0]);
        close(tube_fin[1]);
        if (!essais::devenir(*u)) _exit(10);
        auto s = creer_canal_serveur(nom_autre, sid_texte(u->uid), true);
        char r = s.ok() ? 'o' : 'n';
        (void)!write(tube_pret[1], &r, 1);
        char c;
        (void)!read(tube_fin[0], &c, 1);
        _exit(0);
    }
    close(tube_pret[1]);
    close(tube_fin[0]);
    char pret = 0;
    ASSERT_EQ(read(tube_pret[0], &pret, 1), 1);
    ASSERT_EQ(pret, 'o');

    // The other user's socket, seen where our own would be.
    const std::string lien = *chemin_tube(nom);
    ASSERT_TRUE(relier(*chemin_tube(nom_autre), lien)) << strerror(errno);
    auto c = ouvrir_canal_client(nom);
    delier(lien);
    close(tube_fin[1]);
    waitpid(pid, nullptr, 0);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.erreur().code, 5u);
    EXPECT_EQ(c.erreur().texte, "serveur du canal : autre utilisateur");
}

TEST(CanalAutreUtilisateur, VerifierProcessus) {
    auto u = essais::utilisateur_essai();
    if (!u) GTEST_SKIP() << "QV_UTILISATEUR_ESSAI absent ou pas root";
    int tube_fin[2];
    ASSERT_EQ(pipe(tube_fin), 0);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(15);
        close(tube_fin[1]);
        if (!essais::devenir(*u)) _exit(10);
        char c;
        (void)!read(tube_fin[0], &c, 1);
        _exit(0);
    }
    close(tube_fin[0]);
    const IdentiteClient autre = identite_uid(u->uid);
    ASSERT_TRUE(attendre_que([&] {
        auto id = identite_processus(pid);
        return id.ok() && id->sid == autre.sid;
    }));
    auto refus_uid = verifier_processus(pid, identite_processus_courant(), INTEGRITE_MOYENNE);
    auto refus_integrite = verifier_processus(pid, autre, INTEGRITE_HAUTE);
    auto admis = verifier_processus(pid, autre, INTEGRITE_MOYENNE);
    close(tube_fin[1]);
    waitpid(pid, nullptr, 0);
    ASSERT_FALSE(refus_uid.ok());
    EXPECT_EQ(refus_uid.erreur(), "autre utilisateur");
    ASSERT_FALSE(refus_integrite.ok());
    EXPECT_EQ(refus_integrite.erreur(), "non élevé (intégrité 0x2000)");
    EXPECT_TRUE(admis.ok());
}

}  // namespace
}  // namespace qv
