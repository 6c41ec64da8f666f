// The manager's control socket: JSON-RPC 2.0, one request per line, one
// reply line per request. Members are found by key search in the whole line,
// so callers write compact JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/canal/canal.h"
#include "session/canal/membres_json.h"
#include "session/canal/nom_affiche.h"
#include "session/gestionnaire/etat_gestionnaire.h"
#include "session/gestionnaire/profils.h"

namespace qv {

inline constexpr std::size_t LIGNE_CONTROLE_MAX = 16384;

// Time a connection has for each request line: silent or dripping callers
// give their slot back instead of holding the socket for everyone.
inline constexpr unsigned DELAI_LIGNE_CONTROLE_MS = 2000;

struct ReponseControle {
    std::string ligne;    // with its line feed
    bool fermer = false;  // the connection ends after this reply
};

std::string reponse_erreur_rpc(std::optional<std::uint64_t> id, int code, std::string_view message);
std::string reponse_resultat_rpc(std::optional<std::uint64_t> id, std::string_view resultat);
// The profile members of a session ("profil", "libelle", "nom", "favori",
// "jeton"), appended to `membres`; fragment_profil gives them as text,
// without the leading comma.
MembresJson& membres_profil(MembresJson& membres, const FicheSession& fiche);
MembresJson membres_profil(MembresJson&& membres, const FicheSession& fiche);
std::string fragment_profil(const FicheSession& fiche);
std::string decrire_sessions(const std::vector<FicheSession>& fiches);
std::optional<std::string> decrire_profil(const ContexteProfils& contexte, const ProfilShell& profil);

// One request line (its line feed removed, already decoded) to its reply.
std::string traiter_requete(const std::shared_ptr<EtatGestionnaire>& etat, std::string_view ligne);

// Serves one connection until the client closes it, a read or write fails,
// the caller is refused, a line is too long or does not come whole within
// DELAI_LIGNE_CONTROLE_MS.
void servir_connexion_controle(std::shared_ptr<EtatGestionnaire> etat, Canal canal);

// The control server: never stops for good. A failure to create an
// instance or to wait for a client is retried with a growing pause; a full
// set of live connections only makes new callers wait in the backlog.
void servir_controle(std::shared_ptr<EtatGestionnaire> etat);

}  // namespace qv
