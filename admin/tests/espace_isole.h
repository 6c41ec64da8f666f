// The administrator's tests run as root in a PID and mount namespace of
// their own: /proc shows only their processes, root's socket folder
// /run/quorvane-0 and /var/lib are empty tmpfs, and /tmp/quorvane-0 is a
// folder of the test user's (as any user could make it). Parallel tests and
// the machine's own administrator world never meet, and every manager and
// host a test starts dies with the namespace.
//
// Linking qv_admin_essai gives the test program this main.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace qv::essais {

// The unprivileged test user (QV_UTILISATEUR_ESSAI, else "quortest"); none
// when it does not exist.
struct UtilisateurEssai {
    uid_t uid;
    gid_t gid;
};
std::optional<UtilisateurEssai> utilisateur_essai();

}  // namespace qv::essais
