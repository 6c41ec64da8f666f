#include "essais/environnement_essai.h"

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace qv::essais {

namespace {

struct Environnement {
    std::string dossier;
    pid_t createur = 0;
};

// Never destroyed: the removal at exit runs after static destructors may
// have begun.
Environnement& environnement() {
    static auto* e = new Environnement;
    return *e;
}

// Forked children that end with exit() run the same handlers: only the
// process that made the folder removes it.
void retirer_dossier() {
    Environnement& e = environnement();
    if (e.dossier.empty() || ::getpid() != e.createur) return;
    std::error_code ignore;
    std::filesystem::remove_all(e.dossier, ignore);
}

void signaler(const char* quoi, const std::string& chemin) {
    std::fprintf(stderr, "environnement d'essai : %s %s : %s\n", quoi, chemin.c_str(), std::strerror(errno));
}

// An empty tmpfs over `dossier` in this namespace only, owned by `uid`.
// The folder itself is made as the product would make it when it is
// missing, and never removed: another test program may have its own tmpfs
// over it.
bool masquer(const std::string& dossier, uid_t uid, gid_t gid) {
    if (::mkdir(dossier.c_str(), 0700) == 0) {
        if (::chown(dossier.c_str(), uid, gid) != 0) {
            signaler("chown", dossier);
            return false;
        }
    } else if (errno != EEXIST) {
        signaler("mkdir", dossier);
        return false;
    }
    const std::string options = "mode=0700,uid=" + std::to_string(uid) + ",gid=" + std::to_string(gid);
    if (::mount("essai", dossier.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        signaler("mount", dossier);
        return false;
    }
    return true;
}

// Root's tests make servers in root's own socket folder (and start the
// test user's in theirs): in a mount namespace of this program's, those
// folders are its own.
void isoler_dossiers_sockets() {
    if (::geteuid() != 0) return;
    if (::unshare(CLONE_NEWNS) != 0) {
        signaler("unshare", "(espace de montage)");
        return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        signaler("mount", "/ (privé)");
        return;
    }
    if (!masquer("/run/quorvane-0", 0, 0)) return;
    // The test user's folder, as essais/utilisateur_essai.h names that user.
    const char* nom = std::getenv("QV_UTILISATEUR_ESSAI");
    if (nom == nullptr || *nom == '\0') return;
    if (const passwd* u = ::getpwnam(nom)) masquer("/tmp/quorvane-" + std::to_string(u->pw_uid), u->pw_uid, u->pw_gid);
}

}  // namespace

void preparer_environnement_essai() {
    Environnement& e = environnement();
    if (!e.dossier.empty()) return;
    char modele[] = "/tmp/qv-essai-XXXXXX";
    if (::mkdtemp(modele) == nullptr) {
        signaler("mkdtemp", modele);
        std::exit(1);
    }
    e.dossier = modele;
    e.createur = ::getpid();
    std::atexit(retirer_dossier);
    // Reachable by the test user's processes, which may be handed folders
    // of their own inside it.
    ::chmod(e.dossier.c_str(), 0755);
    const std::string maison = e.dossier + "/maison";
    if (::mkdir(maison.c_str(), 0755) != 0) {
        signaler("mkdir", maison);
        std::exit(1);
    }
    ::setenv("HOME", maison.c_str(), 1);
    // Each would name a start-up file or a per-user folder of this machine
    // in place of the empty home.
    for (const char* v :
         {"ENV", "BASH_ENV", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "LOCALAPPDATA"})
        ::unsetenv(v);
    isoler_dossiers_sockets();
}

const std::string& dossier_programme_essai() { return environnement().dossier; }

std::string dossier_temporaire_essai(std::string_view prefixe) {
    const std::string& racine = environnement().dossier;
    std::string modele = (racine.empty() ? std::string("/tmp") : racine) + "/" + std::string(prefixe) + "-XXXXXX";
    if (::mkdtemp(modele.data()) == nullptr) return {};
    return modele;
}

}  // namespace qv::essais
