/*
 * Holds the processor's out-of-line helpers: closing the parameter list before dispatch, splitting
 * an OSC body into fields, and two decoders that keep no parser state. decoder_sgr walks the
 * parameter groups left to right and turns each into at most one attribute. For the ';' form of
 * extended colours it calls couleur_sgr, which reads the following parameters and moves the shared
 * index past them. lire_couleur_x11 reads the two X11 text forms into 8-bit components through
 * composante and hexa. fermer_parametres must run before any CSI dispatch so that a trailing empty
 * parameter is counted.
 */
#include "emulateur/processeur.h"

namespace qv {

// Returns false when adding the closing value would pass MAX_VALEURS, and csi then drops the whole
// sequence.
bool Processeur::fermer_parametres() {
    // "CSI 1 ; H" has a second, empty parameter; "CSI H" has none.
    if (attente_ == Attente::SousParametre) return params_.ajouter_sous_parametre(0);
    // An open group is only added when a group already exists, so a sequence with no parameter
    // bytes stays vide() and every dispatcher reads its defaults.
    if (attente_ == Attente::Groupe && !params_.vide()) return params_.ajouter_groupe(0);
    return true;
}

// Splits osc_ at each ';', keeping empty fields: n separators give n+1 fields, and an empty body
// gives one empty field. The views point into osc_, so they are valid only until osc_ changes.
void Processeur::decouper_osc() {
    champs_.clear();
    std::string_view reste(osc_);
    for (;;) {
        size_t fin = reste.find(';');
        // With fin at npos, substr takes the whole remainder as the last field.
        champs_.push_back(reste.substr(0, fin));
        if (fin == std::string_view::npos) break;
        reste.remove_prefix(fin + 1);
    }
}

namespace {

// i is the index of the 38, 48 or 58 parameter. In the ';' form, i is moved onto the last
// parameter consumed, so the caller's ++i resumes after the colour.
bool couleur_sgr(std::span<const uint16_t> groupe, const Parametres& p, size_t& i, Couleur& sortie) {
    // ':' form inside one group: 38:5:n, 38:2:r:g:b or 38:2:cs:r:g:b.
    if (groupe.size() > 1) {
        if (groupe[1] == 5 && groupe.size() >= 3) {
            if (groupe[2] > 255) return false;
            sortie = Couleur::indexee(static_cast<uint8_t>(groupe[2]));
            return true;
        }
        // Five values are 38:2:r:g:b (d = 2); six or more carry a colour-space value at [2] that
        // is skipped (d = 3). For example, 38:2::10:20:30 is [38,2,0,10,20,30], which gives 10,
        // 20, 30.
        if (groupe[1] == 2 && groupe.size() >= 5) {
            size_t d = groupe.size() >= 6 ? 3 : 2;
            if (groupe[d] > 255 || groupe[d + 1] > 255 || groupe[d + 2] > 255) return false;
            sortie = Couleur::directe(static_cast<uint8_t>(groupe[d]), static_cast<uint8_t>(groupe[d + 1]),
                                      static_cast<uint8_t>(groupe[d + 2]));
            return true;
        }
        // An unknown kind or too few values inside the group is rejected without touching i.
        return false;
    }
    // ';' form: the following parameters belong to this colour.
    uint16_t genre = p.valeur(i + 1, 0xffff);
    if (genre == 5) {
        // A truncated colour swallows the rest of the list. With "38;5", taille is 2 and i is 0,
        // so i + 2 >= 2 and i jumps to the end.
        if (i + 2 >= p.taille()) {
            i = p.taille();
            return false;
        }
        uint16_t n = p.valeur(i + 2);
        // i advances even when n exceeds 255, so an out-of-range index still consumes its
        // parameter.
        i += 2;
        if (n > 255) return false;
        sortie = Couleur::indexee(static_cast<uint8_t>(n));
        return true;
    }
    if (genre == 2) {
        if (i + 4 >= p.taille()) {
            i = p.taille();
            return false;
        }
        uint16_t r = p.valeur(i + 2), g = p.valeur(i + 3), b = p.valeur(i + 4);
        i += 4;
        if (r > 255 || g > 255 || b > 255) return false;
        sortie = Couleur::directe(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        return true;
    }
    // An unknown kind leaves i unchanged, so the next parameter is read on its own: "38;7" yields
    // Inverse.
    return false;
}

}  // namespace

size_t decoder_sgr(const Parametres& p, Attribut* sortie, size_t max) {
    size_t n = 0;
    auto ajouter = [&](GenreAttribut genre, Couleur c = {}) {
        if (n < max) sortie[n++] = Attribut{genre, c};
    };
    // "CSI m" with no parameters acts as "CSI 0 m".
    if (p.vide()) {
        ajouter(GenreAttribut::Reinitialiser);
        return n;
    }
    for (size_t i = 0; i < p.taille(); ++i) {
        auto groupe = p.groupe(i);
        // Every group holds at least one value, since ajouter_groupe starts it at length 1, so
        // groupe[0] exists for each i below taille().
        uint16_t v = groupe[0];
        switch (v) {
            case 0: ajouter(GenreAttribut::Reinitialiser); break;
            case 1: ajouter(GenreAttribut::Gras); break;
            case 2: ajouter(GenreAttribut::Attenue); break;
            case 3: ajouter(GenreAttribut::Italique); break;
            case 4:
                // "4" and "4:1" give a single underline, "4:0" cancels it and "4:3" gives the wavy
                // form. An unknown sub-value adds nothing.
                if (groupe.size() == 1) {
                    ajouter(GenreAttribut::Souligne);
                } else {
                    switch (groupe[1]) {
                        case 0: ajouter(GenreAttribut::AnnulerSouligne); break;
                        case 1: ajouter(GenreAttribut::Souligne); break;
                        case 2: ajouter(GenreAttribut::DoubleSouligne); break;
                        case 3: ajouter(GenreAttribut::SouligneOndule); break;
                        case 4: ajouter(GenreAttribut::SoulignePointille); break;
                        case 5: ajouter(GenreAttribut::SouligneTirets); break;
                        default: break;
                    }
                }
                break;
            case 5: ajouter(GenreAttribut::ClignotementLent); break;
            case 6: ajouter(GenreAttribut::ClignotementRapide); break;
            case 7: ajouter(GenreAttribut::Inverse); break;
            case 8: ajouter(GenreAttribut::Cache); break;
            case 9: ajouter(GenreAttribut::Barre); break;
            case 21: ajouter(GenreAttribut::DoubleSouligne); break;
            case 22: ajouter(GenreAttribut::AnnulerGrasAttenue); break;
            case 23: ajouter(GenreAttribut::AnnulerItalique); break;
            case 24: ajouter(GenreAttribut::AnnulerSouligne); break;
            case 25: ajouter(GenreAttribut::AnnulerClignotement); break;
            case 27: ajouter(GenreAttribut::AnnulerInverse); break;
            case 28: ajouter(GenreAttribut::AnnulerCache); break;
            case 29: ajouter(GenreAttribut::AnnulerBarre); break;
            case 38:
            case 48:
            case 58: {
                Couleur c;
                // couleur_sgr may move i. With "38;5;196;1" it leaves i at 2, the loop goes to 3,
                // and 1 becomes Gras.
                if (couleur_sgr(groupe, p, i, c))
                    ajouter(v == 38   ? GenreAttribut::Avant
                            : v == 48 ? GenreAttribut::ArrierePlan
                                      : GenreAttribut::CouleurSoulignement,
                            c);
                break;
            }
            // The resets 39, 49 and 59 carry a default-constructed Couleur.
            case 39: ajouter(GenreAttribut::Avant); break;
            case 49: ajouter(GenreAttribut::ArrierePlan); break;
            case 59: ajouter(GenreAttribut::CouleurSoulignement); break;
            default:
                // Plain colours map to 0–7 and bright ones to 8–15: 31 becomes 1, 91 becomes 9.
                // Any other value adds nothing.
                if (v >= 30 && v <= 37)
                    ajouter(GenreAttribut::Avant, Couleur::seize(static_cast<uint8_t>(v - 30)));
                else if (v >= 40 && v <= 47)
                    ajouter(GenreAttribut::ArrierePlan, Couleur::seize(static_cast<uint8_t>(v - 40)));
                else if (v >= 90 && v <= 97)
                    ajouter(GenreAttribut::Avant, Couleur::seize(static_cast<uint8_t>(v - 90 + 8)));
                else if (v >= 100 && v <= 107)
                    ajouter(GenreAttribut::ArrierePlan, Couleur::seize(static_cast<uint8_t>(v - 100 + 8)));
                break;
        }
    }
    return n;
}

namespace {

// Returns -1 for anything that is not a hex digit, which makes both callers reject the text.
int hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 4 hex digits scaled to 8 bits, as X11 reads them.
bool composante(std::string_view t, uint8_t& sortie) {
    if (t.empty() || t.size() > 4) return false;
    uint32_t v = 0;
    for (char c : t) {
        int h = hexa(c);
        if (h < 0) return false;
        v = v * 16 + static_cast<uint32_t>(h);
    }
    // max is 16^digits − 1, and the division rounds to the nearest value. "8" gives (8·255+7)/15 =
    // 136, "80" gives 128 and "ffff" gives 255. The product stays below 2^32.
    uint32_t max = (1u << (4 * t.size())) - 1;
    sortie = static_cast<uint8_t>((v * 255 + max / 2) / max);
    return true;
}

}  // namespace

bool lire_couleur_x11(std::string_view t, Rgb& sortie) {
    // The first two '/' split the components, so the third takes the rest, and any further '/'
    // fails in hexa. Components already read stay written to sortie when a later one fails.
    if (t.substr(0, 4) == "rgb:") {
        t.remove_prefix(4);
        size_t a = t.find('/');
        if (a == std::string_view::npos) return false;
        size_t b = t.find('/', a + 1);
        if (b == std::string_view::npos) return false;
        return composante(t.substr(0, a), sortie.r) && composante(t.substr(a + 1, b - a - 1), sortie.g) &&
               composante(t.substr(b + 1), sortie.b);
    }
    if (!t.empty() && t[0] == '#') {
        t.remove_prefix(1);
        // The hex length must be 3, 6, 9 or 12: n digits per component, with n from 1 to 4.
        if (t.empty() || t.size() % 3 != 0 || t.size() > 12) return false;
        size_t n = t.size() / 3;
        // "#rgb" and its longer forms keep the leading digits: #f00 is f0 0 0.
        uint8_t* cibles[3] = {&sortie.r, &sortie.g, &sortie.b};
        // Each component keeps its top 8 bits: one digit shifts left by 4 (f becomes f0), two are
        // kept as they are, three drop 4 bits (123 becomes 12) and four drop 8.
        for (size_t k = 0; k < 3; ++k) {
            uint32_t v = 0;
            for (size_t j = 0; j < n; ++j) {
                int h = hexa(t[k * n + j]);
                if (h < 0) return false;
                v = v * 16 + static_cast<uint32_t>(h);
            }
            *cibles[k] = static_cast<uint8_t>(n >= 2 ? v >> (4 * (n - 2)) : v << 4);
        }
        return true;
    }
    // Any other text, a colour name for instance, is rejected.
    return false;
}

}  // namespace qv
