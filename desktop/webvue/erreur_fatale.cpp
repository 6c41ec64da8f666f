/*
 * Reports fatal errors through a replaceable hook, then stops the process or only the current
 * thread. The hook, a stderr printer by default, is swapped and read under a mutex but called
 * outside it, so a hook may itself install another hook. erreur_fatale exits with 101 on the main
 * thread and throws ArretFil elsewhere; executer_garde catches that without reporting it again.
 * installer_terminaison sends uncaught exceptions to the same hook and exit code.
 */
#include "desktop/webvue/erreur_fatale.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace qv::webvue {

namespace {

void imprimer(std::string_view message, const std::source_location& lieu) {
    std::fprintf(stderr, "erreur fatale : %.*s (%s:%u)\n", static_cast<int>(message.size()), message.data(),
                 lieu.file_name(), static_cast<unsigned>(lieu.line()));
}

std::mutex verrou_crochet;
CrochetFatal crochet_courant = imprimer;

void signaler(std::string_view message, const std::source_location& lieu) {
    CrochetFatal crochet;
    {
        std::lock_guard<std::mutex> g(verrou_crochet);
        crochet = crochet_courant;
    }
    if (crochet) crochet(message, lieu);
}

}  // namespace

CrochetFatal installer_crochet_fatal(CrochetFatal crochet) {
    std::lock_guard<std::mutex> g(verrou_crochet);
    std::swap(crochet, crochet_courant);
    return crochet;
}

// The main thread is the one whose thread id equals the process id.
bool fil_principal() { return syscall(SYS_gettid) == getpid(); }

void erreur_fatale(std::string_view message, const std::source_location& lieu) {
    signaler(message, lieu);
    if (fil_principal()) _exit(101);
    throw ArretFil{std::string(message)};
}

// Returns false with the message when the body throws; ArretFil was already reported by
// erreur_fatale, so only other exceptions are signalled here.
bool executer_garde(const std::function<void()>& corps, std::string* message, const std::source_location& lieu) {
    try {
        corps();
        return true;
    } catch (const ArretFil& a) {
        if (message) *message = a.message;
    } catch (const std::exception& e) {
        if (message) *message = e.what();
        signaler(e.what(), lieu);
    } catch (...) {
        if (message) *message = "exception inconnue";
        signaler("exception inconnue", lieu);
    }
    return false;
}

void installer_terminaison() {
    std::set_terminate([] {
        std::string message = "terminaison sans exception";
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const ArretFil& a) {
                message = a.message;
            } catch (const std::exception& x) {
                message = x.what();
            } catch (...) {
                message = "exception inconnue";
            }
        }
        signaler(message, std::source_location::current());
        _exit(101);
    });
}

}  // namespace qv::webvue
