// Tests that need a second identity (a peer of another user) run part of
// their work as the unprivileged account named by QV_UTILISATEUR_ESSAI. That
// only works when the tests themselves run as root, as they do in CI.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace qv::essais {

struct UtilisateurEssai {
    uid_t uid;
    gid_t gid;
};

inline std::optional<UtilisateurEssai> utilisateur_essai() {
    const char* nom = std::getenv("QV_UTILISATEUR_ESSAI");
    if (nom == nullptr || *nom == '\0' || geteuid() != 0) return std::nullopt;
    passwd* pw = getpwnam(nom);
    if (pw == nullptr) return std::nullopt;
    return UtilisateurEssai{pw->pw_uid, pw->pw_gid};
}

// In a forked child: become the test user for good. Returns false when the
// switch failed (the child should then exit with a distinctive code).
inline bool devenir(const UtilisateurEssai& u) {
    return setgroups(0, nullptr) == 0 && setresgid(u.gid, u.gid, u.gid) == 0 && setresuid(u.uid, u.uid, u.uid) == 0;
}

}  // namespace qv::essais
