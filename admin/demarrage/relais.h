// The hand-off between two administrator windows of the same user: a second
// start gives its shell profile to the window that already runs and ends.
//
// On the socket "\\.\pipe\quor.<SID>.adm.fenetre" the starting instance
// writes a u32 little-endian tag 0x5156, a u32 little-endian length (at most
// 32) and that many bytes: a profile id of the administrator world, or
// nothing. The running one answers one byte: 1 when it took the request, 0
// for a wrong tag or an over-long payload. Either side gives up on the other
// after 5 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"
#include "session/canal/canal.h"

namespace qv {

inline constexpr uint32_t ETIQUETTE_RELAIS = 0x5156;
inline constexpr uint32_t TAILLE_RELAIS_MAX = 32;
inline constexpr std::chrono::milliseconds DELAI_RELAIS{5000};

std::string nom_canal_fenetre(std::string_view sid);

// The bytes a starting instance sends for this payload.
std::string encoder_relais(uint32_t etiquette, std::string_view charge);

// Sends the profile (none: an empty payload) to the running window of this
// user; true only when it answered 1 within `delai`. No server, a server of
// another user or not elevated, silence, or any other answer: false.
bool transmettre_profil(std::string_view sid, const std::optional<std::string>& profil,
                        std::chrono::milliseconds delai = DELAI_RELAIS);

// What the window does with a request: the payload as received (at most 32
// bytes), the answer byte back.
using RappelRelais = std::function<uint8_t(std::string_view charge)>;

// The receiving end, held for the process's life. Made before the window
// exists: a request that arrives before the window installs its callback
// waits for it, within the 5 s of that request.
class RecepteurRelais {
public:
    // First instance only: code 5 when another process already serves it.
    static Resultat<std::shared_ptr<RecepteurRelais>, EchecCanal> creer(std::string_view sid);

    void installer_rappel(RappelRelais rappel);

    struct Etat;
    explicit RecepteurRelais(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}

private:
    std::shared_ptr<Etat> etat_;
};

}  // namespace qv
