// Four shells spinning beside a test, as a loaded machine has them: the
// tests that must hold under load run once with them. They are killed when
// the value goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qv::essais {

class BouclesOccupees {
public:
    explicit BouclesOccupees(int nombre = 4) {
        for (int i = 0; i < nombre; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BouclesOccupees() {
        for (pid_t p : pids_) ::kill(p, SIGKILL);
        for (pid_t p : pids_) ::waitpid(p, nullptr, 0);
    }
    BouclesOccupees(const BouclesOccupees&) = delete;
    BouclesOccupees& operator=(const BouclesOccupees&) = delete;

    int nombre() const { return static_cast<int>(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

}  // namespace qv::essais
