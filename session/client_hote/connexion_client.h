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

// The hello and its reply's text (invalid UTF-8 replaced).
Resultat<std::string, EchecPoignee> saluer_hote(const Canal& canal, const IdentiteClientHote& client);

// The attach and its reply's text. An ERROR is unexpected here.
Resultat<std::string, EchecPoignee> attacher_hote(const Canal& canal, std::string_view session, std::uint64_t last_seq,
                                                  bool ecrivain);

}  // namespace qv
