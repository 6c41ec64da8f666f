/*
 * Writes the output recording as JSON lines: each line is assembled whole in one buffer, then
 * handed under the lock to the single write loop in Interne, which the size, bytes and raw-line
 * entry points all share. Only creer_enregistrement gives an object its Interne and descriptor, so
 * a default-constructed object has none and drops every line. A failed write closes the
 * descriptor, after which ouvert reports false and later lines are dropped. The failure is
 * journaled while the recording's lock is still held, so the journal's lock is always taken
 * second.
 */
#include "session/journal/enregistrement_sortie.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "plateforme/descripteur.h"

namespace qv {

struct EnregistrementSortie::Interne {
    std::mutex verrou;
    Descripteur fd;  // closed once a write has failed: the recording is over

    // Under the lock. One line and its line feed, in one buffer.
    void ecrire(const std::string& ligne, JournalHote& journal) {
        // After a failure has closed the descriptor it stays invalid, so every later line returns
        // here without touching the file or the journal.
        if (!fd.valide()) return;
        const char* p = ligne.data();
        size_t n = ligne.size();
        while (n > 0) {
            ssize_t r = ::write(fd.get(), p, n);
            // An interrupted write retries the same remaining bytes.
            if (r < 0 && errno == EINTR) continue;
            // A zero return counts as a failure like an error, so the loop cannot spin on a write
            // that makes no progress.
            if (r <= 0) {
                // A gap would make the replay lie about what the shell
                // printed: stop for good rather than skip a chunk.
                fd.fermer();
                ecrire_journal(journal, "enregistrement_interrompu", "");
                return;
            }
            // A short write only advances past what got out, and the loop sends the rest.
            p += r;
            n -= static_cast<size_t>(r);
        }
    }
};

EnregistrementSortie::EnregistrementSortie() = default;
EnregistrementSortie::~EnregistrementSortie() = default;
EnregistrementSortie::EnregistrementSortie(EnregistrementSortie&&) noexcept = default;
EnregistrementSortie& EnregistrementSortie::operator=(EnregistrementSortie&&) noexcept = default;

bool EnregistrementSortie::ouvert() const {
    if (!interne_) return false;
    // The lock is needed because a write on another thread may close the descriptor at any moment.
    std::lock_guard verrou(interne_->verrou);
    return interne_->fd.valide();
}

void EnregistrementSortie::enregistrer_ligne(std::string_view ligne, JournalHote& journal) {
    if (!interne_) return;
    std::string l;
    // One extra byte for the line feed, so the line is built with a single allocation.
    l.reserve(ligne.size() + 1);
    l += ligne;
    l += '\n';
    std::lock_guard verrou(interne_->verrou);
    interne_->ecrire(l, journal);
}

void EnregistrementSortie::enregistrer_taille(Taille taille, JournalHote& journal) {
    // lignes is written before colonnes; the test's Taille{120, 30} comes out as [30,120].
    enregistrer_ligne("{\"taille\":[" + std::to_string(taille.lignes) + "," + std::to_string(taille.colonnes) + "]}",
                      journal);
}

void EnregistrementSortie::enregistrer_octets(std::span<const uint8_t> octets, JournalHote& journal) {
    if (!interne_) return;
    // Each byte becomes two lowercase digits, high nibble first: 27 gives "1b" and 0xa0 gives
    // "a0".
    static constexpr char HEX[] = "0123456789abcdef";
    static constexpr std::string_view DEBUT = "{\"octets\":\"";
    std::string l;
    // Room for the prefix, two characters per byte and the three closing characters "\"}\n".
    l.reserve(DEBUT.size() + 2 * octets.size() + 3);
    l += DEBUT;
    for (uint8_t o : octets) {
        l += HEX[o >> 4];
        l += HEX[o & 0xF];
    }
    l += "\"}\n";
    std::lock_guard verrou(interne_->verrou);
    interne_->ecrire(l, journal);
}

Resultat<EnregistrementSortie> creer_enregistrement(const std::string& chemin) {
    // O_TRUNC empties a leftover recording, and O_CLOEXEC keeps the descriptor out of programs
    // started with exec.
    int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        // errno is saved at once because the string building below may change it.
        int err = errno;
        char tampon[256];
        std::string s = "enregistrement : ";
        // The text comes from strerror_r's return value; for a missing directory the test expects
        // "No such file or directory (os error 2)".
        s += strerror_r(err, tampon, sizeof tampon);
        s += " (os error " + std::to_string(err) + ")";
        return echec(s);
    }
    EnregistrementSortie e;
    // This is the only place an Interne is made, so only a successful creation records anything.
    e.interne_ = std::make_unique<EnregistrementSortie::Interne>();
    e.interne_->fd = Descripteur(fd);
    return e;
}

}  // namespace qv
