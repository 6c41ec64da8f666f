// The switchable behaviours of the terminal, each with its power-on value.
#pragma once

namespace qv {

struct EtatModes {
    bool touches_curseur_application = false;  // DECCKM
    bool clavier_application = false;          // DECKPAM / DECKPNM
    bool origine = false;                      // DECOM
    bool retour_ligne_auto = true;             // DECAWM
    bool curseur_clignotant = false;
    bool curseur_visible = true;  // DECTCEM
    // Mouse tracking: at most one of the three report kinds is on.
    bool rapport_clic = false;       // 1000
    bool rapport_glisser = false;    // 1002
    bool rapport_mouvement = false;  // 1003
    bool rapport_focus = false;      // 1004
    // Mouse encodings: UTF-8 and SGR exclude each other.
    bool souris_utf8 = false;           // 1005
    bool souris_sgr = false;            // 1006
    bool defilement_alternatif = true;  // 1007
    bool alerte_urgence = true;         // 1042
    bool collage_encadre = false;       // 2004
    bool insertion = false;             // IRM, ANSI 4
    bool nouvelle_ligne = false;        // LNM, ANSI 20

    friend bool operator==(const EtatModes&, const EtatModes&) = default;
};

}  // namespace qv
