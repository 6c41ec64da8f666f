/*
 * Turns the window settings into their key=value text and back. Writing follows a fixed order: the
 * five lines of OPTIONS, then volet, largeur_volet and illustration_logo. Reading walks every
 * line, matches its key against BOOLEENS or largeur_volet and leaves the defaults for whatever
 * does not parse. Loading and saving wrap these around the UTF-8 file reader and the atomic write.
 */
#include "admin/souris/reglages.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "admin/souris/lignes_texte.h"
#include "plateforme/dossiers.h"
#include "session/canal/lignes.h"

namespace qv {

namespace {

// A key and the Reglages member it sets, through a pointer to member, so one loop serves every
// boolean.
struct OptionBool {
    const char* cle;
    bool Reglages::*champ;
};

// The order of the file's first five lines.
constexpr OptionBool OPTIONS[] = {
    {"coller_clic_droit", &Reglages::coller_clic_droit},     {"copier_selection", &Reglages::copier_selection},
    {"entree_clic_central", &Reglages::entree_clic_central}, {"illustrations", &Reglages::illustrations},
    {"ctrlv_application", &Reglages::ctrlv_application},
};

// Every boolean key the reader accepts, including volet and illustration_logo, which OPTIONS
// leaves out because texte_reglages writes them after largeur_volet's neighbours.
constexpr OptionBool BOOLEENS[] = {
    {"coller_clic_droit", &Reglages::coller_clic_droit},
    {"copier_selection", &Reglages::copier_selection},
    {"entree_clic_central", &Reglages::entree_clic_central},
    {"volet", &Reglages::volet},
    {"illustrations", &Reglages::illustrations},
    {"ctrlv_application", &Reglages::ctrlv_application},
    {"illustration_logo", &Reglages::illustration_logo},
};

void ajouter_option(std::string& t, const OptionBool& o, const Reglages& r) {
    t += o.cle;
    t += '=';
    t += (r.*o.champ) ? '1' : '0';
    t += '\n';
}

bool blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view rogner_ascii(std::string_view s) {
    while (!s.empty() && blanc_ascii(s.front())) s.remove_prefix(1);
    while (!s.empty() && blanc_ascii(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// The first line here, the other four appended from index 1 by ajouter_lignes_options, so no line
// is written twice.
std::string lignes_options(const Reglages& r) {
    std::string t;
    ajouter_option(t, OPTIONS[0], r);
    ajouter_lignes_options(t, r);
    return t;
}

void ajouter_lignes_options(std::string& texte, const Reglages& r) {
    for (size_t i = 1; i < std::size(OPTIONS); ++i) ajouter_option(texte, OPTIONS[i], r);
}

std::string texte_reglages(const Reglages& r) {
    std::string t = lignes_options(r);
    t += "volet=";
    t += r.volet ? '1' : '0';
    t += "\nlargeur_volet=" + std::to_string(r.largeur_volet);
    t += "\nillustration_logo=";
    t += r.illustration_logo ? '1' : '0';
    t += '\n';
    return t;
}

Reglages lire_reglages(std::string_view texte) {
    Reglages r;
    // Lines are applied in order, so a later line wins: volet=0 then volet=1 ends true.
    for (std::string_view ligne : couper_lignes(texte)) {
        // Only the line's ends are trimmed: "  volet=0  " reads, but "volet = 0" gives the key
        // "volet " which matches nothing.
        ligne = rogner_ascii(ligne);
        const size_t egal = ligne.find('=');
        if (egal == std::string_view::npos) continue;
        const std::string_view cle = ligne.substr(0, egal), valeur = ligne.substr(egal + 1);
        bool connu = false;
        // Keys compare case-sensitively; a value other than exactly "0" or "1" leaves the field as
        // an earlier line or the default set it.
        for (const auto& o : BOOLEENS) {
            if (cle != o.cle) continue;
            connu = true;
            if (valeur == "0") r.*o.champ = false;
            if (valeur == "1") r.*o.champ = true;
        }
        // A known boolean key stops here; only largeur_volet goes on to the number parse.
        if (connu || cle != "largeur_volet") continue;
        std::string_view chiffres = valeur;
        // from_chars rejects a leading '+', so it is stripped first; a lone '+' becomes empty and
        // is skipped.
        if (!chiffres.empty() && chiffres.front() == '+') chiffres.remove_prefix(1);
        if (chiffres.empty()) continue;
        uint16_t n = 0;
        // Parsed straight into 16 bits: 70000 overflows and is ignored, -5 fails on its sign, and
        // 3OO stops at 'O' and fails the full-length check.
        auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), n);
        if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) continue;
        // A number that parsed but lies outside 150 to 480 is pulled to the nearest bound: 100
        // gives 150, 9999 gives 480.
        r.largeur_volet = std::clamp<uint16_t>(n, LARGEUR_VOLET_MIN, LARGEUR_VOLET_MAX);
    }
    return r;
}

Reglages charger_reglages(const std::filesystem::path& chemin) {
    auto texte = lire_fichier_utf8(chemin);
    // Missing, unreadable or non-UTF-8: the defaults, with no error passed on.
    if (!texte) return {};
    return lire_reglages(*texte);
}

Statut enregistrer_reglages(const Reglages& r, const std::filesystem::path& chemin) {
    return ecrire_fichier_atomique(chemin, texte_reglages(r));
}

}  // namespace qv
