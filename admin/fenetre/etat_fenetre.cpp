/*
 * Keeps the single window state in a thread-local cell and lends it out through EmpruntEtat, whose
 * destructor clears the borrow flag. creer_etat_fenetre builds the state and wires its results box
 * and its two seams to the platform and the config. The state must be installed before any borrow,
 * since an empty cell refuses every borrow.
 */
#include "admin/fenetre/etat_fenetre.h"

namespace qv {

namespace {

struct Cellule {
    std::unique_ptr<EtatFenetre> etat;
    bool emprunte = false;
};

// Each thread has its own cell, so a borrow attempted on any other thread finds it empty.
thread_local Cellule cellule;

}  // namespace

EmpruntEtat::~EmpruntEtat() {
    // A moved-from borrow holds null, so only the live one clears the flag.
    if (etat_) cellule.emprunte = false;
}

std::unique_ptr<EtatFenetre> creer_etat_fenetre(std::shared_ptr<Plateforme> plateforme,
                                                std::shared_ptr<const ConfigDemarrage> config, uint32_t dpi,
                                                bool bordure_refusee, Reglages reglages) {
    auto e = std::make_unique<EtatFenetre>();
    e->plateforme = plateforme;
    e->config = config;
    // Lengths are divided by the dpi here and there.
    e->dpi = dpi < 1 ? 1 : dpi;
    e->bordure_refusee = bordure_refusee;
    e->reglages = reglages;
    // The wake-up closures hold only a weak pointer: once the platform is gone, posting does
    // nothing.
    std::weak_ptr<Plateforme> faible = plateforme;
    auto poster = [faible](GenreReveil genre) {
        return [faible, genre] {
            if (auto p = faible.lock()) p->poster_reveil(genre);
        };
    };
    e->boite = std::make_shared<BoiteResultats>(poster(GenreReveil::Terminaux), poster(GenreReveil::Gestionnaire));
    // A view of a session this window has just let go waits for the host to
    // have seen the old one leave (see demarrer_connexion_hote).
    e->demarrer_connexion = [boite = e->boite](const SessionListee& s) {
        return demarrer_connexion_hote(s.session, s.titre, s.profil, s.jeton, boite->reveil_lecteurs(),
                                       boite->en_partance(s.session));
    };
    e->requete_gestionnaire = [boite = e->boite, config](bool liste, std::optional<std::string> profil,
                                                         int32_t dans_grille, int32_t onglet) {
        lancer_requete_gestionnaire([boite](ResultatGestionnaire r) { boite->rendre_gestionnaire(std::move(r)); },
                                    config, liste, std::move(profil), dans_grille, onglet);
    };
    return e;
}

float borner_proportion(float p, int32_t total, int32_t minimum) {
    // Computed in 64 bits so that doubling the minimum cannot overflow. Example: total 300,
    // minimum 200 gives 0.5.
    if (static_cast<int64_t>(total) < 2 * static_cast<int64_t>(minimum)) return 0.5f;
    // Example: total 1000, minimum 200 gives c = 0.2, so p stays in [0.2, 0.8] and p = 0.9 becomes
    // 0.8.
    const float c = static_cast<float>(minimum) / static_cast<float>(total);
    if (!(p >= c)) return c;  // NaN included
    if (p > 1.0f - c) return 1.0f - c;
    return p;
}

void installer_etat_fenetre(std::unique_ptr<EtatFenetre> etat) {
    cellule.etat = std::move(etat);
    cellule.emprunte = false;
}

std::unique_ptr<EtatFenetre> retirer_etat_fenetre() {
    cellule.emprunte = false;
    return std::move(cellule.etat);
}

std::optional<EmpruntEtat> emprunter_etat_fenetre() {
    if (!cellule.etat || cellule.emprunte) return std::nullopt;
    // The flag is set before returning, so a nested borrow during the handler gets nullopt.
    cellule.emprunte = true;
    return EmpruntEtat(cellule.etat.get());
}

bool etat_fenetre_emprunte() { return cellule.emprunte; }

}  // namespace qv
