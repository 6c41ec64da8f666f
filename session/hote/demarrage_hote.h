// The `hote` role: start-up, the accept loop, the output path and the end of
// the session. A host is one process per session; it never returns once it
// serves: the process ends through the end of the session.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conpty/conpty.h"
#include "session/commande/options_hote.h"
#include "session/hote/etat_hote.h"

namespace qv {

// 2 or 3 when start-up fails; never returns otherwise.
int executer_hote(const OptionsHote& options);

// What the dispatch calls: the whole argument list and the engine keyword
// it has already checked.
int executer_hote_arguments(const std::vector<std::string>& args, const std::string& modele);

// Thread bodies.
void lire_sortie_console(std::shared_ptr<EtatHote> h, SortieConsole sortie);
void attendre_shell(std::shared_ptr<PseudoConsole> console);
[[noreturn]] void terminer_session(std::thread lecteur, std::shared_ptr<EtatHote> h);

// Books one output chunk: number, engine, recording, retention, broadcast.
// Under the state lock. Returns the longest client queue after it, in frames.
std::size_t comptabiliser_sortie(EtatHote& h, std::string_view morceau);

}  // namespace qv
