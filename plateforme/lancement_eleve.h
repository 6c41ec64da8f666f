// Starting a program with administrator rights through the system's
// elevation prompt: pkexec with the program's absolute path and its
// arguments, no shell. pkexec keeps no environment; the set-up installs a
// polkit action for the program's path that keeps the display.
#pragma once

#include <string>
#include <vector>

#include "plateforme/resultat.h"

namespace qv {

inline constexpr const char* LANCEUR_ELEVATION = "/usr/bin/pkexec";

// Runs `lanceur programme arguments...` (when the caller is already root,
// the program itself) and returns once the prompt was answered: true when
// the program started, false when the user dismissed the prompt (exit
// 126). Failures: "pkexec : autorisation impossible (127)",
// "pkexec : <system text> (os error N)" when it cannot be started.
//
// How the answer is known: the child gets a pipe's write end at fd 3;
// pkexec marks every fd >= 3 close-on-exec once authorised, so the pipe's
// end while the process still runs (after a 200 ms grace) means started.
// A detached waiter reaps the process whenever it ends.
Resultat<bool> lancer_eleve(const std::string& lanceur, const std::string& programme,
                            const std::vector<std::string>& arguments);

}  // namespace qv
