// The administrator window's client of its own session manager: the
// verified copy of the session program run as manager on the protected
// folder's "donnees". Its pipes carry ".adm", so its sessions never meet
// the user's ordinary ones.
//
// Requests, their checks and the start's wait are the one manager client's
// (session/client_gestionnaire), in the elevated world; replies are parsed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/demarrage/config_demarrage.h"
#include "plateforme/resultat.h"
#include "session/client_gestionnaire/requete_gestionnaire.h"
#include "session/client_gestionnaire/requetes_gestionnaire.h"

namespace qv {

struct SessionListee {
    std::string session;
    std::string titre;  // "nom", else "libelle", else "Terminal"
    std::string jeton;
    std::string profil;
    bool vivant = true;
};

struct ResultatGestionnaire {
    // The live sessions when the list was asked for, then the created one.
    std::vector<SessionListee> sessions;
    std::optional<std::string> erreur;
    int32_t dans_grille = 0;
    int32_t onglet_cible = 0;
    bool liste_demandee = false;
};

inline constexpr const char* TEXTE_GESTIONNAIRE_MUET = "le gestionnaire administrateur ne répond pas";
// The window thread calls the list and the rename directly: a manager
// that never answers must not freeze it.
inline constexpr std::chrono::milliseconds DELAI_APPEL_FENETRE{5000};

// The reply line, or the error: the reply's "message" when it holds
// "error", else the whole line.
Resultat<std::string> lire_erreur_reponse(std::string_view requete,
                                          const std::optional<LimiteReponse>& limite = std::nullopt);
std::vector<SessionListee> lire_liste_sessions(std::string_view reponse);
// Both within DELAI_APPEL_FENETRE, failing with TEXTE_GESTIONNAIRE_MUET.
Resultat<std::vector<SessionListee>> demander_liste_sessions();
Statut demander_nommage_session(std::string_view session, std::string_view nom);
Resultat<SessionListee> demander_creation_session(std::string_view profil);
// Probes; when nothing answers starts the manager (the verified copy,
// "gestionnaire --dossier <donnees>", QV_MODELE naming the full model, the
// working directory inherited) and probes 50 times, 100 ms apart. Every
// probe, and the whole wait, is bounded: TEXTE_GESTIONNAIRE_MUET when
// nothing answered in time, at once when the first probe found a manager
// that accepts and never answers.
Statut demarrer_gestionnaire_admin(const ConfigDemarrage& config);

// One batch of requests on a thread of its own; its result is handed to
// `rendre` on that thread (the window queues it and wakes up).
void lancer_requete_gestionnaire(std::function<void(ResultatGestionnaire)> rendre,
                                 std::shared_ptr<const ConfigDemarrage> config, bool liste_demandee,
                                 std::optional<std::string> profil, int32_t dans_grille, int32_t onglet_cible);
ResultatGestionnaire travail_gestionnaire(const ConfigDemarrage& config, bool liste_demandee,
                                          const std::optional<std::string>& profil, int32_t dans_grille,
                                          int32_t onglet_cible);

}  // namespace qv
