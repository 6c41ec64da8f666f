/*
 * Builds and drives the full engine's screen model. The constructor wires one shared title into
 * both the event sink and the emulator. Each feed builds a short-lived GestionnaireSuivi that the
 * processor calls for every parsed operation. That handler forwards each operation to the
 * emulator, first recording in Suivi what a snapshot needs and the emulator does not keep: shift
 * state, synchronized output, the alternate screen's saved cursor, unknown modes and limitations.
 * Query answers are collected only while the sink points at a caller's string for one feed, and
 * the read functions at the end only look at emulator and Suivi state.
 */
#include "session/modele/modele_terminal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "session/modele/limitations.h"

namespace qv {

// The switch is read from the environment here, so at construction and again at every RIS, since
// reinitialiser rebuilds Suivi through this function. Only the exact value "1" turns it on; "01",
// " 1", "true" or an empty value leave it off.
Suivi creer_suivi() {
    Suivi s;
    const char* v = std::getenv("QV_ED2_SANS_HISTORIQUE");
    s.ed2_sans_historique = v != nullptr && std::strcmp(v, "1") == 0;
    return s;
}

// Keeps the first MAX_MODES_INCONNUS distinct texts in arrival order. A repeat, or anything past
// the cap, is dropped, so twenty new unknown modes leave at most 16 entries.
void noter_mode_inconnu(Suivi& s, std::string texte) {
    if (s.modes_inconnus.size() >= MAX_MODES_INCONNUS) return;
    if (std::find(s.modes_inconnus.begin(), s.modes_inconnus.end(), texte) != s.modes_inconnus.end()) return;
    s.modes_inconnus.push_back(std::move(texte));
}

void noter_limitation(Suivi& s, std::string_view code) { ajouter_limitation(s.limitations, code); }

// Title events replace the shared title and a title reset empties it. Reponse text is appended
// only while reponses points at a caller's string; every other event is ignored.
void EcouteurTitre::recevoir_evenement(const EvenementTerminal& e) {
    if (e.genre == EvenementTerminal::Genre::Titre) {
        titre_->fixer(e.texte);
    } else if (e.genre == EvenementTerminal::Genre::ReinitialiserTitre) {
        titre_->fixer(std::nullopt);
    } else if (e.genre == EvenementTerminal::Genre::Reponse && reponses) {
        *reponses += e.texte;
    }
}

namespace {

// The history size comes from the caller. The keyboard protocol and clipboard loading are turned
// off, while clipboard storing stays on.
ReglagesTerminal reglages_modele(size_t capacite) {
    ReglagesTerminal r;
    r.capacite_historique = capacite;
    r.protocole_clavier = false;
    r.presse_papiers_stockage = true;
    r.presse_papiers_chargement = false;
    return r;
}

// The processor's handler: forwards every operation to the terminal model,
// and first records, for the few that need it, what a snapshot must know
// and the model does not say.
class GestionnaireSuivi : public GestionnaireNeutre<GestionnaireSuivi> {
public:
    // The handler holds references into the model and is meant to live for one feed only, so it
    // must not outlive the ModeleTerminal it was built from. The title is taken through the
    // model's shared pointer, which the constructor always fills.
    GestionnaireSuivi(ModeleTerminal& m, EcouteurMarquesShell* marques)
        : emulateur(m.emulateur), suivi(m.suivi), titre_fenetre(*m.titre_fenetre), marques(marques) {}

    Terminal& emulateur;
    Suivi& suivi;
    TitrePartage& titre_fenetre;
    // May be null, in which case shell marks are dropped.
    EcouteurMarquesShell* marques;

    // The model keeps nothing of them: they go to whoever feeds it, if it
    // listens.
    void marque_shell(std::span<const std::string_view> champs) {
        if (marques) marques->marque_shell(champs);
    }

// Each generated member is a variadic template that perfect-forwards its arguments to the emulator
// method of the same name. The operations listed below therefore reach the emulator unchanged, and
// nothing is recorded for them.
#define QV_TRANSMETTRE(nom)                   \
    template <class... A>                     \
    void nom(A&&... a) {                      \
        emulateur.nom(std::forward<A>(a)...); \
    }
    QV_TRANSMETTRE(sonner)
    QV_TRANSMETTRE(retour_arriere)
    QV_TRANSMETTRE(retour_chariot)
    QV_TRANSMETTRE(saut_ligne)
    QV_TRANSMETTRE(indexer)
    QV_TRANSMETTRE(nouvelle_ligne)
    QV_TRANSMETTRE(index_inverse)
    QV_TRANSMETTRE(monter_curseur)
    QV_TRANSMETTRE(descendre_curseur)
    QV_TRANSMETTRE(avancer_curseur)
    QV_TRANSMETTRE(reculer_curseur)
    QV_TRANSMETTRE(descendre_curseur_debut)
    QV_TRANSMETTRE(monter_curseur_debut)
    QV_TRANSMETTRE(aller_colonne)
    QV_TRANSMETTRE(aller_ligne)
    QV_TRANSMETTRE(aller_a)
    QV_TRANSMETTRE(sauver_curseur)
    QV_TRANSMETTRE(restaurer_curseur)
    QV_TRANSMETTRE(tabuler)
    QV_TRANSMETTRE(tabuler_arriere)
    QV_TRANSMETTRE(inserer_blancs)
    QV_TRANSMETTRE(supprimer_caracteres)
    QV_TRANSMETTRE(effacer_caracteres)
    QV_TRANSMETTRE(inserer_lignes)
    QV_TRANSMETTRE(supprimer_lignes)
    QV_TRANSMETTRE(effacer_ligne)
    QV_TRANSMETTRE(defiler_haut)
    QV_TRANSMETTRE(defiler_bas)
    QV_TRANSMETTRE(motif_alignement)
    QV_TRANSMETTRE(designer_jeu)
    QV_TRANSMETTRE(fixer_style_curseur)
    QV_TRANSMETTRE(fixer_clavier_application)
    QV_TRANSMETTRE(fixer_clavier_numerique)
    QV_TRANSMETTRE(depiler_modes_clavier)
    QV_TRANSMETTRE(signaler_mode_clavier)
    QV_TRANSMETTRE(fixer_titre)
    QV_TRANSMETTRE(fixer_hyperlien)
    QV_TRANSMETTRE(fixer_couleur)
    QV_TRANSMETTRE(reinitialiser_couleur)
    QV_TRANSMETTRE(signaler_couleur)
    QV_TRANSMETTRE(stocker_presse_papiers)
    QV_TRANSMETTRE(charger_presse_papiers)
    QV_TRANSMETTRE(identifier_terminal)
    QV_TRANSMETTRE(etat_peripherique)
    QV_TRANSMETTRE(signaler_mode)
    QV_TRANSMETTRE(signaler_mode_prive)
    QV_TRANSMETTRE(signaler_taille_caracteres)
    QV_TRANSMETTRE(imprimer_caractere)
    QV_TRANSMETTRE(imprimer_ascii)
    QV_TRANSMETTRE(poser_tabulation)
    QV_TRANSMETTRE(effacer_tabulations)
    QV_TRANSMETTRE(fixer_region_defilement)
    QV_TRANSMETTRE(empiler_titre)
    QV_TRANSMETTRE(depiler_titre)
#undef QV_TRANSMETTRE

    void fixer_tabulations_8() { noter_limitation(suivi, limitation::DECST8C); }

    // Synchronized output is tracked in Suivi, which is where mode_prive_actif reads it from. An
    // unknown mode is recorded as "?" plus its number, for example "?47", and the emulator still
    // receives the call.
    void fixer_mode_prive(ModePrive mode) {
        if (mode == ModePrive::MiseAJourSynchronisee) suivi.synchro = true;
        if (!mode_connu(mode)) noter_mode_inconnu(suivi, "?" + std::to_string(numero_mode(mode)));
        emulateur.fixer_mode_prive(mode);
    }
    void annuler_mode_prive(ModePrive mode) {
        // When leaving the alternate screen, its saved cursor is copied out first; the test
        // expects row 20 after ESC 7 at row 21. The copy runs only if the alternate screen is
        // really active, so leaving it without having entered keeps whatever was stored before
        // (nothing, at first).
        if (mode == ModePrive::EcranAlternatif && emulateur.ecran_alternatif_actif()) {
            suivi.curseur_sauve_alternatif = emulateur.ecran_alternatif().curseur_sauve;
        }
        if (mode == ModePrive::MiseAJourSynchronisee) suivi.synchro = false;
        if (!mode_connu(mode)) noter_mode_inconnu(suivi, "?" + std::to_string(numero_mode(mode)));
        emulateur.annuler_mode_prive(mode);
    }
    // ANSI modes get the same unknown-mode record but without the "?" prefix, for example "12".
    void fixer_mode(ModeAnsi mode) {
        if (!mode_connu(mode)) noter_mode_inconnu(suivi, std::to_string(numero_mode(mode)));
        emulateur.fixer_mode(mode);
    }
    void annuler_mode(ModeAnsi mode) {
        if (!mode_connu(mode)) noter_mode_inconnu(suivi, std::to_string(numero_mode(mode)));
        emulateur.annuler_mode(mode);
    }
    // Both blink speeds are still forwarded but also noted. The test expects a single
    // "sgr_blink_dropped" entry after both CSI 5 m and CSI 6 m.
    void attribut_caractere(const Attribut& a) {
        if (a.genre == GenreAttribut::ClignotementLent || a.genre == GenreAttribut::ClignotementRapide)
            noter_limitation(suivi, limitation::CLIGNOTEMENT);
        emulateur.attribut_caractere(a);
    }
    void fixer_mode_clavier(ModesClavier modes, ComportementModeClavier comportement) {
        // Any keyboard-mode bit within MASQUE_MODES_CLAVIER is noted, on a set as well as on a
        // push; the emulator receives the call either way.
        if ((modes & MASQUE_MODES_CLAVIER) != 0) noter_limitation(suivi, limitation::PROTOCOLE_CLAVIER);
        emulateur.fixer_mode_clavier(modes, comportement);
    }
    void empiler_mode_clavier(ModesClavier modes) {
        if ((modes & MASQUE_MODES_CLAVIER) != 0) noter_limitation(suivi, limitation::PROTOCOLE_CLAVIER);
        emulateur.empiler_mode_clavier(modes);
    }
    // This handler and the next two only note a limitation and never call the emulator.
    void fixer_touches_modifiees(TouchesModifiees n) {
        if (n != TouchesModifiees::Desactivees) noter_limitation(suivi, limitation::TOUCHES_MODIFIEES);
    }
    void fixer_icone_souris(IconeSouris) { noter_limitation(suivi, limitation::ICONE_SOURIS); }
    void fixer_chemin_caracteres(CheminCaracteres, MiseAJourChemin) { noter_limitation(suivi, limitation::SCP); }
    void changer_jeu_actif(IndexJeu jeu) {
        // Only G1 versus everything else is recorded: decalage becomes 1 for G1 and 0 for any
        // other set index.
        suivi.decalage = jeu == IndexJeu::G1 ? 1 : 0;
        emulateur.changer_jeu_actif(jeu);
    }

    // The in-place clear applies only to ED 2 with the switch on, on the primary screen, outside
    // origin mode. In every other case the emulator's own erase runs, and the tests show it
    // pushing the screen's lines into history.
    void effacer_ecran(ModeEffacementEcran mode) {
        if (mode == ModeEffacementEcran::Tout && suivi.ed2_sans_historique && !emulateur.ecran_alternatif_actif() &&
            !emulateur.mode_origine()) {
            // Clear in place: the screen's lines stay out of the history, as
            // the shells that send ED 2 for "clear" expect.
            Curseur avant = emulateur.curseur();
            // Homing and then erasing to the end covers the whole grid. The cursor and its
            // pending-wrap flag are then restored, so after "abcd" on a 4-column screen the cursor
            // stays at column 3 with a wrap pending.
            emulateur.placer_curseur(0, 0);
            emulateur.effacer_vers_fin_ecran();
            emulateur.placer_curseur(avant.ligne, avant.colonne);
            emulateur.fixer_retour_en_attente(avant.retour_en_attente);
            return;
        }
        emulateur.effacer_ecran(mode);
    }

    // RIS: after the emulator resets, Suivi is rebuilt from scratch, which drops unknown modes,
    // limitations, the saved alternate cursor and shift state, and rereads the environment switch.
    // The shared title is cleared as well.
    void reinitialiser() {
        emulateur.reinitialiser();
        suivi = creer_suivi();
        titre_fenetre.fixer(std::nullopt);
    }
};

}  // namespace

// The members are built in declaration order, so titre_fenetre and ecouteur exist before emulateur
// receives the sink. Rows below 1 become 1 and columns below 2 become 2, so a 0×0 request gives a
// 1×2 screen.
ModeleTerminal::ModeleTerminal(uint16_t lignes, uint16_t colonnes, size_t capacite)
    : titre_fenetre(std::make_shared<TitrePartage>()),
      ecouteur(std::make_shared<EcouteurTitre>(titre_fenetre)),
      emulateur(std::max<uint16_t>(lignes, 1), std::max<uint16_t>(colonnes, 2), reglages_modele(capacite), ecouteur),
      suivi(creer_suivi()) {}

// Uses the default history capacity, CAPACITE_HISTORIQUE.
std::unique_ptr<ModeleTerminal> creer_modele_terminal(uint16_t lignes, uint16_t colonnes) {
    return std::make_unique<ModeleTerminal>(lignes, colonnes);
}

// An empty chunk returns before any handler is built. A fresh handler per call is enough because
// lasting parser state lives in m.processeur, so a sequence cut between two chunks resumes on the
// next call.
void alimenter_modele(ModeleTerminal& m, std::string_view octets, EcouteurMarquesShell* marques) {
    if (octets.empty()) return;
    GestionnaireSuivi g(m, marques);
    m.processeur.avancer(g, octets);
}

// The sink points at the local string only for this one feed and is reset to null afterwards.
// Answers produced during any other feed are dropped.
std::string alimenter_modele_reponses(ModeleTerminal& m, std::string_view octets, EcouteurMarquesShell* marques) {
    std::string reponses;
    m.ecouteur->reponses = &reponses;
    alimenter_modele(m, octets, marques);
    m.ecouteur->reponses = nullptr;
    return reponses;
}

// Uses the same bounds as the constructor. An unchanged size returns early, so a resize to the
// current 30×80 keeps the scroll region top at 4. The saved alternate cursor is clamped to the new
// grid: row 20 becomes row 4 on a 5-row screen.
void redimensionner_modele(ModeleTerminal& m, uint16_t lignes, uint16_t colonnes) {
    lignes = std::max<uint16_t>(lignes, 1);
    colonnes = std::max<uint16_t>(colonnes, 2);
    if (lignes == m.emulateur.lignes() && colonnes == m.emulateur.colonnes()) return;
    m.emulateur.redimensionner(lignes, colonnes);
    if (auto& c = m.suivi.curseur_sauve_alternatif) {
        c->ligne = std::min(c->ligne, lignes - 1);
        c->colonne = std::min(c->colonne, colonnes - 1);
    }
}

// ---- Reads ----------------------------------------------------------------

namespace {

// The view captures a pointer to the grid, so it stays usable only while that screen lives. Row l
// is read through the grid's own indexing.
VueEcran vue(const Ecran& ecran) {
    const Grille* g = &ecran.grille;
    return {g->lignes(), g->colonnes(), [g](int l) -> const Ligne& { return (*g)[l]; }};
}

}  // namespace

bool ecran_alternatif(const ModeleTerminal& m) { return m.emulateur.ecran_alternatif_actif(); }
VueEcran vue_ecran_affiche(const ModeleTerminal& m) { return vue(m.emulateur.ecran()); }
VueEcran vue_ecran_principal(const ModeleTerminal& m) { return vue(m.emulateur.ecran_principal()); }
const Curseur& curseur_affiche(const ModeleTerminal& m) { return m.emulateur.curseur(); }
const Curseur& curseur_principal(const ModeleTerminal& m) { return m.emulateur.ecran_principal().curseur; }
const Curseur& curseur_sauve_affiche(const ModeleTerminal& m) { return m.emulateur.curseur_sauve(); }
// A negative count from the emulator reads as 0.
uint64_t historique_principal(const ModeleTerminal& m) {
    return static_cast<uint64_t>(std::max(0, m.emulateur.lignes_historique()));
}
// Maps history numbers onto the grid's negative rows: 0 is row -1, the line just above the screen,
// and 5 is row -6. numero is expected to be below historique_principal.
const Ligne& ligne_historique(const ModeleTerminal& m, uint64_t numero) {
    return m.emulateur.ecran_principal().grille[-1 - static_cast<int>(numero)];
}

// Most modes come from the emulator's EtatModes. The alternate screen is read from the emulator's
// actual state, and synchronized output is read from Suivi. Any mode not listed reads as off.
bool mode_prive_actif(const ModeleTerminal& m, ModePrive mode) {
    const EtatModes& e = m.emulateur.modes();
    switch (mode) {
        case ModePrive::TouchesCurseurApplication: return e.touches_curseur_application;
        case ModePrive::Origine: return e.origine;
        case ModePrive::RetourLigneAuto: return e.retour_ligne_auto;
        case ModePrive::CurseurClignotant: return e.curseur_clignotant;
        case ModePrive::CurseurVisible: return e.curseur_visible;
        case ModePrive::RapportClic: return e.rapport_clic;
        case ModePrive::RapportGlisser: return e.rapport_glisser;
        case ModePrive::RapportMouvement: return e.rapport_mouvement;
        case ModePrive::RapportFocus: return e.rapport_focus;
        case ModePrive::SourisUtf8: return e.souris_utf8;
        case ModePrive::SourisSgr: return e.souris_sgr;
        case ModePrive::DefilementAlternatif: return e.defilement_alternatif;
        case ModePrive::AlerteUrgence: return e.alerte_urgence;
        case ModePrive::EcranAlternatif: return m.emulateur.ecran_alternatif_actif();
        case ModePrive::CollageEncadre: return e.collage_encadre;
        case ModePrive::MiseAJourSynchronisee: return m.suivi.synchro;
        default: return false;
    }
}

// Only insert mode and newline mode are reported; every other ANSI mode reads as off.
bool mode_ansi_actif(const ModeleTerminal& m, ModeAnsi mode) {
    const EtatModes& e = m.emulateur.modes();
    if (mode == ModeAnsi::Insertion) return e.insertion;
    if (mode == ModeAnsi::NouvelleLigne) return e.nouvelle_ligne;
    return false;
}

bool clavier_application(const ModeleTerminal& m) { return m.emulateur.modes().clavier_application; }
StyleCurseur style_curseur(const ModeleTerminal& m) { return m.emulateur.style_curseur(); }
// An index at or beyond TAILLE_PALETTE gives nullopt without touching the palette; within range,
// the entry itself may still be empty.
std::optional<Rgb> couleur_palette(const ModeleTerminal& m, uint16_t index) {
    return index < TAILLE_PALETTE ? m.emulateur.palette()[index] : std::nullopt;
}

}  // namespace qv
