/*
 * Resolves known folders from fixed paths or environment variables, creates or checks private
 * folders, and writes files so that a crash leaves either the old or the new content. Both folder
 * entry points go through controler: creer_dossier_prive lets it tighten the permission bits,
 * while verifier_dossier_prive only reports. ecrire_fichier_atomique writes to a uniquely named
 * file beside the target, syncs it, renames it over the target and then syncs the folder. Every
 * failure comes back as a Statut or Resultat whose text names the path, with system errors
 * formatted by message_erreur_os.
 */
#include "plateforme/dossiers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "plateforme/aleatoire.h"
#include "plateforme/lancement.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// An empty value counts as unset, so HOME="" falls through to the error instead of giving a
// relative ".local/share".
const char* variable_non_vide(const char* nom) {
    const char* v = std::getenv(nom);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

std::string erreur_dossier(const fs::path& dossier, int code) {
    return message_erreur_os("dossier " + dossier.string(), code);
}

// lstat rather than stat, so a symbolic link is refused as a link instead of being followed to a
// folder it points at. The checks run in order: link, type, owner, then the group and other bits.
// Only a folder already owned by the effective user can reach chmod. With resserrer a mode of 0750
// becomes 0700; without it the same mode is an error.
Statut controler(const fs::path& dossier, bool resserrer) {
    struct stat st {};
    if (::lstat(dossier.c_str(), &st) != 0) return echec(erreur_dossier(dossier, errno));
    if (S_ISLNK(st.st_mode)) return echec("dossier " + dossier.string() + " : lien symbolique refusé");
    if (!S_ISDIR(st.st_mode)) return echec("dossier " + dossier.string() + " : n'est pas un dossier");
    if (st.st_uid != ::geteuid()) {
        return echec("dossier " + dossier.string() + " : propriétaire " + std::to_string(st.st_uid) + " au lieu de " +
                     std::to_string(::geteuid()));
    }
    if ((st.st_mode & 077) != 0) {
        if (!resserrer) return echec("dossier " + dossier.string() + " : accessible à d'autres utilisateurs");
        if (::chmod(dossier.c_str(), 0700) != 0) return echec(erreur_dossier(dossier, errno));
    }
    return {};
}

Statut ecrire_tout(int fd, std::string_view contenu) {
    const char* p = contenu.data();
    std::size_t reste = contenu.size();
    while (reste > 0) {
        ssize_t n = ::write(fd, p, reste);
        if (n < 0) {
            if (errno == EINTR) continue;
            return echec(errno == 0 ? std::string("write") : message_erreur_os("write", errno));
        }
        p += n;
        reste -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Resultat<fs::path> dossier_connu(DossierConnu quel) {
    switch (quel) {
        case DossierConnu::DonneesProgrammes: return fs::path("/var/lib");
        case DossierConnu::Systeme: return fs::path("/usr/bin");
        case DossierConnu::DonneesLocales:
            // The first non-empty variable wins: with LOCALAPPDATA unset and HOME=/home/a, the
            // result is /home/a/.local/share.
            if (const char* v = variable_non_vide("LOCALAPPDATA")) return fs::path(v);
            if (const char* v = variable_non_vide("XDG_DATA_HOME")) return fs::path(v);
            if (const char* v = variable_non_vide("HOME")) return fs::path(v) / ".local" / "share";
            return echec("dossier connu introuvable : ni LOCALAPPDATA, ni XDG_DATA_HOME, ni HOME");
    }
    return echec("dossier connu inconnu");
}

Statut verifier_dossier_prive(const fs::path& dossier) { return controler(dossier, false); }

// Parents come from create_directories and are not checked. EEXIST is accepted so that a folder
// already there still goes through controler. The umask can only remove bits from 0700, and
// controler looks at nothing but the owner and the 077 bits.
Statut creer_dossier_prive(const fs::path& dossier) {
    if (dossier.empty()) return echec("dossier vide");
    fs::path parent = dossier.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return echec(erreur_dossier(parent, ec.value()));
    }
    if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) return echec(erreur_dossier(dossier, errno));
    return controler(dossier, true);
}

Statut ecrire_fichier_atomique(const fs::path& fichier, std::string_view contenu, mode_t mode) {
    fs::path dossier = fichier.parent_path();
    if (dossier.empty()) dossier = ".";
    fs::path temporaire = fichier;
    // The pid and 8 random hex digits keep two processes, or two calls in one process, off the
    // same temporary: "a.conf" becomes "a.conf.tmp-4321-9f3c0b12". O_EXCL fails on an existing
    // name instead of reusing it, and O_NOFOLLOW refuses a link placed at that name.
    temporaire += ".tmp-" + std::to_string(::getpid()) + "-" + generer_jeton_hex().substr(0, 8);
    int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return echec(message_erreur_os("ouverture de " + temporaire.string(), errno));
    // Each failure before the rename closes and removes the temporary, so the target keeps its old
    // content.
    auto abandonner = [&](std::string message) -> Statut {
        ::close(fd);
        ::unlink(temporaire.c_str());
        return echec(std::move(message));
    };
    // The umask must not loosen or tighten the mode the caller asked for.
    if (::fchmod(fd, mode) != 0) return abandonner(message_erreur_os("fchmod " + temporaire.string(), errno));
    if (auto e = ecrire_tout(fd, contenu); !e.ok()) return abandonner(e.erreur() + " " + temporaire.string());
    if (::fsync(fd) != 0) return abandonner(message_erreur_os("fsync " + temporaire.string(), errno));
    // close can report a delayed write error, so it is checked before the rename makes the content
    // visible.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temporaire.c_str());
        return echec(message_erreur_os("close " + temporaire.string(), e));
    }
    // rename replaces the target in one step: readers see either the old file or the new one.
    if (::rename(temporaire.c_str(), fichier.c_str()) != 0) {
        int e = errno;
        ::unlink(temporaire.c_str());
        return echec(message_erreur_os("rename " + fichier.string(), e));
    }
    // Syncing the folder makes the rename itself durable. A failure from here on is reported after
    // the target already holds the new content.
    int fd_dossier = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dossier < 0) return echec(message_erreur_os("ouverture de " + dossier.string(), errno));
    int r = ::fsync(fd_dossier);
    int e = errno;
    ::close(fd_dossier);
    if (r != 0) return echec(message_erreur_os("fsync " + dossier.string(), e));
    return {};
}

}  // namespace qv
