// Fatal errors of the window programs: a broken invariant, an exception no
// one caught, a thread body that failed. The process's hook (the desktop
// journals "panique" with the place) runs first; then one line goes to
// standard error. On the main thread the process ends with code 101; any
// other thread ends alone and the process goes on.
#pragma once

#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace qv::webvue {

using CrochetFatal = std::function<void(std::string_view message, const std::source_location& lieu)>;

// Installs the hook and returns the previous one, so a new hook can hand on
// to it. The first hook writes "erreur fatale : <message> (<file>:<line>)"
// to standard error.
CrochetFatal installer_crochet_fatal(CrochetFatal crochet);

// Reports the failure through the hook and ends the main thread's process
// (exit 101) or the calling thread (by throwing ArretFil, which the guards
// below catch).
[[noreturn]] void erreur_fatale(std::string_view message,
                                const std::source_location& lieu = std::source_location::current());

// Thrown to unwind a thread after its fatal error was reported.
struct ArretFil {
    std::string message;
};

// Runs a thread body or a task: a fatal error or an escaping exception is
// reported (once) and ends only this body; returns false in that case and
// gives the message.
bool executer_garde(const std::function<void()>& corps, std::string* message = nullptr,
                    const std::source_location& lieu = std::source_location::current());

// std::set_terminate: an exception that escaped everything is reported and
// the process ends with 101.
void installer_terminaison();

// Whether the calling thread is the process's main thread.
bool fil_principal();

}  // namespace qv::webvue
