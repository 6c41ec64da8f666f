#include "admin/demarrage/demarrage.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "admin/demarrage/dossier_protege.h"
#include "admin/demarrage/erreur_fatale.h"
#include "plateforme/dossiers.h"
#include "plateforme/identite.h"
#include "plateforme/lancement.h"
#include "plateforme/tube.h"
#include "session/client_gestionnaire/profils_monde.h"

namespace qv {

const char* const TEXTE_REFUS_ELEVATION =
    "La fenêtre Quorvane Administrateur ne s'ouvre qu'avec les droits d'administrateur.\n\n"
    "Dans Quorvane, choisissez « Bash — Administrateur » ou « sh — Administrateur » : "
    "le système demande alors la confirmation.";

void nettoyer_environnement() {
    for (const char* nom :
         {"GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX", "GTK_IM_MODULE_FILE", "GIO_EXTRA_MODULES",
          "GIO_MODULE_DIR", "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR", "LD_LIBRARY_PATH"}) {
        ::unsetenv(nom);
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
}

bool processus_administrateur() { return ::getuid() == 0 && ::geteuid() == 0 && calculer_elevation(); }

std::optional<std::string> lire_profil(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--profil") continue;
        if (i + 1 < arguments.size() && profil_du_monde(Monde::Administrateur, arguments[i + 1])) {
            return arguments[i + 1];
        }
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The winner of the race for the receiving end holds its name a moment
// before it listens, and answers only once its window is up: a refused or
// unanswered request then only means "not yet". Tries again until it
// answers, for as long as a loaded machine may take to show a window: giving
// up sooner would start a second window beside the first.
constexpr std::chrono::seconds ATTENTE_GAGNANT{60};

bool transmettre_au_gagnant(std::string_view sid, const std::optional<std::string>& profil) {
    const auto limite = std::chrono::steady_clock::now() + ATTENTE_GAGNANT;
    while (std::chrono::steady_clock::now() < limite) {
        if (transmettre_profil(sid, profil)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

IssueDemarrage demarrer_administrateur(const std::vector<std::string>& arguments, std::string_view empreinte_attendue) {
    nettoyer_environnement();
    if (!processus_administrateur()) afficher_erreur_fatale(TEXTE_REFUS_ELEVATION);

    auto systeme = dossier_connu(DossierConnu::Systeme);
    if (!systeme.ok()) afficher_erreur_fatale("GetSystemDirectoryW : " + systeme.erreur());
    if (::chdir(systeme->c_str()) != 0) afficher_erreur_fatale(message_erreur_os("SetCurrentDirectoryW", errno));

    IssueDemarrage issue;
    issue.profil = lire_profil(arguments);

    // Without an identity there is nobody to hand over to; the same failure
    // then stops the preparation of the folder.
    if (auto identite = sid_utilisateur(); identite.ok()) {
        if (transmettre_profil(identite->sid, issue.profil)) {
            issue.relaye = true;
            return issue;
        }
        auto recepteur = RecepteurRelais::creer(identite->sid);
        if (recepteur.ok()) {
            issue.recepteur = std::move(*recepteur);
        } else if (recepteur.erreur().code == CODE_ACCES_REFUSE &&
                   transmettre_au_gagnant(identite->sid, issue.profil)) {
            // Started at the same moment as another instance, which took the
            // receiving end first: it opens the profile, we never touch the
            // folder.
            issue.relaye = true;
            return issue;
        }
    }

    auto programme = chemin_programme();
    if (!programme.ok()) echec_demarrage_sur(programme.erreur());
    auto config = preparer_dossier_protege(*systeme, *programme, empreinte_attendue);
    if (!config.ok()) echec_demarrage_sur(config.erreur());
    issue.config = std::move(*config);
    return issue;
}

}  // namespace qv
