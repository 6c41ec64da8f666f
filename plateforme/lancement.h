// Starting programs: as a direct child that we follow through a pidfd (the
// manager's hosts), or fully detached (the desktop starting the manager).
// Environment changes are made in the child's envp, never with setenv in our
// own threaded process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plateforme/processus.h"
#include "plateforme/resultat.h"

namespace qv {

// "<operation> : <system text> (os error N)", the system text in English
// whatever the locale.
std::string message_erreur_os(std::string_view operation, int code);

// In a freshly forked child, before exec: every signal back to its default
// and nothing blocked, so the program started does not inherit our choices
// (SIGPIPE ignored, threads' masks). Async-signal-safe.
void reinitialiser_signaux_enfant();

// A copy of the current environment, "NOM=valeur" per entry.
std::vector<std::string> environnement_processus();

// Sets NOM=valeur in an environment list, replacing an existing entry.
void fixer_variable(std::vector<std::string>& environnement, std::string_view nom, std::string_view valeur);

// The value of NOM in an environment list; nullptr when absent.
const char* lire_variable(const std::vector<std::string>& environnement, std::string_view nom);

// The path of the running program (/proc/self/exe).
Resultat<std::string> chemin_programme();

// In a forked child, before exec: `source` becomes descriptor `cible`,
// left open across the exec (one already in place only loses its
// close-on-exec flag, which dup2 would not clear). Async-signal-safe; 0 or
// an errno.
int placer_descripteur(int source, int cible);

// The same descriptor as standard input, output and error.
int placer_flux_standard(int fd);

// fork, then in the child: signals back to their defaults, `preparer`
// (async-signal-safe work only; it gives 0 or an errno, and places the
// descriptors the program gets with placer_descripteur), every descriptor
// from `premier_ferme` on closed at exec, and execvpe. A failure of
// `preparer` or of the exec comes back through a close-on-exec pipe as its
// errno (the child is then reaped), never as a child ending 127. argv and
// envp are built before: the child of a threaded process may not allocate.
Resultat<pid_t, int> forker_executer(char* const* argv, char* const* envp, int (*preparer)(void*), void* contexte,
                                     int premier_ferme = 3);

// Starts arguments[0] (searched in PATH when it holds no "/") as our child:
// leader of a new session, default signal dispositions, empty signal mask,
// /dev/null on 0, 1 and 2, no other descriptor, exactly the given
// environment. A program that cannot be executed is a failure
// "CreateProcessW : <system text> (os error N)", never a child ending 127.
Resultat<ProcessusEnfant> lancer_enfant(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environnement);

// The same start, but the program is not our child: an intermediate process
// forks it and ends at once, so that nothing is left to reap.
Statut lancer_detache(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement);

}  // namespace qv
