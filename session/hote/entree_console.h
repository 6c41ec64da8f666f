// Input for the shell goes through a bounded queue drained by one thread.
// Writing straight to the terminal under the input lock would block as soon
// as the program in it stops reading (a pty buffers only a few KB), and with
// it every attach, departure, lease action, resize and close of the host.
// Input that does not fit is not refused: the writer's connection waits for
// room (attendre_place) without holding a host lock, so what a window has
// sent is never lost and the pressure goes back to the sender's socket.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "plateforme/resultat.h"

namespace qv {

class PseudoConsole;

inline constexpr std::size_t LIMITE_ENTREE_CONSOLE = 1 << 20;

class FileEntree {
public:
    // `ecrire` does the blocking write; a failure text goes to `sur_erreur`.
    FileEntree(std::function<Statut(std::string_view)> ecrire, std::function<void(const std::string&)> sur_erreur,
               std::size_t limite = LIMITE_ENTREE_CONSOLE);
    ~FileEntree();
    FileEntree(const FileEntree&) = delete;
    FileEntree& operator=(const FileEntree&) = delete;

    // False when the bytes would take the queue past its limit: nothing of
    // them is queued (input is never cut), and the caller offers them again
    // once attendre_place says they fit. An empty queue takes any size.
    // After arreter, bytes are taken and dropped.
    bool deposer(std::string_view octets);

    // Waits at most `delai` for `n` bytes to fit; true when deposer would
    // now take them (also once stopped).
    bool attendre_place(std::size_t n, std::chrono::milliseconds delai);

    std::size_t octets_en_attente();

    // Stops the thread; what is still queued is dropped, and a wait for room
    // ends at once.
    void arreter();

private:
    void boucle();
    bool tient(std::size_t n) const;  // under verrou_

    std::function<Statut(std::string_view)> ecrire_;
    std::function<void(const std::string&)> sur_erreur_;
    std::size_t limite_;
    std::mutex verrou_;
    std::condition_variable reveil_;  // the thread: work or stop
    std::condition_variable place_;   // waits for room: a block written, or stop
    std::deque<std::string> blocs_;
    std::size_t octets_ = 0;
    bool arret_ = false;
    std::thread fil_;
};

}  // namespace qv
