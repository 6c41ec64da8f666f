// Writer lease ids on the desktop side. The host names each lease it grants;
// the desktop keeps that id (never the page, never a file) so that a new
// view can take the lease back after a lost connection. At most one
// reserved lease per session.
//
// Lock order: the registry's lock first, then a view's own-lease lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct RegistreBaux {
    std::mutex verrou;
    std::map<std::string, std::string, std::less<>> baux;  // session -> lease id
};

// The lease id a view was last granted.
struct BailPropre {
    std::mutex verrou;
    std::optional<std::string> id;
};

// A grant seen by a view's reader: the view's own id and the session's
// reservation both become `id`.
void capturer_bail(RegistreBaux& registre, std::string_view session, BailPropre& propre, std::string id);

// Forgets the view's own id, and the session's reservation when it is that
// same id (a later grant to another view stays).
void oublier_bail(RegistreBaux& registre, std::string_view session, BailPropre& propre);

// The session ended: its reservation goes, whatever id it holds.
void retirer_bail_session(RegistreBaux& registre, std::string_view session);

bool bail_reserve(RegistreBaux& registre, std::string_view session);

// A copy of the session's reserved id.
std::optional<std::string> bail_de_session(RegistreBaux& registre, std::string_view session);

}  // namespace qv
