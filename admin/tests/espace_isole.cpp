#include "admin/tests/espace_isole.h"

#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "essais/environnement_essai.h"

namespace qv::essais {

std::optional<UtilisateurEssai> utilisateur_essai() {
    const char* nom = std::getenv("QV_UTILISATEUR_ESSAI");
    if (nom == nullptr || *nom == '\0') nom = "quortest";
    struct passwd* p = ::getpwnam(nom);
    if (p == nullptr) return std::nullopt;
    return UtilisateurEssai{p->pw_uid, p->pw_gid};
}

}  // namespace qv::essais

namespace {

int refuser(const char* quoi) {
    std::fprintf(stderr, "essais administrateur : %s : %s (root requis, espace de noms isolé)\n", quoi,
                 std::strerror(errno));
    return 1;
}

bool monter(const char* source, const char* cible, const char* type, unsigned long drapeaux, const char* options) {
    if (::mount(source, cible, type, drapeaux, options) == 0) return true;
    std::fprintf(stderr, "mount %s : %s\n", cible, std::strerror(errno));
    return false;
}

}  // namespace

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

int attendre_enfant(pid_t enfant) {
    int statut = 0;
    while (::waitpid(enfant, &statut, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QV_ESPACE_ISOLE") == nullptr) {
        if (::geteuid() != 0) {
            errno = EPERM;
            return refuser("geteuid");
        }
        qv::essais::preparer_environnement_essai();
        // The namespaces are entered by a child, never by this process:
        // after unshare(CLONE_NEWPID) every thread it made would land in a
        // namespace whose first process may be gone (the leak checker makes
        // one at exit).
        pid_t intermediaire = ::fork();
        if (intermediaire < 0) return refuser("fork");
        if (intermediaire > 0) return attendre_enfant(intermediaire);
        if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) ::_exit(refuser("unshare"));
        pid_t enfant = ::fork();
        if (enfant < 0) ::_exit(refuser("fork"));
        if (enfant > 0) ::_exit(attendre_enfant(enfant));
        // PID 1 of the new namespace: nothing mounted here reaches the
        // machine, and every process started here ends with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!monter(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) ::_exit(1);
        if (!monter("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr)) ::_exit(1);
        // Only root's socket folder is replaced, never /run itself (nor
        // /tmp: the build folder, and so the programs under test, may well
        // live there).
        ::mkdir("/run/quorvane-0", 0700);
        if (!monter("tmpfs", "/run/quorvane-0", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700")) ::_exit(1);
        // Where root's sockets once lay, any user could make the folder
        // first: every test here runs with it taken by the test user, and
        // the administrator's world must not care.
        ::mkdir("/tmp/quorvane-0", 0700);
        std::string squat = "mode=0755";
        if (auto u = qv::essais::utilisateur_essai())
            squat += ",uid=" + std::to_string(u->uid) + ",gid=" + std::to_string(u->gid);
        if (!monter("tmpfs", "/tmp/quorvane-0", "tmpfs", MS_NOSUID | MS_NODEV, squat.c_str())) ::_exit(1);
        if (!monter("tmpfs", "/var/lib", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755")) ::_exit(1);
        ::setenv("QV_ESPACE_ISOLE", "1", 1);
        ::testing::InitGoogleTest(&argc, argv);
        int code = RUN_ALL_TESTS();
        // Detached readers may still run: no static destructors, but the
        // leak check of the sanitizer build still happens.
        if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0 && code == 0) code = 1;
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
