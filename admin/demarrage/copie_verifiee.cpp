/*
 * Installs a checked copy of a program. The source is read whole into memory and hashed with
 * GLib's SHA-256. Its digest is compared with the expected one, letter case ignored. A destination
 * that is already a root-owned 0700 regular file with the same digest is kept. Otherwise the same
 * bytes go to a per-process temporary file, which is synced and renamed over the destination, and
 * then the parent folder is synced.
 */
#include "admin/demarrage/copie_verifiee.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>

#include "plateforme/lancement.h"

namespace qv {

namespace {

std::string texte_chemin(const std::filesystem::path& chemin, std::string_view operation, int err) {
    return chemin.string() + " : " + message_erreur_os(operation, err);
}

// The whole file, read through the descriptor already opened.
Resultat<std::string, int> lire_tout(int fd) {
    std::string contenu;
    char tampon[65536];
    for (;;) {
        ssize_t n = ::read(fd, tampon, sizeof tampon);
        // A read interrupted by a signal is retried; any other error returns its errno and drops
        // what was read so far. A return of 0 means end of file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return echec(errno);
        if (n == 0) return contenu;
        contenu.append(tampon, static_cast<size_t>(n));
    }
}

// The bytes are compared after ASCII lowercasing, so "AB12" matches "ab12"; strings of different
// lengths fail at once.
bool egal_sans_casse(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    }
    return true;
}

// A destination is kept only when nobody but root could have written it
// and it holds the verified bytes.
bool copie_deja_en_place(const std::filesystem::path& destination, std::string_view empreinte) {
    // With O_NOFOLLOW a link at the destination fails to open, so it counts as not in place and is
    // replaced by the rename. fstat checks the same descriptor that is then read.
    int fd = ::open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The mode must be exactly 0700, with no setuid, setgid, sticky, group or other bits, and the
    // owner must be uid 0.
    bool conforme = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0700;
    if (conforme) {
        auto contenu = lire_tout(fd);
        conforme = false;
        if (contenu.ok()) {
            auto e = empreinte_sha256(*contenu);
            // `empreinte` is the digest just computed in lowercase, so a plain comparison is
            // enough here.
            conforme = e.ok() && *e == empreinte;
        }
    }
    ::close(fd);
    return conforme;
}

Statut ecrire_tout(int fd, std::string_view octets) {
    size_t fait = 0;
    while (fait < octets.size()) {
        // write may take fewer bytes than asked; the loop goes on from the first byte not yet
        // written.
        ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return echec(message_erreur_os("write", errno));
        fait += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Resultat<std::string> empreinte_sha256(std::string_view octets) {
    GChecksum* somme = g_checksum_new(G_CHECKSUM_SHA256);
    if (somme == nullptr) return echec("GChecksum : SHA-256 indisponible");
    // g_checksum_update takes a signed length: feed large inputs in slices.
    const size_t tranche = 1 << 30;
    for (size_t p = 0; p < octets.size(); p += tranche) {
        size_t n = std::min(tranche, octets.size() - p);
        g_checksum_update(somme, reinterpret_cast<const guchar*>(octets.data() + p), static_cast<gssize>(n));
    }
    // The string belongs to the checksum object, so it is copied into a std::string before
    // g_checksum_free.
    std::string texte = g_checksum_get_string(somme);
    g_checksum_free(somme);
    return texte;
}

Statut installer_copie_verifiee(const std::filesystem::path& source, std::string_view empreinte_attendue,
                                const std::filesystem::path& destination) {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return echec(texte_chemin(source, "open", errno));
    // The bytes that are hashed are the very bytes written later, so a change to the source after
    // this read cannot reach the copy.
    auto contenu = lire_tout(fd);
    ::close(fd);
    if (!contenu.ok()) return echec(message_erreur_os("read", contenu.erreur()));

    auto empreinte = empreinte_sha256(*contenu);
    if (!empreinte.ok()) return echec(empreinte.erreur());
    if (!egal_sans_casse(*empreinte, empreinte_attendue)) {
        return echec(source.string() + " : empreinte " + *empreinte + " différente de l'empreinte attendue");
    }

    if (copie_deja_en_place(destination, *empreinte)) return {};

    std::filesystem::path temporaire = destination;
    // One temporary name per process: two starts installing at once never
    // remove or rename each other's file. A leftover of an interrupted
    // install (or anything planted there) is removed, never followed: the
    // new file is created afresh.
    temporaire += ".tmp." + std::to_string(::getpid());
    if (::unlink(temporaire.c_str()) != 0 && errno != ENOENT) {
        return echec(texte_chemin(temporaire, "unlink", errno));
    }
    // O_EXCL fails if anything reappeared at the name after the unlink. The mode given here is
    // reduced by the umask, and fchmod then makes it exact.
    int sortie = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (sortie < 0) return echec(texte_chemin(temporaire, "open", errno));
    Statut ecrit = ecrire_tout(sortie, *contenu);
    if (ecrit.ok() && ::fchmod(sortie, 0700) != 0) ecrit = echec(message_erreur_os("fchmod", errno));
    // The data reaches the disk before the rename, so after a crash the destination is never a
    // partly written file.
    if (ecrit.ok() && ::fsync(sortie) != 0) ecrit = echec(message_erreur_os("fsync", errno));
    // A close error is reported only when no earlier step failed, so the first error is the one
    // returned.
    if (::close(sortie) != 0 && ecrit.ok()) ecrit = echec(message_erreur_os("close", errno));
    if (!ecrit.ok()) return echec(temporaire.string() + " : " + ecrit.erreur());

    // rename replaces the destination in one step, so it holds either the old file or the complete
    // new one.
    if (::rename(temporaire.c_str(), destination.c_str()) != 0) {
        return echec(texte_chemin(destination, "rename", errno));
    }
    // Syncing the folder makes the rename itself durable. If the folder cannot be opened, this
    // step is skipped and the install still succeeds.
    int dossier = ::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier >= 0) {
        int r = ::fsync(dossier);
        // errno is saved before close, which could overwrite it.
        int err = errno;
        ::close(dossier);
        if (r != 0) return echec(texte_chemin(destination.parent_path(), "fsync", err));
    }
    return {};
}

}  // namespace qv
