// The processor's state machine: the byte loop, one function per parser
// state, C0 controls and ESC sequences. Control sequences are in
// processeur_csi.h, operating system commands in processeur_osc.h; included
// by processeur.h only.
#pragma once

namespace qv {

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
    return EtatSequence::Sol;
}

inline bool Processeur::parametre(uint8_t b) {
    if (b >= '0' && b <= '9') {
        if (attente_ == Attente::Groupe) {
            if (!params_.ajouter_groupe(0)) return false;
        } else if (attente_ == Attente::SousParametre) {
            if (!params_.ajouter_sous_parametre(0)) return false;
        }
        attente_ = Attente::Aucune;
        params_.ajouter_chiffre(static_cast<uint8_t>(b - '0'));
        return true;
    }
    // ';' or ':' closes the value before it; an empty one counts as 0.
    if (attente_ == Attente::Groupe) {
        if (!params_.ajouter_groupe(0)) return false;
    } else if (attente_ == Attente::SousParametre) {
        if (!params_.ajouter_sous_parametre(0)) return false;
    }
    attente_ = b == ';' ? Attente::Groupe : Attente::SousParametre;
    return true;
}

// The end of the run of printable ASCII (0x20-0x7E) starting at p. Eight
// bytes are tested at once: a shell's output is mostly such runs, and a test
// per byte was a fifth of the whole cost of printing them.
inline const uint8_t* fin_ascii_imprimable(const uint8_t* p, const uint8_t* fin) {
    constexpr uint64_t UNS = 0x0101010101010101ull;
    constexpr uint64_t HAUTS = 0x8080808080808080ull;
    while (fin - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        // A byte below 0x20, or above 0x7E (0x7F and every byte with its
        // high bit set), sets its high bit in one of these two words.
        const uint64_t dessous = (x - UNS * 0x20) & ~x;
        const uint64_t dessus = (x + UNS * (0x7f - 0x7e)) | x;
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
            const uint8_t* suite = avancer_sol(g, p, fin);
            if (suite != p) {
                p = suite;
                continue;
            }
        } else if (etat_ == Etat::CsiParametre || etat_ == Etat::CsiEntree) {
            p = avancer_parametres(p, fin);
            if (p == fin) break;
        }
        octet(g, *p++);
    }
}

// At rest: whole runs of printable ASCII, the introducer of nearly every
// sequence a shell sends and whole UTF-8 characters are taken without the
// byte-by-byte dispatch. Returns where the byte path goes on.
template <class G>
const uint8_t* Processeur::avancer_sol(G& g, const uint8_t* p, const uint8_t* fin) {
    while (p < fin && etat_ == Etat::Sol) {
        if (static_cast<uint8_t>(*p - 0x20) < 0x5f) {
            const uint8_t* debut = p;
            p = fin_ascii_imprimable(p, fin);
            g.imprimer_ascii(std::string_view(reinterpret_cast<const char*>(debut), static_cast<size_t>(p - debut)));
            dernier_ = p[-1];
            if (p == fin) return p;
        }
        if (*p == 0x1b && fin - p >= 2 && p[1] == '[') {
            entrer_csi();
            commencer_inachevee(0x1b);
            inachevee_[nb_inachevee_++] = '[';
            return p + 2;
        }
        // A whole UTF-8 character inside the chunk is decoded in place; one
        // cut by the chunk's end, or malformed, takes the byte path.
        const uint8_t b = *p;
        if (b < 0xc2 || b > 0xf4) return p;
        const size_t n = longueur_utf8(b);
        if (static_cast<size_t>(fin - p) < n || !deuxieme_octet_utf8(b, p[1])) return p;
        const PointUtf8 c = decoder_utf8(std::string_view(reinterpret_cast<const char*>(p), n), 0);
        if (!c.valide) return p;
        // U+0080-U+009F are never printed (imprimer drops them).
        p += n;
        imprimer(g, c.c);
    }
    return p;
}

// The parameters of a sequence, without the general dispatch per byte.
inline const uint8_t* Processeur::avancer_parametres(const uint8_t* p, const uint8_t* fin) {
    const uint8_t* const debut = p;
    while (p < fin) {
        const uint8_t b = *p;
        const bool chiffre = static_cast<uint8_t>(b - '0') < 10;
        if (chiffre && attente_ == Attente::Aucune) {
            // Further digits of a value already opened.
            params_.ajouter_chiffre(static_cast<uint8_t>(b - '0'));
            ++p;
            continue;
        }
        if (!chiffre && b != ';' && b != ':') break;
        ++p;
        if (!parametre(b)) {
            etat_ = Etat::CsiIgnore;
            break;
        }
        etat_ = Etat::CsiParametre;
    }
    // Parameters followed by the final byte end with the sequence: only
    // those of a sequence still open are worth keeping.
    const bool finit_ici = p < fin && static_cast<uint8_t>(*p - 0x40) < 0x3f;
    if (p != debut && !finit_ici) garder(debut, p);
    return p;
}

template <class G>
void Processeur::imprimer(G& g, char32_t c) {
    if (c >= 0x80 && c <= 0x9f) return;
    dernier_ = c;
    g.imprimer_caractere(c);
}

template <class G>
void Processeur::fin_utf8(G& g) {
    uint32_t c = utf8_valeur_;
    bool valide = !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff && !(utf8_longueur_ == 3 && c < 0x800) &&
                  !(utf8_longueur_ == 4 && c < 0x10000);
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
        remettre_au_repos();
        return;
    }
    if (b == 0x1b) {
        if (etat_ == Etat::ChaineOsc || etat_ == Etat::ChaineIgnoree) {
            garder(b);
            etat_ = Etat::EchappementChaine;
            return;
        }
        if (etat_ == Etat::Utf8) {
            etat_ = Etat::Sol;
            imprimer(g, U'\uFFFD');
        }
        entrer_echappement();
        return;
    }
    switch (etat_) {
        case Etat::Sol: return octet_sol(g, b);
        case Etat::Utf8: return octet_utf8(g, b);
        case Etat::Echappement: return octet_echappement(g, b);
        case Etat::EchappementIntermediaire: return octet_echappement_intermediaire(g, b);
        case Etat::CsiEntree:
        case Etat::CsiParametre: return octet_csi_parametre(g, b);
        case Etat::CsiIntermediaire: return octet_csi_intermediaire(g, b);
        case Etat::CsiIgnore: return octet_csi_ignore(g, b);
        case Etat::ChaineOsc: return octet_chaine_osc(g, b);
        case Etat::ChaineIgnoree: return octet_chaine_ignoree(b);
        case Etat::EchappementChaine: return octet_echappement_chaine(g, b);
    }
}

inline void Processeur::commencer_utf8(uint8_t b, uint8_t longueur, uint8_t masque) {
    utf8_valeur_ = b & masque;
    utf8_premier_ = b;
    utf8_restants_ = static_cast<uint8_t>(longueur - 1);
    utf8_longueur_ = longueur;
    etat_ = Etat::Utf8;
    commencer_inachevee(b);
}

template <class G>
void Processeur::octet_sol(G& g, uint8_t b) {
    if (b < 0x20)
        executer(g, b);
    else if (b < 0x7f)
        imprimer(g, b);
    else if (b == 0x7f)
        return;  // DEL is ignored
    else if (b >= 0xc2 && b <= 0xdf)
        commencer_utf8(b, 2, 0x1f);
    else if (b >= 0xe0 && b <= 0xef)
        commencer_utf8(b, 3, 0x0f);
    else if (b >= 0xf0 && b <= 0xf4)
        commencer_utf8(b, 4, 0x07);
    else
        imprimer(g, U'\uFFFD');
}

template <class G>
void Processeur::octet_utf8(G& g, uint8_t b) {
    // The first continuation byte has a narrower range after some lead
    // bytes; outside it the lead byte alone is the ill-formed part.
    if (utf8_restants_ + 1 == utf8_longueur_ ? deuxieme_octet_utf8(utf8_premier_, b) : (b & 0xc0) == 0x80) {
        utf8_valeur_ = (utf8_valeur_ << 6) | (b & 0x3f);
        if (--utf8_restants_ == 0)
            fin_utf8(g);
        else
            garder(b);
        return;
    }
    // Cut short: the partial character is one U+FFFD and this byte starts
    // afresh.
    etat_ = Etat::Sol;
    imprimer(g, U'\uFFFD');
    octet(g, b);
}

template <class G>
void Processeur::octet_echappement(G& g, uint8_t b) {
    if (b < 0x20) return executer(g, b);
    if (b <= 0x2f) {
        garder(b);
        collecter(b);
        etat_ = Etat::EchappementIntermediaire;
    } else if (b == '[') {
        garder(b);
        entrer_csi();
    } else if (b == ']') {
        garder(b);
        entrer_chaine(true);
    } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
        garder(b);
        entrer_chaine(false);
    } else if (b <= 0x7e) {
        etat_ = Etat::Sol;
        echappement(g, b);
    } else if (b != 0x7f) {
        etat_ = Etat::Sol;
    }
}

template <class G>
void Processeur::octet_echappement_intermediaire(G& g, uint8_t b) {
    if (b < 0x20) return executer(g, b);
    if (b <= 0x2f) {
        garder(b);
        collecter(b);
    } else if (b <= 0x7e) {
        etat_ = Etat::Sol;
        if (!trop_intermediaires_) echappement(g, b);
    } else if (b != 0x7f) {
        etat_ = Etat::Sol;
    }
}

template <class G>
void Processeur::octet_csi_parametre(G& g, uint8_t b) {
    if (b < 0x20) return executer(g, b);
    if ((b >= '0' && b <= '9') || b == ';' || b == ':') {
        garder(b);
        etat_ = parametre(b) ? Etat::CsiParametre : Etat::CsiIgnore;
    } else if (b >= 0x3c && b <= 0x3f) {
        garder(b);
        // A private marker counts only before any parameter.
        if (etat_ == Etat::CsiEntree) {
            collecter(b);
            etat_ = Etat::CsiParametre;
        } else {
            etat_ = Etat::CsiIgnore;
        }
    } else if (b <= 0x2f) {
        garder(b);
        collecter(b);
        etat_ = Etat::CsiIntermediaire;
    } else if (b <= 0x7e) {
        etat_ = Etat::Sol;
        csi(g, b);
    }
    // DEL and bytes above 0x7f are ignored inside a sequence.
}

template <class G>
void Processeur::octet_csi_intermediaire(G& g, uint8_t b) {
    if (b < 0x20) return executer(g, b);
    if (b <= 0x2f) {
        garder(b);
        collecter(b);
    } else if (b <= 0x3f) {
        garder(b);
        etat_ = Etat::CsiIgnore;
    } else if (b <= 0x7e) {
        etat_ = Etat::Sol;
        csi(g, b);
    }
}

template <class G>
void Processeur::octet_csi_ignore(G& g, uint8_t b) {
    if (b < 0x20) return executer(g, b);
    if (b >= 0x40 && b <= 0x7e)
        etat_ = Etat::Sol;
    else if (b < 0x7f)
        garder(b);
}

template <class G>
void Processeur::octet_chaine_osc(G& g, uint8_t b) {
    if (b == 0x07) {
        etat_ = Etat::Sol;
        terminateur_ = Terminateur::Bel;
        osc(g);
        return;
    }
    // Controls inside a string are skipped by both parsers: kept or not,
    // the receiver waits for the same end.
    garder(b);
    if (b < 0x20) return;
    if (osc_.size() < MAX_OSC)
        osc_.push_back(static_cast<char>(b));
    else
        osc_trop_long_ = true;
}

inline void Processeur::octet_chaine_ignoree(uint8_t b) {
    if (b == 0x07)
        etat_ = Etat::Sol;
    else
        garder(b);
}

// ESC inside a string: the string ends there (an OSC is acted on as ended
// by ST), then the byte is either ST's backslash or the start of a new
// sequence.
template <class G>
void Processeur::octet_echappement_chaine(G& g, uint8_t b) {
    if (chaine_osc_) {
        terminateur_ = Terminateur::St;
        etat_ = Etat::Sol;
        osc(g);
    }
    entrer_echappement();
    if (b == '\\') {
        etat_ = Etat::Sol;
        return;
    }
    octet(g, b);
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

}  // namespace qv
