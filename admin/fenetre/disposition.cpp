/*
 * Turns the window's tabs into a text layout and back, then rebuilds tabs from that layout.
 * texte_disposition writes an "actif=" line, one "onglet=" line per tab (active pane; x and y
 * proportions with three decimals; comma-separated session names) and one "masque=" line per
 * terminal without display. lire_disposition drops short or malformed lines and invalid names.
 * restaurer_disposition takes each named session out of the current listing at most once and
 * starts a connection for it. Listed sessions named by no tab are either kept without display or
 * opened in the grid, and a banner counts the names that were not found.
 */
#include "admin/fenetre/disposition.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/panneaux.h"
#include "session/canal/lignes.h"
#include "session/canal/noms_canal.h"

namespace qv {

namespace {

// Fixed format with precision 3 gives "0.500" for 0.5, independent of the locale; on a conversion
// error the neutral 0.500 is written.
std::string decimales(float v) {
    char tampon[64];
    auto [fin, erreur] = std::to_chars(tampon, tampon + sizeof tampon, v, std::chars_format::fixed, 3);
    if (erreur != std::errc()) return "0.500";
    return std::string(tampon, fin);
}

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One leading '+' is removed because from_chars rejects it. Empty text, a sign left over, trailing
// characters or overflow give 0: "+3" → 3, "3x" → 0, "-1" → 0.
uint64_t lire_entier(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return 0;
    uint64_t n = 0;
    auto [fin, erreur] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (erreur != std::errc() || fin != v.data() + v.size()) return 0;
    return n;
}

// Only one '+' is removed, so "++1" and "+-1" give 0.5. Unparsable, partial, infinite or NaN text
// also gives 0.5. Every result is clamped to [0.1, 0.9]: "0.95" → 0.9, "-2" → 0.1.
float lire_proportion(std::string_view v) {
    std::string_view chiffres = v;
    if (!chiffres.empty() && chiffres.front() == '+') chiffres.remove_prefix(1);
    if (chiffres.empty() || chiffres.front() == '+' || (chiffres.front() == '-' && v.front() == '+')) return 0.5f;
    float f = 0;
    auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), f);
    if (erreur != std::errc() || fin != chiffres.data() + chiffres.size() || !std::isfinite(f)) f = 0.5f;
    return std::clamp(f, 0.1f, 0.9f);
}

// Empty pieces are kept: "a;;b" → {"a", "", "b"} and "" → {""}. The views point into s, so they
// live only as long as the text does.
std::vector<std::string_view> couper(std::string_view s, char sep) {
    std::vector<std::string_view> r;
    for (;;) {
        const size_t p = s.find(sep);
        r.push_back(s.substr(0, p));
        if (p == std::string_view::npos) return r;
        s.remove_prefix(p + 1);
    }
}

bool nom_valide(std::string_view s) { return verifier_nom_session(s).ok(); }

}  // namespace

std::string texte_disposition(const EtatFenetre& e) {
    // With no tabs the active index is written as 0.
    std::string t = "actif=" + std::to_string(e.onglets.empty() ? 0 : e.onglet_actif) + "\n";
    for (const auto& o : e.onglets) {
        t += "onglet=" + std::to_string(o.panneau_actif) + ";" + decimales(o.proportion_x) + ";" +
             decimales(o.proportion_y) + ";";
        for (size_t i = 0; i < o.terminaux.size(); ++i) {
            if (i) t += ',';
            t += o.terminaux[i]->session;
        }
        t += '\n';
    }
    for (const auto& s : e.terminaux_sans_affichage) t += "masque=" + s.session + "\n";
    return t;
}

Disposition lire_disposition(std::string_view texte) {
    Disposition d;
    for (std::string_view ligne : couper_lignes(texte)) {
        // A line shorter than "actif=" cannot hold any of the three keys.
        if (ligne.size() < 6) continue;
        if (ligne.starts_with("actif=")) {
            // Only this value is trimmed, so "actif= 2 \r" still reads 2.
            std::string_view v = ligne.substr(6);
            while (!v.empty() && blanc(v.front())) v.remove_prefix(1);
            while (!v.empty() && blanc(v.back())) v.remove_suffix(1);
            d.actif = lire_entier(v);
        } else if (ligne.starts_with("masque=")) {
            // Hidden names are not trimmed; a name failing verifier_nom_session is dropped.
            if (nom_valide(ligne.substr(7))) d.masques.emplace_back(ligne.substr(7));
        } else if (ligne.starts_with("onglet=")) {
            auto champs = couper(ligne.substr(7), ';');
            // A tab line needs exactly four ';' fields or it is skipped whole.
            if (champs.size() != 4) continue;
            OngletDispose o;
            o.panneau_actif = lire_entier(champs[0]);
            o.proportion_x = lire_proportion(champs[1]);
            o.proportion_y = lire_proportion(champs[2]);
            for (auto nom : couper(champs[3], ','))
                if (nom_valide(nom)) o.sessions.emplace_back(nom);
            // A tab left with no valid name is dropped, so later tabs move down one index.
            if (!o.sessions.empty()) d.onglets.push_back(std::move(o));
        }
    }
    return d;
}

void restaurer_disposition(EtatFenetre& e, const Disposition& d, std::vector<SessionListee> listees, bool dans_grille,
                           uint32_t onglet_cible) {
    // Counts layout names that are no longer among the listed sessions.
    size_t manquants = 0;
    // Taking a session removes it from listees. A name repeated in the layout is placed only once;
    // its later occurrences fail present and count as missing.
    auto prendre = [&](const std::string& nom) -> std::optional<SessionListee> {
        auto it =
            std::find_if(listees.begin(), listees.end(), [&](const SessionListee& s) { return s.session == nom; });
        if (it == listees.end()) return std::nullopt;
        SessionListee s = std::move(*it);
        listees.erase(it);
        return s;
    };
    auto present = [&](const std::string& nom) {
        return std::any_of(listees.begin(), listees.end(), [&](const SessionListee& s) { return s.session == nom; });
    };
    for (size_t k = 0; k < d.onglets.size(); ++k) {
        const OngletDispose& od = d.onglets[k];
        std::vector<SessionListee> prises;
        size_t actif = 0;
        for (size_t q = 0; q < od.sessions.size(); ++q) {
            if (!present(od.sessions[q])) {
                ++manquants;
                continue;
            }
            // Names beyond the grid's capacity are skipped but stay in listees, so they are
            // handled with the leftover sessions below.
            if (prises.size() >= TERMINAUX_PAR_ONGLET) continue;
            // The stored active pane indexes the saved names; it is remapped to the position among
            // those actually taken. Names {a,b,c} with active 2 and b missing put c at 1, so actif
            // is 1. If the active name is missing, pane 0 stays active.
            if (q == od.panneau_actif) actif = prises.size();
            prises.push_back(*prendre(od.sessions[q]));
        }
        if (prises.empty()) continue;
        OngletAdmin o;
        for (const auto& s : prises) o.terminaux.push_back(e.demarrer_connexion(s));
        o.id = ++e.compteur_onglets;
        o.panneau_actif = actif;
        o.proportion_x = od.proportion_x;
        o.proportion_y = od.proportion_y;
        e.onglets.push_back(std::move(o));
        // d.actif indexes parsed tabs; if that tab was skipped for having no present session, the
        // active tab is left unchanged.
        if (k == d.actif) e.onglet_actif = e.onglets.size() - 1;
    }
    for (const auto& nom : d.masques)
        if (!present(nom)) ++manquants;
    std::vector<SessionListee> autres;
    // Whatever no tab consumed is either named as hidden, and kept without display, or opened with
    // the caller's grid choice and target tab.
    for (auto& s : listees) {
        if (std::find(d.masques.begin(), d.masques.end(), s.session) != d.masques.end()) {
            e.terminaux_sans_affichage.push_back(std::move(s));
        } else {
            autres.push_back(std::move(s));
        }
    }
    if (manquants != 0)
        e.bandeau = formater(
            "Disposition restaurée ; {} terminal(aux) arrêté(s) depuis la dernière fermeture n'y "
            "figure(nt) plus",
            {std::to_string(manquants)});
    for (const auto& s : autres) ouvrir_terminal_dans_grille(e, s, dans_grille, onglet_cible);
    // The active restored tab's terminals learn their size at once.
    reagencer(e);
}

}  // namespace qv
