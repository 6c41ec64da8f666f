// Control sequences (CSI): the dispatch on the private marker and
// intermediates, then one function per family. Included by processeur.h
// only.
#pragma once

namespace qv {

template <class G>
void Processeur::csi(G& g, uint8_t f) {
    // A parameter overflow or more intermediates than fit in intermediaires_ drops the sequence
    // whole: no handler call is made and the sequence is not counted.
    if (!fermer_parametres() || trop_intermediaires_) return;
    final_ = static_cast<char>(f);
    genre_courant_ = Genre::Csi;
    // The counter is raised before dispatch, so every call coming from this sequence,
    // csi_non_reconnue included, sees the same numero_sequence().
    ++sequences_;
    const std::string_view inter = intermediaires();
    // Markers are collected like intermediates, so "?" alone goes to the private modes, while "?$"
    // and the other mixes fall to csi_intermediaire.
    if (inter.empty())
        csi_nu(g, f);
    else if (inter == "?")
        csi_prive(g, f);
    else if (inter == ">")
        csi_superieur(g, f);
    else
        csi_intermediaire(g, inter, f);
    // Outside a dispatch, genre_courant() reads Aucun again.
    genre_courant_ = Genre::Aucun;
}

// No marker, no intermediate: the cursor, editing and most of what a
// shell sends.
template <class G>
void Processeur::csi_nu(G& g, uint8_t f) {
    const Parametres& p = params_;
    // For counts, 0 and an absent parameter both mean 1: "CSI A" and "CSI 0 A" each move one line.
    const uint16_t n = p.valeur_non_nulle(0, 1);
    // CUP, HVP, CHA, HPA, VPA: 1-based in the sequence, 0-based to the handler.
    auto position = [&](size_t i) { return static_cast<uint16_t>(p.valeur_non_nulle(i, 1) - 1); };
    switch (f) {
        case '@': g.inserer_blancs(n); break;
        case 'A': g.monter_curseur(n); break;
        case 'B':
        case 'e': g.descendre_curseur(n); break;
        case 'C':
        case 'a': g.avancer_curseur(n); break;
        case 'D': g.reculer_curseur(n); break;
        case 'E': g.descendre_curseur_debut(n); break;
        case 'F': g.monter_curseur_debut(n); break;
        case 'G':
        case '`': g.aller_colonne(position(0)); break;
        case 'd': g.aller_ligne(position(0)); break;
        case 'H':
        case 'f': g.aller_a(position(0), position(1)); break;
        case 'I': g.tabuler(n); break;
        case 'Z': g.tabuler_arriere(n); break;
        case 'J':
        case 'K': csi_effacement(g, f); break;
        case 'L': g.inserer_lignes(n); break;
        case 'M': g.supprimer_lignes(n); break;
        case 'P': g.supprimer_caracteres(n); break;
        case 'X': g.effacer_caracteres(n); break;
        case 'S': g.defiler_haut(n); break;
        case 'T':
            // With more parameters this is xterm's mouse highlight.
            if (p.taille() <= 1)
                g.defiler_bas(n);
            else
                csi_non_reconnue(g);
            break;
        case 'b': repeter(g, n); break;
        case 'c':
            // Both "CSI c" and "CSI 0 c" ask for primary DA; any other value is unrecognised.
            if (p.valeur(0) == 0)
                g.identifier_terminal(IdentificationDemandee::Primaire);
            else
                csi_non_reconnue(g);
            break;
        case 'g': csi_tabulations(g); break;
        case 'h': csi_modes(g, true); break;
        case 'l': csi_modes(g, false); break;
        case 'm': csi_sgr(g); break;
        // The raw DSR number goes to the handler, 0 when absent.
        case 'n': g.etat_peripherique(p.valeur(0)); break;
        case 'r': csi_region(g); break;
        case 's': g.sauver_curseur(); break;
        case 'u': g.restaurer_curseur(); break;
        case 't': csi_fenetre(g); break;
        default: csi_non_reconnue(g); break;
    }
}

// ED and EL, with or without '?' (the selective forms act as the plain ones).
template <class G>
void Processeur::csi_effacement(G& g, uint8_t f) {
    // Modes are cast only when they fit the enum, 0–3 for ED and 0–2 for EL. This function also
    // serves "CSI ? J" and "CSI ? K".
    const uint16_t mode = params_.valeur(0);
    if (f == 'J' && mode <= 3)
        g.effacer_ecran(static_cast<ModeEffacementEcran>(mode));
    else if (f == 'K' && mode <= 2)
        g.effacer_ligne(static_cast<ModeEffacementLigne>(mode));
    else
        csi_non_reconnue(g);
}

// TBC.
template <class G>
void Processeur::csi_tabulations(G& g) {
    // An absent parameter reads 0, the current stop, and 3 clears all stops. Other values are
    // reported.
    if (params_.valeur(0) == 0)
        g.effacer_tabulations(ModeEffacementTabulations::Courante);
    else if (params_.valeur(0) == 3)
        g.effacer_tabulations(ModeEffacementTabulations::Toutes);
    else
        csi_non_reconnue(g);
}

// SM, RM: one call per parameter.
template <class G>
void Processeur::csi_modes(G& g, bool fixer) {
    // There is one call per group, and only its first value is used. "CSI 4;20 h" makes two calls,
    // while "CSI h" makes none. Numbers are cast unchecked, so the handler must cope with unknown
    // modes.
    for (auto groupe : params_) {
        if (fixer)
            g.fixer_mode(static_cast<ModeAnsi>(groupe[0]));
        else
            g.annuler_mode(static_cast<ModeAnsi>(groupe[0]));
    }
}

// DECSET, DECRST: one call per parameter.
template <class G>
void Processeur::csi_modes_prives(G& g, bool fixer) {
    for (auto groupe : params_) {
        if (fixer)
            g.fixer_mode_prive(static_cast<ModePrive>(groupe[0]));
        else
            g.annuler_mode_prive(static_cast<ModePrive>(groupe[0]));
    }
}

template <class G>
void Processeur::csi_sgr(G& g) {
    // Each group yields at most one attribute and an empty list yields one, so this size is
    // enough. decoder_sgr also stops at it.
    Attribut attributs[Parametres::MAX_VALEURS + 1];
    const size_t n = decoder_sgr(params_, attributs, std::size(attributs));
    for (size_t i = 0; i < n; ++i) g.attribut_caractere(attributs[i]);
}

// DECSTBM.
template <class G>
void Processeur::csi_region(G& g) {
    // A bottom of 0 or none becomes nullopt, and a top of 0 becomes 1. Both stay 1-based, unlike
    // the CUP positions: "CSI 5 r" passes 5 and nullopt.
    const uint16_t bas = params_.valeur(1, 0);
    g.fixer_region_defilement(params_.valeur_non_nulle(0, 1), bas == 0 ? std::optional<uint16_t>() : bas);
}

// XTWINOPS: the size reports and the title stack.
template <class G>
void Processeur::csi_fenetre(G& g) {
    // Only the first parameter is examined; a title-stack selector in the second is ignored.
    switch (params_.valeur(0)) {
        case 14: g.signaler_taille_pixels(); break;
        case 16: g.signaler_taille_cellule(); break;
        case 18: g.signaler_taille_caracteres(); break;
        case 22: g.empiler_titre(); break;
        case 23: g.depiler_titre(); break;
        default: csi_non_reconnue(g); break;
    }
}

// The '?' marker: DEC private modes and the queries that go with them.
template <class G>
void Processeur::csi_prive(G& g, uint8_t f) {
    const Parametres& p = params_;
    switch (f) {
        case 'h': csi_modes_prives(g, true); break;
        case 'l': csi_modes_prives(g, false); break;
        case 'J':
        case 'K': csi_effacement(g, f); break;
        case 'W':
            // Exactly "CSI ? 5 W" sets stops every eight columns; extra parameters make it
            // unrecognised.
            if (p.taille() == 1 && p.valeur(0) == 5)
                g.fixer_tabulations_8();
            else
                csi_non_reconnue(g);
            break;
        case 'u': g.signaler_mode_clavier(); break;
        case 'm':
            if (p.valeur(0) == 4)
                g.signaler_touches_modifiees();
            else
                csi_non_reconnue(g);
            break;
        default: csi_non_reconnue(g); break;
    }
}

// The '>' marker: secondary DA, keyboard protocol push, XTMODKEYS.
template <class G>
void Processeur::csi_superieur(G& g, uint8_t f) {
    const Parametres& p = params_;
    switch (f) {
        case 'c':
            if (p.valeur(0) == 0)
                g.identifier_terminal(IdentificationDemandee::Secondaire);
            else
                csi_non_reconnue(g);
            break;
        // Bits outside MASQUE_MODES_CLAVIER are dropped before the cast, and an absent value
        // pushes 0.
        case 'u': g.empiler_mode_clavier(static_cast<ModesClavier>(p.valeur(0) & MASQUE_MODES_CLAVIER)); break;
        case 'm':
            // "CSI > 4 m" reads its second value as 0; a second value above 2 is reported instead.
            if (p.valeur(0) == 4 && p.valeur(1, 0) <= 2)
                g.fixer_touches_modifiees(static_cast<TouchesModifiees>(p.valeur(1, 0)));
            else
                csi_non_reconnue(g);
            break;
        default: csi_non_reconnue(g); break;
    }
}

// The other markers and the intermediates: keyboard protocol pop and set,
// DECSCUSR, SCP, DECRQM.
template <class G>
void Processeur::csi_intermediaire(G& g, std::string_view inter, uint8_t f) {
    const Parametres& p = params_;
    if (inter == "<" && f == 'u') {
        // The pop count treats 0 and absent as 1.
        g.depiler_modes_clavier(p.valeur_non_nulle(0, 1));
    } else if (inter == "=" && f == 'u') {
        // An absent second value means 1. A value of 0 or above 3 has no behaviour to map to and
        // is reported.
        const uint16_t mode = p.valeur(1, 1);
        if (mode >= 1 && mode <= 3)
            g.fixer_mode_clavier(static_cast<ModesClavier>(p.valeur(0) & MASQUE_MODES_CLAVIER),
                                 static_cast<ComportementModeClavier>(mode));
        else
            csi_non_reconnue(g);
    } else if (inter == " " && f == 'q') {
        csi_style_curseur(g);
    } else if (inter == " " && f == 'k') {
        // Both SCP values must lie in 0–2, and an absent one reads 0.
        if (p.valeur(0) <= 2 && p.valeur(1, 0) <= 2)
            g.fixer_chemin_caracteres(static_cast<CheminCaracteres>(p.valeur(0)),
                                      static_cast<MiseAJourChemin>(p.valeur(1, 0)));
        else
            csi_non_reconnue(g);
    } else if (inter == "$" && f == 'p') {
        // DECRQM passes the raw mode number, 0 when absent, for the handler to report on.
        g.signaler_mode(static_cast<ModeAnsi>(p.valeur(0)));
    } else if (inter == "?$" && f == 'p') {
        g.signaler_mode_prive(static_cast<ModePrive>(p.valeur(0)));
    } else {
        csi_non_reconnue(g);
    }
}

// DECSCUSR: 0 is the default style, 1-6 blinking or steady block,
// underline, bar.
template <class G>
void Processeur::csi_style_curseur(G& g) {
    // 1–2 are block, 3–4 underline and 5–6 bar, with odd values blinking: 4 is a steady underline.
    // 0 or absent asks for the default style.
    const uint16_t n = params_.valeur(0);
    if (n == 0) {
        g.fixer_style_curseur(std::nullopt);
    } else if (n <= 6) {
        StyleCurseur s;
        s.forme = n <= 2 ? FormeCurseur::Bloc : n <= 4 ? FormeCurseur::Souligne : FormeCurseur::Barre;
        s.clignotant = (n % 2) == 1;
        g.fixer_style_curseur(s);
    } else {
        csi_non_reconnue(g);
    }
}

template <class G>
void Processeur::csi_non_reconnue(G& g) {
    // The whole sequence is passed, parameters, intermediates and final, so a handler can still
    // act on or log it.
    g.csi_non_reconnue(SequenceCsi{params_, intermediaires(), final_});
}

// REP: the last printed character again; runs of ASCII take the fast path.
template <class G>
void Processeur::repeter(G& g, uint16_t n) {
    // Until something is printed, REP does nothing.
    if (dernier_ == AUCUN_CARACTERE) return;
    // Printable ASCII goes out in blocks of up to 256 bytes: n = 600 sends 256, 256, then 88.
    // Other characters take one call each.
    if (dernier_ >= 0x20 && dernier_ < 0x7f) {
        char bloc[256];
        std::fill(bloc, bloc + sizeof bloc, static_cast<char>(dernier_));
        while (n > 0) {
            uint16_t k = n < sizeof bloc ? n : static_cast<uint16_t>(sizeof bloc);
            g.imprimer_ascii(std::string_view(bloc, k));
            n = static_cast<uint16_t>(n - k);
        }
        return;
    }
    for (uint16_t i = 0; i < n; ++i) g.imprimer_caractere(dernier_);
}

}  // namespace qv
