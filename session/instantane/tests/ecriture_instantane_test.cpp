#include "session/instantane/ecriture_instantane.h"

#include <gtest/gtest.h>

#include <string>

#include "session/instantane/encodeur_complet.h"
#include "session/instantane/entete_instantane.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"

namespace qv {
namespace {

const std::string SANS_LIEN = "\033]8;;\033\\";

FluxInstantane instantane_de(std::string_view sortie, uint16_t lignes = 4, uint16_t colonnes = 10) {
    auto m = creer_modele_terminal(lignes, colonnes);
    alimenter_modele(*m, sortie);
    return encoder_instantane_complet(*m);
}

bool contient(const std::string& texte, const std::string& morceau) { return texte.find(morceau) != std::string::npos; }

bool a_limitation(const FluxInstantane& f, std::string_view code) {
    return std::find(f.limitations.begin(), f.limitations.end(), code) != f.limitations.end();
}

TEST(EcrireSgr, ParametresEtSuppressionDesRepetitions) {
    struct Cas {
        const char* sortie;
        const char* sgr;
    };
    const Cas cas[] = {
        {"\033[1;31mx", "\033[0;1;31m"},
        {"\033[48;5;200mx", "\033[0;48;5;200m"},
        {"\033[38;2;1;2;3mx", "\033[0;38;2;1;2;3m"},
        {"\033[4:2mx", "\033[0;4:2m"},
        {"\033[95;104mx", "\033[0;95;104m"},
        {"\033[4;58;5;9mx", "\033[0;4;58;5;9m"},
    };
    for (const Cas& c : cas) {
        std::string flux = instantane_de(c.sortie).octets;
        EXPECT_TRUE(contient(flux, "\033[1;1H" + std::string(c.sgr) + SANS_LIEN + "x")) << c.sortie;
    }
    EtatEncodeur e;
    ecrire_sgr(e, AttributsCellule{}, nullptr);
    EXPECT_EQ(e.sortie, "\033[0m" + SANS_LIEN);
    ecrire_sgr(e, AttributsCellule{}, nullptr);
    EXPECT_EQ(e.sortie, "\033[0m" + SANS_LIEN);
}

TEST(EcrireLigne, BlancsTabulationsEtSuites) {
    struct Cas {
        const char* nom;
        const char* sortie;
        std::string lignes;  // the stream up to the saved cursor
    };
    const Cas cas[] = {
        {"blancs_rouges", "a\033[41m   \033[0mb", "\033[1;1H\033[0m" + SANS_LIEN + "a\033[0;41m\033[3X\033[5G\033[0mb"},
        {"blancs_par_defaut", "a   b", "\033[1;1H\033[0m" + SANS_LIEN + "a\033[5Gb"},
        {"tabulation", "abcd\tx", "\033[1;1H\033[0m" + SANS_LIEN + "abcd\033[5G\t\033[6G\033[9Gx"},
        // Written once from its start; the continuation's trailing blanks
        // are dropped and it needs no positioning of its own.
        {"ligne_continuee", "0123456789ab", "\033[1;1H\033[0m" + SANS_LIEN + "0123456789ab"},
    };
    for (const Cas& c : cas) {
        std::string flux = instantane_de(c.sortie).octets;
        EXPECT_EQ(flux.substr(0, c.lignes.size()), c.lignes) << c.nom << ": " << flux;
    }
    // A TAB cell with a pen of its own sets it on a space first.
    Cellule tab;
    tab.c = U'\t';
    tab.drapeaux = GRAS;
    EtatEncodeur e;
    ecrire_cellule(e, tab, 4);
    EXPECT_EQ(e.sortie, "\033[0;1m" + SANS_LIEN + " \033[5G\t\033[6G");
    ecrire_cellule(e, tab, 4);
    EXPECT_TRUE(e.sortie.ends_with("\033[6G \033[5G\t\033[6G")) << e.sortie;
}

Ligne ligne_de(std::u32string_view texte, int colonnes, bool retour) {
    Ligne l(colonnes, Cellule{});
    for (size_t i = 0; i < texte.size(); ++i) l[static_cast<int>(i)].c = texte[i];
    l.fixer_retour(retour);
    return l;
}

// No line follows the bottom one to carry its wrap: it is written as a
// plain line, its trailing blanks dropped like any other's.
TEST(EcrireLignes, LigneDuBasEnRetour) {
    struct Cas {
        std::u32string texte;
        std::string attendu;
    };
    const Cas cas[] = {
        {U"abc", "\033[2;1H\033[0m" + SANS_LIEN + "abc"},
        {U"0123456789", "\033[2;1H\033[0m" + SANS_LIEN + "0123456789"},
    };
    for (const Cas& c : cas) {
        const Ligne lignes[] = {ligne_de(U"", 10, false), ligne_de(c.texte, 10, true)};
        EtatEncodeur e;
        ecrire_lignes(e, VueEcran{2, 10, [&](int i) -> const Ligne& { return lignes[i]; }});
        EXPECT_EQ(e.sortie, c.attendu);
        EXPECT_EQ(e.limitations, std::vector<std::string>{limitation::RETOUR_LIGNE_PERDU});
    }
    // A wrapping line above is followed by its continuation, unpositioned.
    const Ligne paire[] = {ligne_de(U"0123456789", 10, true), ligne_de(U"ab", 10, false)};
    EtatEncodeur e;
    ecrire_lignes(e, VueEcran{2, 10, [&](int i) -> const Ligne& { return paire[i]; }});
    EXPECT_EQ(e.sortie, "\033[1;1H\033[0m" + SANS_LIEN + "0123456789ab");
    EXPECT_TRUE(e.limitations.empty());
}

// A continuation line that begins with a TAB cell: the receiver must wrap
// before the TAB goes in, or the rest lands on the line above.
TEST(EcrireLignes, SuiteCommencantParUneTabulation) {
    auto m = creer_modele_terminal(4, 10);
    alimenter_modele(*m, "0123456789 \033[2;1H\tX");
    FluxInstantane f = encoder_instantane_complet(*m);
    EXPECT_TRUE(contient(f.octets, "0123456789 \033[1G\t\033[2G\033[9GX")) << f.octets;
    auto recepteur = creer_modele_terminal(4, 10);
    alimenter_modele(*recepteur, f.octets);
    EXPECT_EQ(decrire_ecran(*recepteur), decrire_ecran(*m));
}

TEST(EcrireCurseur, RetourEnAttenteEtJeux) {
    // After the last column the cell is printed again.
    FluxInstantane f = instantane_de("\033[2;1H0123456789", 4, 10);
    EXPECT_TRUE(f.octets.ends_with("\033[2;10H9")) << f.octets;
    // G1 line drawing once; G0 line drawing, then the next lines start back
    // in ASCII.
    std::string g1 = instantane_de("\033)0").octets;
    EXPECT_TRUE(g1.ends_with("\033)0")) << g1;
    auto m = creer_modele_terminal(4, 10);
    alimenter_modele(*m, "\033(0");
    EtatEncodeur e;
    ecrire_curseur(e, vue_ecran_affiche(*m), curseur_affiche(*m), 0);
    EXPECT_TRUE(e.sortie.ends_with("\033(0")) << e.sortie;
    ecrire_lignes(e, vue_ecran_affiche(*m));
    EXPECT_TRUE(e.sortie.ends_with("\033(0\033(B")) << e.sortie;
}

TEST(EcrireSgr, Liens) {
    std::string genere = instantane_de("\033]8;;http://x\033\\a").octets;
    EXPECT_TRUE(contient(genere, "\033]8;id=qv~")) << genere;
    EXPECT_FALSE(contient(genere, std::string(SUFFIXE_LIEN_GENERE))) << genere;
    std::string explicite = instantane_de("\033]8;id=a1;http://x\033\\a").octets;
    EXPECT_TRUE(contient(explicite, "\033]8;id=a1;http://x\033\\a")) << explicite;
    FluxInstantane c1 = instantane_de("\033]8;;http://x\xC2\x85y\033\\a");
    EXPECT_TRUE(a_limitation(c1, limitation::TEXTE_DANGEREUX));
    EXPECT_FALSE(contient(c1.octets, "http")) << c1.octets;
}

}  // namespace
}  // namespace qv
