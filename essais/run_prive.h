// Gives the calling test process a /run of its own (an empty tmpfs in a
// mount namespace of its own), inherited by every process it starts: root's
// socket folder, /run/quorvane-0, then holds only what this test makes, and
// the test can say what is left in it. The rest of the machine, other tests
// included, sees nothing of it. Root only; call it on the thread that
// starts the processes, before it starts them.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qv::essais {

inline bool run_prive() {
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("quorvane-essai", "/run", "tmpfs", 0, "mode=0755") == 0;
}

}  // namespace qv::essais
