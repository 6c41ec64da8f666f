// Busy loops beside a test, for the faults that show only on a loaded
// machine (a reader not scheduled for tens of milliseconds). Each loop is a
// child process spinning until the object goes; they are ended by their
// own pids, never by name.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv::essais {

class BouclesOccupees {
public:
    explicit BouclesOccupees(int nombre) {
        for (int i = 0; i < nombre; ++i) {
            pid_t p = ::fork();
            if (p == 0) {
                // Nothing but arithmetic after a fork in a threaded program.
                volatile unsigned long n = 0;
                for (;;) n = n + 1;
            }
            if (p > 0) pids_.push_back(p);
        }
    }
    ~BouclesOccupees() {
        for (pid_t p : pids_) ::kill(p, SIGKILL);
        for (pid_t p : pids_)
            while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {}
    }
    BouclesOccupees(const BouclesOccupees&) = delete;
    BouclesOccupees& operator=(const BouclesOccupees&) = delete;

private:
    std::vector<pid_t> pids_;
};

}  // namespace qv::essais
