// The engine is fed off the output reader's path. The reader numbers a chunk,
// retains it, queues it for the clients and queues it here, all under the
// state lock, then goes back to the pty at once; a thread of its own feeds
// the engine from this queue. Whoever needs the engine as of the last
// numbered chunk (a snapshot, a history page) catches it up first while
// holding the state lock, so nothing can be numbered meanwhile: the engine
// it reads is exactly the one of that chunk boundary.
//
// Locks, in this order: the host's state lock, the engine lock, the queue
// lock. The feeding thread never takes the state lock.
//
// Until the feeding thread is started, every chunk is fed at once, as it is
// queued (a host state built without a console, as tests make it).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "session/hote/file_client.h"
#include "session/moteur/moteur.h"

namespace qv {

// Bytes queued for the engine beyond which the output reader waits for the
// feeding thread: the host's memory stays bounded when the engine is slower
// than the shell, and a catch-up under the state lock stays short.
inline constexpr std::size_t LIMITE_FILE_MODELE = 1 << 20;

// An OUTPUT frame's header: tag, length, sequence number.
inline constexpr std::size_t ENTETE_TRAME_SORTIE = TAILLE_ENTETE_TRAME + 8;

class AlimentationModele {
public:
    explicit AlimentationModele(Moteur* moteur = nullptr) : immediat_(moteur) {}

    // Under the state lock, in numbering order.
    void deposer_sortie(TramePartagee trame_sortie);
    void deposer_redimensionnement(Taille taille);

    // Under the state lock: applies everything queued and returns with the
    // engine lock held, for as long as the caller reads the engine.
    [[nodiscard]] std::unique_lock<std::mutex> rattraper(Moteur& moteur);

    // Output reader, outside the state lock: waits while the queue is full.
    void attendre_place();

    // Starts the feeding thread (before any chunk is queued); it keeps the
    // host's state alive through `proprietaire` and never ends.
    void demarrer(std::shared_ptr<void> proprietaire, Moteur& moteur);

private:
    struct Element {
        TramePartagee trame;  // null for a resize
        Taille taille{};
    };
    // Under the engine lock.
    void appliquer(Moteur& moteur);
    [[noreturn]] void alimenter_en_fond(Moteur& moteur);

    std::mutex verrou_moteur_;
    std::mutex verrou_file_;
    std::condition_variable reveil_;
    std::condition_variable place_;
    std::deque<Element> file_;
    std::size_t octets_ = 0;
    Moteur* immediat_ = nullptr;  // fed at once while no thread feeds it
    bool en_fond_ = false;
};

}  // namespace qv
