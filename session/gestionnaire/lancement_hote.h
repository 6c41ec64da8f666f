// Starting a session host as the manager's own child (so that its exit code
// is known) and opening a host's socket as its manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/processus.h"
#include "plateforme/resultat.h"
#include "session/canal/canal.h"
#include "session/gestionnaire/etat_gestionnaire.h"
#include "session/gestionnaire/manifeste.h"

namespace qv {

inline constexpr std::string_view HELLO_GESTIONNAIRE =
    R"({"protocol_min":1,"protocol_max":1,"client_kind":"manager","client_version":"poc"})";

struct LienHote {
    Canal canal;
    std::string reponse;  // the host's hello reply
};

// Opens the host's socket, retrying while there is no server yet (or every
// instance is busy) for up to `limite_s` seconds, then exchanges hellos.
// With `pid_attendu`, the server must be that process, checked through the
// socket's peer credentials before a byte is sent: a hello to any other
// server would hand it our place as its manager. `enfant`, when given, ends
// the wait early if the host has already stopped.
Resultat<LienHote> connecter_hote_gestionnaire(std::string_view sid, std::string_view session, std::uint32_t limite_s,
                                               std::optional<std::uint32_t> pid_attendu,
                                               ProcessusEnfant* enfant = nullptr);

// A host we stop following is still our child: it is reaped on a thread of
// its own once it ends, so that it never lingers as a zombie under its pid
// (which would read as an ended host to every later check of that pid).
void laisser_enfant(ProcessusEnfant enfant);

// Starts `quor-session-poc hote` for the session and becomes its manager.
// `modele` gives profil, libelle, nom, jeton and favori; pid, start_time and
// generation come from the launch. A host that was started but could not be
// confirmed keeps running, without a manager.
// `programme` is the executable to start (empty: this program itself).
Resultat<HoteConnu> lancer_hote(const std::string& programme, const std::string& dossier, std::string_view sid,
                                std::string_view session, std::string_view commande, std::uint64_t generation,
                                const FicheSession& modele);

}  // namespace qv
