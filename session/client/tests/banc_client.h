// Test bench of the client: the stand-in host (essais/faux_hote.h) and a
// capture of the client's JSON lines.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "essais/faux_hote.h"
#include "session/client/sortie_client.h"

namespace qv::essais {

// Lines written by the client while the capture lives.
class CaptureSortie {
public:
    CaptureSortie() {
        if (pipe(tube_) != 0) ADD_FAILURE() << "pipe";
        lecteur_ = std::thread([this] {
            char tampon[4096];
            ssize_t n;
            while ((n = read(tube_[0], tampon, sizeof tampon)) > 0) lu_.append(tampon, static_cast<size_t>(n));
        });
        definir_sortie_client(tube_[1]);
    }
    ~CaptureSortie() { arreter(); }

    // Ends the capture; the lines written so far.
    std::vector<std::string> arreter() {
        if (lecteur_.joinable()) {
            definir_sortie_client(STDOUT_FILENO);
            close(tube_[1]);
            lecteur_.join();
            close(tube_[0]);
        }
        std::vector<std::string> lignes;
        size_t debut = 0;
        for (size_t fin; (fin = lu_.find('\n', debut)) != std::string::npos; debut = fin + 1)
            lignes.push_back(lu_.substr(debut, fin - debut));
        return lignes;
    }

private:
    int tube_[2]{-1, -1};
    std::thread lecteur_;
    std::string lu_;
};

inline std::vector<std::string> lignes_evenement(const std::vector<std::string>& lignes, const std::string& nom) {
    std::vector<std::string> r;
    for (const auto& l : lignes)
        if (l.rfind("{\"evenement\":\"" + nom + "\"", 0) == 0) r.push_back(l);
    return r;
}

}  // namespace qv::essais
