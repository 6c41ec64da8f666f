// Template bodies of the processor; included by processeur.h only.
#pragma once

namespace qv {

// Maps the parser's internal state onto the coarser EtatSequence: the four CSI sub-states report
// as Csi, and the OSC and ignored strings both report as Chaine.
inline EtatSequence Processeur::etat_sequence() const {
    switch (etat_) {
        case Etat::Sol: return EtatSequence::Sol;
        case Etat::Utf8: return EtatSequence::SuiteUtf8;
        case Etat::Echappement: return EtatSequence::Echappement;
        case Etat::EchappementIntermediaire: return EtatSequence::Intermediaire;
        case Etat::CsiEntree:
        case Etat::CsiParametre:
        case Etat::CsiIntermediaire:
        case Etat::CsiIgnore: return EtatSequence::Csi;
        case Etat::ChaineOsc:
        case Etat::ChaineIgnoree: return EtatSequence::Chaine;
        case Etat::EchappementChaine: return EtatSequence::EchappementDansChaine;
    }
    // Reached only for a value of etat_ outside the enumerators, which then reports as Sol.
    return EtatSequence::Sol;
}

// Handles one digit, ';' or ':' of a CSI parameter list. attente_ holds a separator seen earlier
// whose value is not opened yet. The next digit or separator opens it as a new group or
// sub-parameter. It returns false when params_ refuses to open one, and the caller then ignores
// the rest of the sequence. For "1;;3" the groups become 1, 0 and 3: the second ';' opens an empty
// group at 0, and '3' opens the third one.
inline bool Processeur::parametre(uint8_t b) {
    if (b >= '0' && b <= '9') {
        if (attente_ == Attente::Groupe) {
            if (!params_.ajouter_groupe(0)) return false;
        } else if (attente_ == Attente::SousParametre) {
            if (!params_.ajouter_sous_parametre(0)) return false;
        }
        attente_ = Attente::Aucune;
        // The digit goes into the value that is currently open, which is either the one just
        // opened above or one already being written.
        params_.ajouter_chiffre(static_cast<uint8_t>(b - '0'));
        return true;
    }
    // ';' or ':' closes the value before it; an empty one counts as 0.
    if (attente_ == Attente::Groupe) {
        if (!params_.ajouter_groupe(0)) return false;
    } else if (attente_ == Attente::SousParametre) {
        if (!params_.ajouter_sous_parametre(0)) return false;
    }
    // The separator does not open anything yet. It only records what the next digit or separator
    // must open, so a separator at the end of the list adds no value here.
    attente_ = b == ';' ? Attente::Groupe : Attente::SousParametre;
    return true;
}

// The end of the run of printable ASCII (0x20-0x7E) starting at p. Eight
// bytes are tested at once: a shell's output is mostly such runs, and a test
// per byte was a fifth of the whole cost of printing them.
inline const uint8_t* fin_ascii_imprimable(const uint8_t* p, const uint8_t* fin) {
    // UNS puts a 1 in every byte lane, so UNS * k repeats k in all eight lanes. HAUTS selects the
    // high bit of each lane.
    constexpr uint64_t UNS = 0x0101010101010101ull;
    constexpr uint64_t HAUTS = 0x8080808080808080ull;
    while (fin - p >= 8) {
        uint64_t x;
        // memcpy reads the eight bytes without needing p to be aligned.
        std::memcpy(&x, p, 8);
        // A byte below 0x20, or above 0x7E (0x7F and every byte with its
        // high bit set), sets its high bit in one of these two words.
        const uint64_t dessous = (x - UNS * 0x20) & ~x;
        // Adding 1 turns 0x7F into 0x80, and | x marks every byte at or above 0x80. For 0x7E,
        // adding 1 gives 0x7F, so the lane stays clear.
        const uint64_t dessus = (x + UNS * (0x7f - 0x7e)) | x;
        // On any hit the word is left unconsumed. The byte loop below then finds the exact
        // stopping point inside it.
        if ((dessous | dessus) & HAUTS) break;
        p += 8;
    }
    while (p < fin && static_cast<uint8_t>(*p - 0x20) < 0x5f) ++p;
    return p;
}

template <class G>
void Processeur::avancer(G& g, const uint8_t* p, size_t taille) {
    const uint8_t* const fin = p + taille;
    while (p < fin) {
        if (etat_ == Etat::Sol) {
            // Plain text is the bulk of a shell's output: hand whole runs of
            // printable ASCII over at once.
            if (static_cast<uint8_t>(*p - 0x20) < 0x5f) {
                const uint8_t* debut = p;
                p = fin_ascii_imprimable(p, fin);
                g.imprimer_ascii(
                    std::string_view(reinterpret_cast<const char*>(debut), static_cast<size_t>(p - debut)));
                // The last printed byte becomes dernier_, which CSI b repeats later. p[-1] is in
                // range because the test above guarantees the run holds at least one byte.
                dernier_ = p[-1];
                // If the chunk is not finished, *p is now a byte other than printable ASCII, and
                // it falls through to the checks below.
                if (p == fin) break;
            }
            // The introducer of nearly every sequence a shell sends.
            if (*p == 0x1b && fin - p >= 2 && p[1] == '[') {
                entrer_csi();
                commencer_inachevee(0x1b);
                inachevee_[nb_inachevee_++] = '[';
                p += 2;
                continue;
            }
            // A whole UTF-8 character inside the chunk is decoded in place;
            // one cut by the chunk's end, or malformed, takes the byte path.
            const uint8_t b = *p;
            // Only 0xC2 to 0xF4 can start a well-formed sequence. 0xC0 and 0xC1 could only give
            // overlong forms, and leads above 0xF4 would exceed U+10FFFF.
            if (b >= 0xc2 && b <= 0xf4) {
                const size_t n = longueur_utf8(b);
                // The character must fit entirely in the chunk and its second byte must pass the
                // lead-specific range check. Otherwise nothing is consumed, and octet at the
                // bottom of the loop starts the byte-by-byte UTF-8 state.
                if (static_cast<size_t>(fin - p) >= n && deuxieme_octet_utf8(b, p[1])) {
                    const PointUtf8 c = decoder_utf8(std::string_view(reinterpret_cast<const char*>(p), n), 0);
                    if (c.valide) {
                        // U+0080-U+009F are never printed (imprimer drops them).
                        p += n;
                        imprimer(g, c.c);
                        continue;
                    }
                }
            }
        } else if (etat_ == Etat::CsiParametre || etat_ == Etat::CsiEntree) {
            // Parameters of a sequence, without the general dispatch per byte.
            const uint8_t* const debut = p;
            // Consumes digits and separators in a tight loop. It stops at the first other byte, or
            // at the end of the chunk.
            while (p < fin) {
                const uint8_t b = *p;
                const bool chiffre = static_cast<uint8_t>(b - '0') < 10;
                // A digit with no pending separator extends the open value directly and skips
                // parametre.
                if (chiffre && attente_ == Attente::Aucune) {
                    // Further digits of a value already opened.
                    params_.ajouter_chiffre(static_cast<uint8_t>(b - '0'));
                    ++p;
                    continue;
                }
                // A private marker, an intermediate, a final byte or a control leaves the loop, so
                // octet can handle it with the full rules.
                if (!chiffre && b != ';' && b != ':') break;
                ++p;
                // When params_ refuses a value, the sequence switches to CsiIgnore. The remaining
                // bytes are then consumed until its final byte, and nothing is dispatched.
                if (!parametre(b)) {
                    etat_ = Etat::CsiIgnore;
                    break;
                }
                // After any parameter byte the state is CsiParametre. A private marker that
                // arrives later therefore sends the sequence to CsiIgnore (see octet).
                etat_ = Etat::CsiParametre;
            }
            // Parameters followed by the final byte end with the sequence:
            // only those of a sequence still open are worth keeping.
            const bool finit_ici = p < fin && static_cast<uint8_t>(*p - 0x40) < 0x3f;
            // The consumed bytes are kept only when the sequence stays open past this chunk. That
            // happens at the chunk's end, or when an intermediate or control byte follows.
            if (p != debut && !finit_ici) garder(debut, p);
            if (p == fin) break;
        }
        // Every byte not taken by a fast path is handled here, one at a time, by the state
        // machine.
        octet(g, *p++);
    }
}

template <class G>
void Processeur::imprimer(G& g, char32_t c) {
    // C1 code points are dropped before dernier_ is updated, so CSI b still repeats the character
    // printed before them.
    if (c >= 0x80 && c <= 0x9f) return;
    dernier_ = c;
    g.imprimer_caractere(c);
}

template <class G>
void Processeur::fin_utf8(G& g) {
    uint32_t c = utf8_valeur_;
    // Rejects surrogates, values above U+10FFFF and overlong 3- and 4-byte forms. Two-byte forms
    // need no such test, because the smallest lead, 0xC2, already gives (0x02 << 6) = 0x80.
    bool valide = !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff && !(utf8_longueur_ == 3 && c < 0x800) &&
                  !(utf8_longueur_ == 4 && c < 0x10000);
    // The state returns to Sol before printing, whether the value was valid or not.
    etat_ = Etat::Sol;
    imprimer(g, valide ? static_cast<char32_t>(c) : U'\uFFFD');
}

template <class G>
void Processeur::executer(G& g, uint8_t b) {
    switch (b) {
        case 0x07: g.sonner(); break;
        case 0x08: g.retour_arriere(); break;
        case 0x09: g.tabuler(1); break;
        case 0x0a:
        case 0x0b:
        case 0x0c: g.saut_ligne(); break;
        case 0x0d: g.retour_chariot(); break;
        case 0x0e: g.changer_jeu_actif(IndexJeu::G1); break;
        case 0x0f: g.changer_jeu_actif(IndexJeu::G0); break;
        default: break;  // NUL, SUB and the other C0 controls do nothing
    }
}

template <class G>
void Processeur::octet(G& g, uint8_t b) {
    // Anywhere: CAN and SUB cancel, ESC starts over. A string seeing ESC
    // waits for the next byte: a backslash makes it ST.
    if (b == 0x18 || b == 0x1a) {
        // CAN or SUB goes to remettre_au_repos in any state, and the byte itself is neither
        // printed nor executed.
        remettre_au_repos();
        return;
    }
    if (b == 0x1b) {
        // Inside a string, ESC may be the first half of ST. EchappementChaine decides once the
        // next byte arrives.
        if (etat_ == Etat::ChaineOsc || etat_ == Etat::ChaineIgnoree) {
            garder(b);
            etat_ = Etat::EchappementChaine;
            return;
        }
        // An unfinished UTF-8 character before ESC becomes one U+FFFD, and then the escape starts.
        if (etat_ == Etat::Utf8) {
            etat_ = Etat::Sol;
            imprimer(g, U'\uFFFD');
        }
        entrer_echappement();
        return;
    }

    switch (etat_) {
        case Etat::Sol:
            if (b < 0x20) {
                executer(g, b);
            } else if (b < 0x7f) {
                imprimer(g, b);
            } else if (b == 0x7f) {
                // DEL is ignored
            } else if (b >= 0xc2 && b <= 0xdf) {
                // The lead byte's payload bits are 5, 4 or 3 for 2-, 3- and 4-byte forms.
                // utf8_premier_ is kept for the range check on the first continuation byte.
                // utf8_longueur_ is kept for the overlong test in fin_utf8.
                utf8_valeur_ = b & 0x1f;
                utf8_premier_ = b;
                utf8_restants_ = 1;
                utf8_longueur_ = 2;
                etat_ = Etat::Utf8;
                commencer_inachevee(b);
            } else if (b >= 0xe0 && b <= 0xef) {
                utf8_valeur_ = b & 0x0f;
                utf8_premier_ = b;
                utf8_restants_ = 2;
                utf8_longueur_ = 3;
                etat_ = Etat::Utf8;
                commencer_inachevee(b);
            } else if (b >= 0xf0 && b <= 0xf4) {
                utf8_valeur_ = b & 0x07;
                utf8_premier_ = b;
                utf8_restants_ = 3;
                utf8_longueur_ = 4;
                etat_ = Etat::Utf8;
                commencer_inachevee(b);
            } else {
                // Reached for bytes 0x80 to 0xC1 and 0xF5 to 0xFF. These are stray continuation
                // bytes or leads that cannot be valid, and each prints one U+FFFD.
                imprimer(g, U'\uFFFD');
            }
            return;

        case Etat::Utf8:
            // The first continuation byte has a narrower range after some
            // lead bytes; outside it the lead byte alone is the ill-formed part.
            if (utf8_restants_ + 1 == utf8_longueur_ ? deuxieme_octet_utf8(utf8_premier_, b) : (b & 0xc0) == 0x80) {
                // Each continuation byte adds 6 bits. For C3 A9: 0x03 << 6 | 0x29 = 0xE9.
                utf8_valeur_ = (utf8_valeur_ << 6) | (b & 0x3f);
                if (--utf8_restants_ == 0)
                    fin_utf8(g);
                else
                    garder(b);
                return;
            }
            // Cut short: the partial character is one U+FFFD and this byte
            // starts afresh.
            etat_ = Etat::Sol;
            imprimer(g, U'\uFFFD');
            // The byte is read again in Sol. C3 41 therefore prints U+FFFD, then 'A'. The second
            // call starts from Sol, so it does not recurse again.
            octet(g, b);
            return;

        case Etat::Echappement:
            // C0 controls are executed without leaving the escape, and the same holds in every
            // sequence state below.
            if (b < 0x20) {
                executer(g, b);
                return;
            }
            // 0x20 to 0x2F are intermediates.
            if (b <= 0x2f) {
                garder(b);
                collecter(b);
                etat_ = Etat::EchappementIntermediaire;
                return;
            }
            if (b == '[') {
                garder(b);
                entrer_csi();
                return;
            }
            if (b == ']') {
                garder(b);
                entrer_chaine(true);
                return;
            }
            // DCS, SOS, PM and APC strings are read up to their terminator, and their content is
            // never dispatched.
            if (b == 'P' || b == 'X' || b == '^' || b == '_') {
                garder(b);
                entrer_chaine(false);
                return;
            }
            if (b <= 0x7e) {
                // The state returns to Sol before dispatch.
                etat_ = Etat::Sol;
                echappement(g, b);
                return;
            }
            // DEL is skipped and the escape stays open. Any byte of 0x80 or above ends it
            // silently.
            if (b == 0x7f) return;
            etat_ = Etat::Sol;
            return;

        case Etat::EchappementIntermediaire:
            if (b < 0x20) {
                executer(g, b);
                return;
            }
            if (b <= 0x2f) {
                garder(b);
                collecter(b);
                return;
            }
            if (b <= 0x7e) {
                etat_ = Etat::Sol;
                // When trop_intermediaires_ is set, the final byte ends the sequence without
                // dispatch.
                if (!trop_intermediaires_) echappement(g, b);
                return;
            }
            if (b == 0x7f) return;
            etat_ = Etat::Sol;
            return;

        case Etat::CsiEntree:
        case Etat::CsiParametre:
            if (b < 0x20) {
                executer(g, b);
                return;
            }
            if ((b >= '0' && b <= '9') || b == ';' || b == ':') {
                garder(b);
                // When params_ refuses a value, the rest of the sequence is ignored.
                etat_ = parametre(b) ? Etat::CsiParametre : Etat::CsiIgnore;
                return;
            }
            // '<', '=', '>' and '?' are collected as the first intermediate. This is why csi reads
            // the marker from inter[0], and why "?$" can be matched as one string.
            if (b >= 0x3c && b <= 0x3f) {
                garder(b);
                // A private marker counts only before any parameter.
                if (etat_ == Etat::CsiEntree) {
                    collecter(b);
                    etat_ = Etat::CsiParametre;
                } else
                    etat_ = Etat::CsiIgnore;
                return;
            }
            // An intermediate ends the parameters. A parameter byte after it sends the sequence to
            // CsiIgnore.
            if (b <= 0x2f) {
                garder(b);
                collecter(b);
                etat_ = Etat::CsiIntermediaire;
                return;
            }
            if (b <= 0x7e) {
                etat_ = Etat::Sol;
                csi(g, b);
                return;
            }
            // The sequence stays open.
            return;  // DEL and bytes above 0x7f are ignored inside a sequence

        case Etat::CsiIntermediaire:
            if (b < 0x20) {
                executer(g, b);
                return;
            }
            if (b <= 0x2f) {
                garder(b);
                collecter(b);
                return;
            }
            if (b <= 0x3f) {
                garder(b);
                etat_ = Etat::CsiIgnore;
                return;
            }
            if (b <= 0x7e) {
                etat_ = Etat::Sol;
                csi(g, b);
                return;
            }
            return;

        case Etat::CsiIgnore:
            if (b < 0x20) {
                executer(g, b);
                return;
            }
            // The final byte closes an ignored sequence without dispatch. Other bytes below 0x7F
            // are still kept.
            if (b >= 0x40 && b <= 0x7e)
                etat_ = Etat::Sol;
            else if (b < 0x7f)
                garder(b);
            return;

        case Etat::ChaineOsc:
            // BEL ends the OSC. terminateur_ records it so that replies sent from osc can use the
            // same terminator.
            if (b == 0x07) {
                etat_ = Etat::Sol;
                terminateur_ = Terminateur::Bel;
                osc(g);
                return;
            }
            // Controls inside a string are skipped by both parsers: kept
            // or not, the receiver waits for the same end.
            garder(b);
            // Controls are kept with garder but never enter osc_.
            if (b < 0x20) return;
            // Past MAX_OSC the body stops growing, and osc_trop_long_ makes osc drop the whole
            // sequence at its end.
            if (osc_.size() < MAX_OSC)
                osc_.push_back(static_cast<char>(b));
            else
                osc_trop_long_ = true;
            return;

        case Etat::ChaineIgnoree:
            if (b == 0x07)
                etat_ = Etat::Sol;
            else
                garder(b);
            return;

        case Etat::EchappementChaine: {
            // An OSC is dispatched as ended by ST whatever the byte after ESC is. An ignored
            // string is simply closed.
            bool etait_osc = chaine_osc_;
            if (etait_osc) {
                terminateur_ = Terminateur::St;
                etat_ = Etat::Sol;
                osc(g);
            }
            entrer_echappement();
            // ESC followed by a backslash is ST, which is consumed here. Any other byte is read as
            // the byte after a fresh ESC, so ESC [ begins a CSI.
            if (b == '\\') {
                etat_ = Etat::Sol;
                return;
            }
            octet(g, b);
            return;
        }
    }
}

template <class G>
void Processeur::echappement(G& g, uint8_t f) {
    final_ = static_cast<char>(f);
    genre_courant_ = Genre::Echappement;
    ++sequences_;
    std::string_view inter = intermediaires();
    if (inter.empty()) {
        switch (f) {
            case 'D': g.indexer(); break;
            case 'E': g.nouvelle_ligne(); break;
            case 'H': g.poser_tabulation(); break;
            case 'M': g.index_inverse(); break;
            case 'Z': g.identifier_terminal(IdentificationDemandee::Primaire); break;
            case 'c': g.reinitialiser(); break;
            case '7': g.sauver_curseur(); break;
            case '8': g.restaurer_curseur(); break;
            case '=': g.fixer_clavier_application(); break;
            case '>': g.fixer_clavier_numerique(); break;
            // A lone ST reaches here when it arrives outside a string.
            case '\\': break;  // a lone ST
            default: g.echappement_non_reconnu(inter, final_); break;
        }
    } else if (inter.size() == 1 && inter[0] == '#' && f == '8') {
        g.motif_alignement();
    } else if (inter.size() == 1 && inter[0] >= '(' && inter[0] <= '+' && (f == '0' || f == 'B')) {
        g.designer_jeu(static_cast<IndexJeu>(inter[0] - '('),
                       f == '0' ? JeuCaracteres::DessinLignes : JeuCaracteres::Ascii);
    } else {
        g.echappement_non_reconnu(inter, final_);
    }
    genre_courant_ = Genre::Aucun;
}

template <class G>
void Processeur::csi_non_reconnue(G& g) {
    // The report carries the parameters, the intermediates (private marker included) and the final
    // byte.
    g.csi_non_reconnue(SequenceCsi{params_, intermediaires(), final_});
}

template <class G>
void Processeur::repeter(G& g, uint16_t n) {
    if (dernier_ == AUCUN_CARACTERE) return;
    if (dernier_ >= 0x20 && dernier_ < 0x7f) {
        char bloc[256];
        std::fill(bloc, bloc + sizeof bloc, static_cast<char>(dernier_));
        while (n > 0) {
            // ASCII goes out in blocks of up to 256. n = 600 gives blocks of 256, 256 and 88.
            uint16_t k = n < sizeof bloc ? n : static_cast<uint16_t>(sizeof bloc);
            g.imprimer_ascii(std::string_view(bloc, k));
            n = static_cast<uint16_t>(n - k);
        }
        return;
    }
    // Every other character is printed one call at a time.
    for (uint16_t i = 0; i < n; ++i) g.imprimer_caractere(dernier_);
}

template <class G>
void Processeur::csi(G& g, uint8_t f) {
    // If fermer_parametres fails or there are too many intermediates, the sequence is dropped. It
    // is not counted, and genre_courant_ is left unchanged.
    if (!fermer_parametres() || trop_intermediaires_) return;
    final_ = static_cast<char>(f);
    genre_courant_ = Genre::Csi;
    ++sequences_;
    const Parametres& p = params_;
    std::string_view inter = intermediaires();
    const bool nu = inter.empty();
    // marque is the private marker or intermediate. une_marque requires it to be the only
    // collected byte.
    const char marque = nu ? 0 : inter[0];
    const bool une_marque = inter.size() == 1;

    // n1 reads the first parameter through valeur_non_nulle with default 1, which gives counts for
    // cursor moves, inserts and deletes.
    auto n1 = [&] { return p.valeur_non_nulle(0, 1); };
    // position converts 1-based coordinates to 0-based. CSI 5;10H becomes aller_a(4, 9).
    auto position = [&](size_t i) { return static_cast<uint16_t>(p.valeur_non_nulle(i, 1) - 1); };

    if (nu) {
        switch (f) {
            case '@': g.inserer_blancs(n1()); break;
            case 'A': g.monter_curseur(n1()); break;
            case 'B':
            case 'e': g.descendre_curseur(n1()); break;
            case 'C':
            case 'a': g.avancer_curseur(n1()); break;
            case 'D': g.reculer_curseur(n1()); break;
            case 'E': g.descendre_curseur_debut(n1()); break;
            case 'F': g.monter_curseur_debut(n1()); break;
            case 'G':
            case '`': g.aller_colonne(position(0)); break;
            case 'd': g.aller_ligne(position(0)); break;
            case 'H':
            case 'f': g.aller_a(position(0), position(1)); break;
            case 'I': g.tabuler(n1()); break;
            case 'Z': g.tabuler_arriere(n1()); break;
            case 'J':
                // Erase modes 0 to 3 are cast to the enum. Larger values are reported as
                // unrecognised, and 'K' below allows 0 to 2.
                if (p.valeur(0) <= 3)
                    g.effacer_ecran(static_cast<ModeEffacementEcran>(p.valeur(0)));
                else
                    csi_non_reconnue(g);
                break;
            case 'K':
                if (p.valeur(0) <= 2)
                    g.effacer_ligne(static_cast<ModeEffacementLigne>(p.valeur(0)));
                else
                    csi_non_reconnue(g);
                break;
            case 'L': g.inserer_lignes(n1()); break;
            case 'M': g.supprimer_lignes(n1()); break;
            case 'P': g.supprimer_caracteres(n1()); break;
            case 'X': g.effacer_caracteres(n1()); break;
            case 'S': g.defiler_haut(n1()); break;
            case 'T':
                // With more parameters this is xterm's mouse highlight.
                if (p.taille() <= 1)
                    g.defiler_bas(n1());
                else
                    csi_non_reconnue(g);
                break;
            case 'b': repeter(g, n1()); break;
            case 'c':
                if (p.valeur(0) == 0)
                    g.identifier_terminal(IdentificationDemandee::Primaire);
                else
                    csi_non_reconnue(g);
                break;
            case 'g':
                if (p.valeur(0) == 0)
                    g.effacer_tabulations(ModeEffacementTabulations::Courante);
                else if (p.valeur(0) == 3)
                    g.effacer_tabulations(ModeEffacementTabulations::Toutes);
                else
                    csi_non_reconnue(g);
                break;
            case 'h':
                // Each group's first value names a mode, and sub-parameters are ignored.
                for (auto groupe : p) g.fixer_mode(static_cast<ModeAnsi>(groupe[0]));
                break;
            case 'l':
                for (auto groupe : p) g.annuler_mode(static_cast<ModeAnsi>(groupe[0]));
                break;
            case 'm': {
                // decoder_sgr writes at most std::size(attributs) entries and returns how many it
                // wrote. Each one is applied in order.
                Attribut attributs[Parametres::MAX_VALEURS + 1];
                size_t n = decoder_sgr(p, attributs, std::size(attributs));
                for (size_t i = 0; i < n; ++i) g.attribut_caractere(attributs[i]);
                break;
            }
            case 'n': g.etat_peripherique(p.valeur(0)); break;
            case 'r': {
                // A bottom margin of 0 or one that is missing is passed as an empty optional.
                uint16_t bas = p.valeur(1, 0);
                g.fixer_region_defilement(p.valeur_non_nulle(0, 1), bas == 0 ? std::optional<uint16_t>() : bas);
                break;
            }
            case 's': g.sauver_curseur(); break;
            case 'u': g.restaurer_curseur(); break;
            case 't':
                switch (p.valeur(0)) {
                    case 14: g.signaler_taille_pixels(); break;
                    case 16: g.signaler_taille_cellule(); break;
                    case 18: g.signaler_taille_caracteres(); break;
                    case 22: g.empiler_titre(); break;
                    case 23: g.depiler_titre(); break;
                    default: csi_non_reconnue(g); break;
                }
                break;
            default: csi_non_reconnue(g); break;
        }
    } else if (une_marque && marque == '?') {
        switch (f) {
            case 'h':
                for (auto groupe : p) g.fixer_mode_prive(static_cast<ModePrive>(groupe[0]));
                break;
            case 'l':
                for (auto groupe : p) g.annuler_mode_prive(static_cast<ModePrive>(groupe[0]));
                break;
            case 'J':
                if (p.valeur(0) <= 3)
                    g.effacer_ecran(static_cast<ModeEffacementEcran>(p.valeur(0)));
                else
                    csi_non_reconnue(g);
                break;
            case 'K':
                if (p.valeur(0) <= 2)
                    g.effacer_ligne(static_cast<ModeEffacementLigne>(p.valeur(0)));
                else
                    csi_non_reconnue(g);
                break;
            case 'W':
                // Only CSI ?5W is accepted.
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
    } else if (une_marque && marque == '>') {
        switch (f) {
            case 'c':
                if (p.valeur(0) == 0)
                    g.identifier_terminal(IdentificationDemandee::Secondaire);
                else
                    csi_non_reconnue(g);
                break;
            // Only the bits in MASQUE_MODES_CLAVIER reach the enum.
            case 'u': g.empiler_mode_clavier(static_cast<ModesClavier>(p.valeur(0) & MASQUE_MODES_CLAVIER)); break;
            case 'm':
                // CSI >4;Nm with N from 0 to 2. A missing N counts as 0.
                if (p.valeur(0) == 4 && p.valeur(1, 0) <= 2)
                    g.fixer_touches_modifiees(static_cast<TouchesModifiees>(p.valeur(1, 0)));
                else
                    csi_non_reconnue(g);
                break;
            default: csi_non_reconnue(g); break;
        }
    } else if (une_marque && marque == '<' && f == 'u') {
        g.depiler_modes_clavier(n1());
    } else if (une_marque && marque == '=' && f == 'u') {
        // The second parameter defaults to 1, and only 1 to 3 is accepted.
        uint16_t mode = p.valeur(1, 1);
        if (mode >= 1 && mode <= 3)
            g.fixer_mode_clavier(static_cast<ModesClavier>(p.valeur(0) & MASQUE_MODES_CLAVIER),
                                 static_cast<ComportementModeClavier>(mode));
        else
            csi_non_reconnue(g);
    } else if (une_marque && marque == ' ' && f == 'q') {
        uint16_t n = p.valeur(0);
        if (n == 0) {
            g.fixer_style_curseur(std::nullopt);
        } else if (n <= 6) {
            StyleCurseur s;
            // 1 and 2 are block, 3 and 4 underline, 5 and 6 bar, and odd values blink. So 4 is a
            // steady underline, and 0 passes nullopt.
            s.forme = n <= 2 ? FormeCurseur::Bloc : n <= 4 ? FormeCurseur::Souligne : FormeCurseur::Barre;
            s.clignotant = (n % 2) == 1;
            g.fixer_style_curseur(s);
        } else {
            csi_non_reconnue(g);
        }
    } else if (une_marque && marque == ' ' && f == 'k') {
        if (p.valeur(0) <= 2 && p.valeur(1, 0) <= 2)
            g.fixer_chemin_caracteres(static_cast<CheminCaracteres>(p.valeur(0)),
                                      static_cast<MiseAJourChemin>(p.valeur(1, 0)));
        else
            csi_non_reconnue(g);
    } else if (une_marque && marque == '$' && f == 'p') {
        g.signaler_mode(static_cast<ModeAnsi>(p.valeur(0)));
    } else if (inter == "?$" && f == 'p') {
        g.signaler_mode_prive(static_cast<ModePrive>(p.valeur(0)));
    } else {
        csi_non_reconnue(g);
    }
    genre_courant_ = Genre::Aucun;
}

template <class G>
void Processeur::osc(G& g) {
    // An oversized body is discarded unseen and not counted, and the flag is cleared for the next
    // string.
    if (osc_trop_long_) {
        osc_.clear();
        osc_trop_long_ = false;
        return;
    }
    decouper_osc();
    genre_courant_ = Genre::Osc;
    ++sequences_;
    const auto& c = champs_;
    auto non_reconnue = [&] { g.osc_non_reconnue(std::span<const std::string_view>(c), terminateur_); };
    // The rest of the body after field i, separators included.
    auto reste = [&](size_t i) {
        size_t debut = static_cast<size_t>(c[i].data() - osc_.data());
        return std::string_view(osc_).substr(debut);
    };
    // At most five digits, so the value stays below 100000 and cannot overflow.
    auto nombre = [](std::string_view t, uint32_t& v) {
        if (t.empty() || t.size() > 5) return false;
        v = 0;
        for (char ch : t) {
            if (ch < '0' || ch > '9') return false;
            v = v * 10 + static_cast<uint32_t>(ch - '0');
        }
        return true;
    };

    uint32_t numero = 0;
    if (c.empty() || !nombre(c[0], numero)) {
        non_reconnue();
    } else if ((numero == 0 || numero == 2) && c.size() >= 2) {
        std::string titre = utf8_assaini(reste(1));
        g.fixer_titre(titre);
    } else if (numero == 4 && c.size() >= 3) {
        // Fields come in index/spec pairs. A trailing index with no spec fails i + 1 < c.size()
        // and is skipped.
        for (size_t i = 1; i + 1 < c.size(); i += 2) {
            uint32_t index;
            Rgb rgb;
            // Indexes above 255 and specs that are neither "?" nor readable are skipped, and the
            // other pairs still apply.
            if (!nombre(c[i], index) || index > 255) continue;
            if (c[i + 1] == "?")
                g.signaler_couleur(static_cast<uint16_t>(index), terminateur_);
            else if (lire_couleur_x11(c[i + 1], rgb))
                g.fixer_couleur(static_cast<uint16_t>(index), rgb);
        }
    } else if (numero == 8 && c.size() >= 3) {
        // The parameters are in field 1, and the URI is everything from field 2 onward. An empty
        // URI ends the current link.
        std::string_view uri = reste(2);
        if (uri.empty()) {
            g.fixer_hyperlien(std::nullopt);
        } else {
            Hyperlien lien;
            lien.parametres = std::string(c[1]);
            lien.uri = std::string(uri);
            // Parameters are key=value pairs separated by ':'.
            std::string_view params = c[1];
            while (!params.empty()) {
                size_t fin = params.find(':');
                std::string_view paire = params.substr(0, fin);
                // When several id= pairs appear, the last one is used.
                if (paire.substr(0, 3) == "id=") lien.id = std::string(paire.substr(3));
                if (fin == std::string_view::npos) break;
                params.remove_prefix(fin + 1);
            }
            g.fixer_hyperlien(lien);
        }
    } else if (numero >= 10 && numero <= 12 && c.size() >= 2) {
        // OSC 10, 11 and 12 start at INDEX_AVANT_PLAN + 0, 1 or 2. Each further field moves on to
        // the next index, up to INDEX_CURSEUR: "10;?;?" queries two colours in a row.
        uint16_t index = static_cast<uint16_t>(INDEX_AVANT_PLAN + (numero - 10));
        for (size_t i = 1; i < c.size() && index <= INDEX_CURSEUR; ++i, ++index) {
            Rgb rgb;
            if (c[i] == "?")
                g.signaler_couleur(index, terminateur_);
            else if (lire_couleur_x11(c[i], rgb))
                g.fixer_couleur(index, rgb);
        }
    } else if (numero == 22 && c.size() == 2) {
        auto icone = icone_souris_depuis_nom(c[1]);
        if (icone)
            g.fixer_icone_souris(*icone);
        else
            non_reconnue();
    } else if (numero == 52 && c.size() >= 3) {
        // An empty selection field means 'c', and only its first character is used.
        uint8_t selection = c[1].empty() ? 'c' : static_cast<uint8_t>(c[1][0]);
        if (c[2] == "?")
            g.charger_presse_papiers(selection, terminateur_);
        else
            g.stocker_presse_papiers(selection, c[2]);
    } else if (numero == 104) {
        // OSC 104 with no index, or with one empty field, resets all 256 palette entries.
        // Otherwise only the valid indexes listed are reset.
        if (c.size() == 1 || (c.size() == 2 && c[1].empty())) {
            for (uint16_t i = 0; i < 256; ++i) g.reinitialiser_couleur(i);
        } else {
            for (size_t i = 1; i < c.size(); ++i) {
                uint32_t index;
                if (nombre(c[i], index) && index <= 255) g.reinitialiser_couleur(static_cast<uint16_t>(index));
            }
        }
    } else if (numero >= 110 && numero <= 112) {
        // OSC 110, 111 and 112 reset the same entries that OSC 10, 11 and 12 set.
        g.reinitialiser_couleur(static_cast<uint16_t>(INDEX_AVANT_PLAN + (numero - 110)));
    } else {
        non_reconnue();
    }
    genre_courant_ = Genre::Aucun;
}

}  // namespace qv
