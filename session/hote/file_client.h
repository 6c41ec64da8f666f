// The outgoing frames of one connection. Producers (the output reader, other
// clients' requests, the watchdog, the end of the session) only append under
// a short lock and never wait for the peer; one writer thread per queue does
// the writing. A peer that stops reading is cut off rather than allowed to
// hold memory or slow the host down.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "session/canal/canal.h"
#include "session/canal/trame.h"

namespace qv {

inline constexpr std::size_t LIMITE_FILE_CLIENT = 1024;
// What one wake-up of a writer gathers into a single write at most.
inline constexpr std::size_t TRAMES_PAR_ECRITURE = 64;
inline constexpr std::size_t OCTETS_PAR_ECRITURE = 1 << 20;

// A frame encoded once (tag, length, payload) and shared, never copied, by
// every queue it goes to: one output chunk reaches every client and the
// retained output as one buffer.
using TramePartagee = std::shared_ptr<const std::string>;

TramePartagee trame_partagee(EtiquetteTrame etiquette, std::string_view charge);

struct FileClient {
    std::shared_ptr<Canal> canal;
    std::size_t limite = LIMITE_FILE_CLIENT;

    std::mutex verrou;
    std::condition_variable reveil;
    std::deque<TramePartagee> trames;
    bool ferme = false;
    bool ejecte = false;
    bool attente_finale = false;  // linger: 2 s after the last frame, then cut
    bool en_ecriture = false;     // the writer holds a frame it is still sending
    bool lecture_finie = false;   // the owner has stopped reading the connection
};

std::shared_ptr<FileClient> creer_file_client(std::shared_ptr<Canal> canal, std::size_t limite = LIMITE_FILE_CLIENT);

// Never blocks. Oversized payloads and frames after the close are dropped;
// one frame too many ejects the connection (queue emptied, closed, socket
// cut so both the request loop's read and the writer's write end at once).
void mettre_trame_en_file(FileClient& file, EtiquetteTrame etiquette, std::string_view charge);
// The same for a frame already encoded (its payload was checked then).
// Returns the frames waiting after it (0 when it was dropped or ejected).
std::size_t mettre_trame_partagee_en_file(FileClient& file, TramePartagee trame);

void fermer_file(FileClient& file);

// Nothing waits to be written (a frame being written no longer counts).
bool file_terminee(FileClient& file);

// True when nothing waits and the writer is not in the middle of a frame:
// what a departure waits for before it lets the connection go.
bool file_videe(FileClient& file);

bool file_ejectee(FileClient& file);

// The owner's read loop has ended: from now on a failed write is only the
// end of a connection already gone, never an ejection. Returns whether the
// queue was ejected before that.
bool terminer_lecture(FileClient& file);

// Drops what is queued, queues one last frame and closes the queue with the
// linger flag: the frame leaves, and 2 s later the connection is cut.
void remplacer_par_derniere_trame(FileClient& file, EtiquetteTrame etiquette, std::string_view charge);

// Cuts the connection now: frames still queued are dropped.
void ejecter_file(FileClient& file);

std::thread demarrer_ecrivain_file(std::shared_ptr<FileClient> file);

// Closes the queue, lets what is queued leave for at most `delai`, then cuts
// the connection and joins the writer: a peer that stopped reading cannot
// keep the thread (and the connection) forever.
void terminer_ecrivain_file(FileClient& file, std::thread& ecrivain,
                            std::chrono::milliseconds delai = std::chrono::milliseconds(2000));
void vider_file_client(std::shared_ptr<FileClient> file);

}  // namespace qv
