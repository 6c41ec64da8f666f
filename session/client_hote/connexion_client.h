// Reaching a session host: its socket opened (retried while the host is
// starting or every slot is busy), then the hello and the attach, each a
// request and the one reply it must get. Each step is separate so that a
// client can report between them; how a failure is worded is the client's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"
#include "session/canal/canal.h"
#include "session/canal/trame.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

inline constexpr std::chrono::milliseconds PAS_OUVERTURE_HOTE{100};

// How both windows say that no host answers at the session's socket: it
// never came, or it is gone (a host killed leaves its socket file behind,
// which no one accepts on).
inline constexpr std::string_view TEXTE_HOTE_ABSENT = "session introuvable (hôte absent)";

// The socket named `nom`, tried every `pas` while it is missing or busy
// for less than `attente`; the last failure otherwise.
Resultat<Canal, EchecCanal> ouvrir_canal_hote(const std::string& nom, std::chrono::steady_clock::duration attente,
                                              std::chrono::milliseconds pas = PAS_OUVERTURE_HOTE);

struct EchecPoignee {
    enum Genre {
        ecriture,    // the request could not be written: `texte`
        lecture,     // the reply could not be read: `texte`
        refus,       // the hello was answered with an ERROR: `texte` is its payload
        inattendue,  // another frame (`trame`), or the end of the stream (none)
    };
    Genre genre = inattendue;
    std::string texte;
    std::optional<Trame> trame;
};

// "Ok(None)", "Err(...)" or "Ok(Some((tag, [...])))" for a failed read or
// an unexpected reply; the refusal's payload; the write failure's text.
std::string decrire_echec_poignee(const EchecPoignee& e);

// The failure as a window words it: the write or read failure's text,
// "refus : <payload>", or `inattendue` followed by what `decrire` makes of
// the unexpected reply (each window names frames its own way).
std::string texte_echec_poignee(const EchecPoignee& e, std::string_view inattendue,
                                std::string (*decrire)(const EchecPoignee&));

// The hello and its reply's text (invalid UTF-8 replaced).
Resultat<std::string, EchecPoignee> saluer_hote(const Canal& canal, const IdentiteClientHote& client);

// The attach and its reply's text. An ERROR is unexpected here.
Resultat<std::string, EchecPoignee> attacher_hote(const Canal& canal, std::string_view session, std::uint64_t last_seq,
                                                  bool ecrivain);

// A connection lost while the session runs (a host cuts off a client that
// fell too far behind) is taken up again: the socket reopened, the hello,
// and an attach after `last_seq`, so that the host replays what was missed
// or, when it no longer holds it, sends a snapshot. With `bail`, the lease
// this client held (the host keeps a cut-off writer's lease suspended) is
// asked back at once. The whole exchange is bounded by `delai`: a host
// that accepts and never answers is given up; one that drops the
// connection before answering is tried again within that time (a host being
// killed may accept a last connection), until no host answers at all.
struct Reprise {
    Canal canal;
    std::uint64_t generation_hote = 0;
    std::string attache;  // the attach reply
};
struct EchecReprise {
    // No host answered at the socket for the whole delay: the session is
    // gone, whatever the window showed of it.
    bool hote_absent = false;
    std::string texte;
};
Resultat<Reprise, EchecReprise> reprendre_hote(const std::string& nom, const IdentiteClientHote& client,
                                               std::string_view session, std::uint64_t last_seq, bool ecrivain,
                                               const std::optional<std::string>& bail,
                                               std::chrono::steady_clock::duration delai);

}  // namespace qv
