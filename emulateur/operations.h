// The handler interface of the escape-sequence processor.
//
// The processor (`Processeur::avancer<Gestionnaire>`) parses output bytes and
// calls exactly one of the operations below per control function. The
// handler is a template parameter, so every call is resolved at compile time:
// a handler derives from `GestionnaireNeutre<Itself>` and redeclares only the
// operations it acts on (name hiding, no virtual functions). Every operation
// left out does nothing.
//
// Conventions:
// - positions handed to operations are 0-based (the processor subtracts one
//   from the 1-based parameters of CUP, HVP, CHA, HPA, VPA);
// - counts are at least 1 (an absent or 0 count is 1) and at most 65535;
// - each parameter of SM, RM, DECSET and DECRST is its own call, in order;
// - the value types live in their own headers (couleur.h, attribut.h,
//   modes.h, jeu_caracteres.h, style_curseur.h, hyperlien.h, clavier.h,
//   icone_souris.h, effacement.h, parametres.h): include those, never
//   redefine them;
// - nothing here ever answers the shell: the query operations only say that
//   a query was received.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "emulateur/attribut.h"
#include "emulateur/clavier.h"
#include "emulateur/couleur.h"
#include "emulateur/effacement.h"
#include "emulateur/hyperlien.h"
#include "emulateur/icone_souris.h"
#include "emulateur/jeu_caracteres.h"
#include "emulateur/modes.h"
#include "emulateur/parametres.h"
#include "emulateur/style_curseur.h"

namespace qv {

// How a string that expects an answer was ended, so an answer could end the
// same way.
enum class Terminateur : uint8_t { Bel, St };

// DA: CSI c, CSI 0 c, ESC Z (primary); CSI > c (secondary).
enum class IdentificationDemandee : uint8_t { Primaire, Secondaire };

// A control sequence as parsed, for sequences the processor maps to no
// operation; it refers to the processor's own storage, so it is valid only
// during the call that receives it. `intermediaires` holds the private marker ('?', '>', '<', '=')
// first when there is one, then the intermediate bytes 0x20-0x2F.
struct SequenceCsi {
    const Parametres& parametres;
    std::string_view intermediaires;
    char final;
};

template <class Derive>
class GestionnaireNeutre {
public:
    // ---- Text -------------------------------------------------------------
    // One character to print: a Unicode scalar value, never a C0 or C1
    // control (invalid UTF-8 arrives as U+FFFD). Also each repetition of REP.
    void imprimer_caractere(char32_t) {}
    // A run of printable ASCII (0x20-0x7E), the fast path for plain text.
    // By default each byte goes to imprimer_caractere; a handler may take
    // the whole run at once, with the same effect.
    void imprimer_ascii(std::string_view texte) {
        for (char c : texte) derive().imprimer_caractere(static_cast<char32_t>(c));
    }

    // ---- C0 controls and their ESC equivalents ----------------------------
    void sonner() {}                     // BEL
    void retour_arriere() {}             // BS
    void retour_chariot() {}             // CR
    void saut_ligne() {}                 // LF, VT, FF (obeys LNM)
    void indexer() {}                    // IND, ESC D (ignores LNM)
    void nouvelle_ligne() {}             // NEL, ESC E
    void index_inverse() {}              // RI, ESC M
    void changer_jeu_actif(IndexJeu) {}  // SO (G1), SI (G0)

    // ---- Cursor -----------------------------------------------------------
    void monter_curseur(uint16_t) {}                           // CUU
    void descendre_curseur(uint16_t) {}                        // CUD, VPR (CSI e)
    void avancer_curseur(uint16_t) {}                          // CUF, HPR (CSI a)
    void reculer_curseur(uint16_t) {}                          // CUB
    void descendre_curseur_debut(uint16_t) {}                  // CNL: down, then column 0
    void monter_curseur_debut(uint16_t) {}                     // CPL: up, then column 0
    void aller_colonne(uint16_t) {}                            // CHA, HPA (CSI `)
    void aller_ligne(uint16_t) {}                              // VPA
    void aller_a(uint16_t /*ligne*/, uint16_t /*colonne*/) {}  // CUP, HVP
    void sauver_curseur() {}                                   // DECSC, ESC 7, CSI s
    void restaurer_curseur() {}                                // DECRC, ESC 8, CSI u

    // ---- Tabulation -------------------------------------------------------
    void tabuler(uint16_t) {}                               // HT (1), CHT
    void tabuler_arriere(uint16_t) {}                       // CBT
    void poser_tabulation() {}                              // HTS, ESC H
    void effacer_tabulations(ModeEffacementTabulations) {}  // TBC 0, TBC 3
    void fixer_tabulations_8() {}                           // DECST8C, CSI ? 5 W

    // ---- Editing ----------------------------------------------------------
    void inserer_blancs(uint16_t) {}            // ICH
    void supprimer_caracteres(uint16_t) {}      // DCH
    void effacer_caracteres(uint16_t) {}        // ECH
    void inserer_lignes(uint16_t) {}            // IL
    void supprimer_lignes(uint16_t) {}          // DL
    void effacer_ligne(ModeEffacementLigne) {}  // EL
    void effacer_ecran(ModeEffacementEcran) {}  // ED (CSI ? J as well)
    void defiler_haut(uint16_t) {}              // SU
    void defiler_bas(uint16_t) {}               // SD
    void motif_alignement() {}                  // DECALN, ESC # 8

    // DECSTBM. `haut` is 1-based and at least 1; `bas` is 1-based, nothing
    // when absent or 0. Validation against the screen is the handler's.
    void fixer_region_defilement(uint16_t /*haut*/, std::optional<uint16_t> /*bas*/) {}

    // ---- Attributes, charsets, cursor style --------------------------------
    void attribut_caractere(const Attribut&) {}    // SGR, one call per attribute
    void designer_jeu(IndexJeu, JeuCaracteres) {}  // ESC ( ) * + then 0 or B
    // DECSCUSR; nothing for 0 (back to the default style).
    void fixer_style_curseur(std::optional<StyleCurseur>) {}

    // ---- Modes ------------------------------------------------------------
    // Any number arrives; mode_connu() tells the known ones apart.
    void fixer_mode(ModeAnsi) {}           // SM
    void annuler_mode(ModeAnsi) {}         // RM
    void fixer_mode_prive(ModePrive) {}    // DECSET
    void annuler_mode_prive(ModePrive) {}  // DECRST
    void fixer_clavier_application() {}    // DECKPAM, ESC =
    void fixer_clavier_numerique() {}      // DECKPNM, ESC >

    // ---- Keyboard protocol, XTMODKEYS, SCP ----------------------------------
    void fixer_mode_clavier(ModesClavier, ComportementModeClavier) {}   // CSI = f ; m u
    void empiler_mode_clavier(ModesClavier) {}                          // CSI > f u
    void depiler_modes_clavier(uint16_t) {}                             // CSI < n u
    void signaler_mode_clavier() {}                                     // CSI ? u (query)
    void fixer_touches_modifiees(TouchesModifiees) {}                   // CSI > 4 ; n m
    void signaler_touches_modifiees() {}                                // CSI ? 4 m (query)
    void fixer_chemin_caracteres(CheminCaracteres, MiseAJourChemin) {}  // SCP

    // ---- Title, hyperlinks, colours, clipboard, pointer (OSC) ---------------
    void fixer_titre(std::string_view) {}  // OSC 0, OSC 2 (valid UTF-8)
    void empiler_titre() {}                // CSI 22 t
    void depiler_titre() {}                // CSI 23 t
    // OSC 8: a link with a non-empty URI opens, nothing closes.
    void fixer_hyperlien(const std::optional<Hyperlien>&) {}
    // OSC 4 (index 0-255), OSC 10/11/12 (INDEX_AVANT_PLAN, INDEX_ARRIERE_PLAN,
    // INDEX_CURSEUR): one call per colour set.
    void fixer_couleur(uint16_t /*index*/, Rgb) {}
    // OSC 104 (each index given, or all 256 when none), OSC 110/111/112.
    void reinitialiser_couleur(uint16_t /*index*/) {}
    void signaler_couleur(uint16_t /*index*/, Terminateur) {}  // "?" in place of a colour
    // OSC 52 store: the selection letter ('c' when none) and the base64 text
    // as received.
    void stocker_presse_papiers(uint8_t /*selection*/, std::string_view /*base64*/) {}
    void charger_presse_papiers(uint8_t /*selection*/, Terminateur) {}  // OSC 52 "?"
    void fixer_icone_souris(IconeSouris) {}                             // OSC 22 with a known name

    // ---- Shell integration marks (OSC 133, OSC 633) ---------------------------
    // The marks a shell writes around its prompt and its commands: every field
    // of the body as received, the number first ("133" or "633", maybe with
    // leading zeros). The models keep nothing of them; whoever follows a
    // shell's activity and command history reads them here, so the output
    // is parsed once.
    void marque_shell(std::span<const std::string_view> /*champs*/) {}

    // ---- Queries (nothing is ever answered) ---------------------------------
    void identifier_terminal(IdentificationDemandee) {}  // DA, ESC Z
    void etat_peripherique(uint16_t) {}                  // DSR (CSI 5 n, CSI 6 n, ...)
    void signaler_mode(ModeAnsi) {}                      // DECRQM, CSI Ps $ p
    void signaler_mode_prive(ModePrive) {}               // DECRQM, CSI ? Ps $ p
    void signaler_taille_pixels() {}                     // CSI 14 t
    void signaler_taille_cellule() {}                    // CSI 16 t
    void signaler_taille_caracteres() {}                 // CSI 18 t

    // ---- Full reset -------------------------------------------------------
    // RIS, ESC c. The processor keeps its last printed character through it.
    void reinitialiser() {}

    // ---- Sequences the processor maps to nothing -----------------------------
    // Complete sequences that name no operation above (unknown finals,
    // out-of-range selectors, OSC numbers not handled). The full model
    // ignores them; the simple model hands them to its callbacks.
    void csi_non_reconnue(const SequenceCsi&) {}
    void echappement_non_reconnu(std::string_view /*intermediaires*/, char /*final*/) {}
    void osc_non_reconnue(std::span<const std::string_view> /*champs*/, Terminateur) {}

protected:
    GestionnaireNeutre() = default;

private:
    Derive& derive() { return static_cast<Derive&>(*this); }
};

}  // namespace qv
