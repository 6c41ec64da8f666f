/*
 * Appends one JSON line per call to `client.jsonl` in the per-user folder, holding the timestamp,
 * the event, the pid and the caller's extra members. With no folder nothing is written, and any
 * later failure drops the line silently.
 */
#include "desktop/journal_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "desktop/contexte.h"
#include "desktop/webvue/dossier_utilisateur.h"
#include "session/journal/journal.h"

namespace qv {

void journaliser(std::string_view evenement, std::string_view membres) {
    const std::string identifiant(IDENTIFIANT_APPLICATION);
    auto dossier = webvue::dossier_utilisateur(identifiant);
    if (!dossier) return;
    (void)webvue::preparer_dossier_utilisateur(identifiant);
    std::string ligne = construire_enregistrement(horodatage_unix_ms(), evenement,
                                                  ",\"pid\":" + std::to_string(getpid()) + std::string(membres));
    ligne += '\n';
    // Mode 0600 applies only when the file is created.
    int fd = ::open((*dossier + "/client.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write: O_APPEND puts the whole line at the end in one piece.
    ssize_t n;
    // Retried only on `EINTR`; a short write is not completed.
    do {
        n = ::write(fd, ligne.data(), ligne.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

}  // namespace qv
