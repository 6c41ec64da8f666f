// Operating system commands (OSC): the body is cut at ';' into fields, the
// first names the command, one function per family. Included by
// processeur.h only.
#pragma once

namespace qv {

// A decimal number of at most five digits, as OSC numbers and palette
// indexes are written.
inline bool lire_nombre_osc(std::string_view t, uint32_t& v) {
    if (t.empty() || t.size() > 5) return false;
    v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + static_cast<uint32_t>(ch - '0');
    }
    return true;
}

inline std::string_view Processeur::reste_osc(size_t i) const {
    const size_t debut = static_cast<size_t>(champs_[i].data() - osc_.data());
    return std::string_view(osc_).substr(debut);
}

template <class G>
void Processeur::osc(G& g) {
    if (osc_trop_long_) {
        osc_.clear();
        osc_trop_long_ = false;
        return;
    }
    decouper_osc();
    genre_courant_ = Genre::Osc;
    ++sequences_;
    const auto& c = champs_;
    uint32_t numero = 0;
    if (c.empty() || !lire_nombre_osc(c[0], numero)) {
        g.osc_non_reconnue(std::span<const std::string_view>(c), terminateur_);
    } else if ((numero == 0 || numero == 2) && c.size() >= 2) {
        // A title may hold ';': everything after the number is the title.
        g.fixer_titre(utf8_assaini(reste_osc(1)));
    } else if (numero == 4 && c.size() >= 3) {
        osc_palette(g);
    } else if (numero == 8 && c.size() >= 3) {
        osc_hyperlien(g);
    } else if (numero >= 10 && numero <= 12 && c.size() >= 2) {
        osc_couleurs_dynamiques(g, numero);
    } else if (numero == 22 && c.size() == 2 && icone_souris_depuis_nom(c[1])) {
        g.fixer_icone_souris(*icone_souris_depuis_nom(c[1]));
    } else if (numero == 52 && c.size() >= 3) {
        osc_presse_papiers(g);
    } else if (numero == 104) {
        osc_reinitialiser_palette(g);
    } else if (numero >= 110 && numero <= 112) {
        g.reinitialiser_couleur(static_cast<uint16_t>(INDEX_AVANT_PLAN + (numero - 110)));
    } else {
        g.osc_non_reconnue(std::span<const std::string_view>(c), terminateur_);
    }
    genre_courant_ = Genre::Aucun;
}

// OSC 4: index;colour pairs, "?" asks for one.
template <class G>
void Processeur::osc_palette(G& g) {
    const auto& c = champs_;
    for (size_t i = 1; i + 1 < c.size(); i += 2) {
        uint32_t index;
        Rgb rgb;
        if (!lire_nombre_osc(c[i], index) || index > 255) continue;
        if (c[i + 1] == "?")
            g.signaler_couleur(static_cast<uint16_t>(index), terminateur_);
        else if (lire_couleur_x11(c[i + 1], rgb))
            g.fixer_couleur(static_cast<uint16_t>(index), rgb);
    }
}

// OSC 8: parameters (key=value pairs separated by ':'), then the URI, which
// may itself hold ';'. An empty URI closes the link.
template <class G>
void Processeur::osc_hyperlien(G& g) {
    const std::string_view uri = reste_osc(2);
    if (uri.empty()) {
        g.fixer_hyperlien(std::nullopt);
        return;
    }
    Hyperlien lien;
    lien.parametres = std::string(champs_[1]);
    lien.uri = std::string(uri);
    std::string_view params = champs_[1];
    while (!params.empty()) {
        const size_t fin = params.find(':');
        const std::string_view paire = params.substr(0, fin);
        if (paire.substr(0, 3) == "id=") lien.id = std::string(paire.substr(3));
        if (fin == std::string_view::npos) break;
        params.remove_prefix(fin + 1);
    }
    g.fixer_hyperlien(lien);
}

// OSC 10, 11, 12: foreground, background, cursor; further fields go on to
// the next of these colours.
template <class G>
void Processeur::osc_couleurs_dynamiques(G& g, uint32_t numero) {
    const auto& c = champs_;
    uint16_t index = static_cast<uint16_t>(INDEX_AVANT_PLAN + (numero - 10));
    for (size_t i = 1; i < c.size() && index <= INDEX_CURSEUR; ++i, ++index) {
        Rgb rgb;
        if (c[i] == "?")
            g.signaler_couleur(index, terminateur_);
        else if (lire_couleur_x11(c[i], rgb))
            g.fixer_couleur(index, rgb);
    }
}

// OSC 52: the selection letter ('c' when none), then base64 or "?".
template <class G>
void Processeur::osc_presse_papiers(G& g) {
    const auto& c = champs_;
    const uint8_t selection = c[1].empty() ? 'c' : static_cast<uint8_t>(c[1][0]);
    if (c[2] == "?")
        g.charger_presse_papiers(selection, terminateur_);
    else
        g.stocker_presse_papiers(selection, c[2]);
}

// OSC 104: the indexes given, or the whole palette when none.
template <class G>
void Processeur::osc_reinitialiser_palette(G& g) {
    const auto& c = champs_;
    if (c.size() == 1 || (c.size() == 2 && c[1].empty())) {
        for (uint16_t i = 0; i < 256; ++i) g.reinitialiser_couleur(i);
        return;
    }
    for (size_t i = 1; i < c.size(); ++i) {
        uint32_t index;
        if (lire_nombre_osc(c[i], index) && index <= 255) g.reinitialiser_couleur(static_cast<uint16_t>(index));
    }
}

}  // namespace qv
