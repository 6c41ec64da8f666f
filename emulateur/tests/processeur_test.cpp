/*
 * Checks the Processeur byte parser on its own by driving it with Journal, a handler that writes
 * every operation as one text line. analyser runs one parse with a fresh processor and journal.
 * The chunking tests compare a single-call parse with the same bytes cut at every offset, fed one
 * byte at a time, or split in random pieces, so any state lost at a chunk edge shows as a
 * different line list. The remaining tests fix the expected operations for UTF-8, printable runs,
 * C1 code points, REP, saturated and sub-parameters, SGR, modes, CSI and escape mappings, OSC
 * strings, the OSC length limit and copying.
 */
#include "emulateur/processeur.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "emulateur/tests/table_utf8.h"

namespace qv {
namespace {

std::string num(long v) { return std::to_string(v); }

// The final "?" is returned for a genre outside the three handled cases.
std::string texte_couleur(const Couleur& c) {
    switch (c.genre) {
        case Couleur::Genre::Defaut: return "defaut";
        case Couleur::Genre::Indexee: return "i" + num(c.index);
        case Couleur::Genre::Directe: return "rgb" + num(c.rgb.r) + "," + num(c.rgb.g) + "," + num(c.rgb.b);
    }
    return "?";
}

// Records every operation as one line, so that two parses can be compared
// and a parse can be checked against the expected calls.
struct Journal : GestionnaireNeutre<Journal> {
    // One entry per operation, in the order the parser made the calls.
    std::vector<std::string> lignes;
    void noter(std::string s) { lignes.push_back(std::move(s)); }

    void imprimer_caractere(char32_t c) { noter("car " + num(static_cast<long>(c))); }
    void sonner() { noter("bel"); }
    void retour_arriere() { noter("bs"); }
    void retour_chariot() { noter("cr"); }
    void saut_ligne() { noter("lf"); }
    void indexer() { noter("ind"); }
    void nouvelle_ligne() { noter("nel"); }
    void index_inverse() { noter("ri"); }
    void changer_jeu_actif(IndexJeu j) { noter("jeu_actif " + num(static_cast<int>(j))); }
    void monter_curseur(uint16_t n) { noter("cuu " + num(n)); }
    void descendre_curseur(uint16_t n) { noter("cud " + num(n)); }
    void avancer_curseur(uint16_t n) { noter("cuf " + num(n)); }
    void reculer_curseur(uint16_t n) { noter("cub " + num(n)); }
    void descendre_curseur_debut(uint16_t n) { noter("cnl " + num(n)); }
    void monter_curseur_debut(uint16_t n) { noter("cpl " + num(n)); }
    void aller_colonne(uint16_t n) { noter("col " + num(n)); }
    void aller_ligne(uint16_t n) { noter("ligne " + num(n)); }
    void aller_a(uint16_t l, uint16_t c) { noter("cup " + num(l) + "," + num(c)); }
    void sauver_curseur() { noter("decsc"); }
    void restaurer_curseur() { noter("decrc"); }
    void tabuler(uint16_t n) { noter("ht " + num(n)); }
    void tabuler_arriere(uint16_t n) { noter("cbt " + num(n)); }
    void poser_tabulation() { noter("hts"); }
    void effacer_tabulations(ModeEffacementTabulations m) { noter("tbc " + num(static_cast<int>(m))); }
    void fixer_tabulations_8() { noter("decst8c"); }
    void inserer_blancs(uint16_t n) { noter("ich " + num(n)); }
    void supprimer_caracteres(uint16_t n) { noter("dch " + num(n)); }
    void effacer_caracteres(uint16_t n) { noter("ech " + num(n)); }
    void inserer_lignes(uint16_t n) { noter("il " + num(n)); }
    void supprimer_lignes(uint16_t n) { noter("dl " + num(n)); }
    void effacer_ligne(ModeEffacementLigne m) { noter("el " + num(static_cast<int>(m))); }
    void effacer_ecran(ModeEffacementEcran m) { noter("ed " + num(static_cast<int>(m))); }
    void defiler_haut(uint16_t n) { noter("su " + num(n)); }
    void defiler_bas(uint16_t n) { noter("sd " + num(n)); }
    void motif_alignement() { noter("decaln"); }
    void fixer_region_defilement(uint16_t h, std::optional<uint16_t> b) {
        noter("stbm " + num(h) + "," + (b ? num(*b) : "-"));
    }
    void attribut_caractere(const Attribut& a) {
        noter("sgr " + num(static_cast<int>(a.genre)) + " " + texte_couleur(a.couleur));
    }
    void designer_jeu(IndexJeu i, JeuCaracteres j) {
        noter("designer " + num(static_cast<int>(i)) + " " + num(static_cast<int>(j)));
    }
    void fixer_style_curseur(std::optional<StyleCurseur> s) {
        // No style means the default request, written as defaut.
        noter("decscusr " + (s ? num(numero_decscusr(*s)) : "defaut"));
    }
    // The mode number is always written, with inconnu added when mode_connu rejects it, so one
    // line shows both the number and its classification.
    void fixer_mode(ModeAnsi m) { noter("sm " + num(numero_mode(m)) + (mode_connu(m) ? "" : " inconnu")); }
    void annuler_mode(ModeAnsi m) { noter("rm " + num(numero_mode(m)) + (mode_connu(m) ? "" : " inconnu")); }
    void fixer_mode_prive(ModePrive m) { noter("decset " + num(numero_mode(m)) + (mode_connu(m) ? "" : " inconnu")); }
    void annuler_mode_prive(ModePrive m) { noter("decrst " + num(numero_mode(m)) + (mode_connu(m) ? "" : " inconnu")); }
    void fixer_clavier_application() { noter("deckpam"); }
    void fixer_clavier_numerique() { noter("deckpnm"); }
    void fixer_mode_clavier(ModesClavier m, ComportementModeClavier c) {
        noter("clavier " + num(m) + " " + num(static_cast<int>(c)));
    }
    void empiler_mode_clavier(ModesClavier m) { noter("clavier_empiler " + num(m)); }
    void depiler_modes_clavier(uint16_t n) { noter("clavier_depiler " + num(n)); }
    void signaler_mode_clavier() { noter("clavier_question"); }
    void fixer_touches_modifiees(TouchesModifiees t) { noter("modkeys " + num(static_cast<int>(t))); }
    void signaler_touches_modifiees() { noter("modkeys_question"); }
    void fixer_chemin_caracteres(CheminCaracteres a, MiseAJourChemin b) {
        noter("scp " + num(static_cast<int>(a)) + "," + num(static_cast<int>(b)));
    }
    void fixer_titre(std::string_view t) { noter("titre " + std::string(t)); }
    void empiler_titre() { noter("titre_empiler"); }
    void depiler_titre() { noter("titre_depiler"); }
    void fixer_hyperlien(const std::optional<Hyperlien>& l) {
        // An open link is written as id|uri|parametres; an empty optional closes the link.
        noter(l ? "lien " + l->id + "|" + l->uri + "|" + l->parametres : "lien ferme");
    }
    void fixer_couleur(uint16_t i, Rgb c) { noter("couleur " + num(i) + " " + texte_couleur(Couleur::directe(c))); }
    void reinitialiser_couleur(uint16_t i) { noter("couleur_defaut " + num(i)); }
    void signaler_couleur(uint16_t i, Terminateur t) {
        noter("couleur_question " + num(i) + (t == Terminateur::Bel ? " bel" : " st"));
    }
    void stocker_presse_papiers(uint8_t s, std::string_view d) {
        // The selector byte is written as a character, such as c or p.
        noter("presse_papiers " + std::string(1, static_cast<char>(s)) + " " + std::string(d));
    }
    void charger_presse_papiers(uint8_t s, Terminateur) {
        noter("presse_papiers_question " + std::string(1, static_cast<char>(s)));
    }
    void fixer_icone_souris(IconeSouris i) { noter("icone " + num(static_cast<int>(i))); }
    void identifier_terminal(IdentificationDemandee d) { noter("da " + num(static_cast<int>(d))); }
    void etat_peripherique(uint16_t n) { noter("dsr " + num(n)); }
    void signaler_mode(ModeAnsi m) { noter("decrqm " + num(numero_mode(m))); }
    void signaler_mode_prive(ModePrive m) { noter("decrqm ?" + num(numero_mode(m))); }
    void signaler_taille_pixels() { noter("t14"); }
    void signaler_taille_cellule() { noter("t16"); }
    void signaler_taille_caracteres() { noter("t18"); }
    void reinitialiser() { noter("ris"); }
    // Sub-parameters are joined with ':' and each group ends with ';'. Intermediates, including a
    // private marker, come before a space, so \033[?6W gives "csi? ? 6;W" and \033[2g gives "csi?
    // 2;g" with two spaces.
    void csi_non_reconnue(const SequenceCsi& s) {
        std::string t = "csi? " + std::string(s.intermediaires) + " ";
        for (auto g : s.parametres) {
            for (size_t i = 0; i < g.size(); ++i) {
                if (i) t += ':';
                t += num(g[i]);
            }
            t += ";";
        }
        noter(t + s.final);
    }
    void echappement_non_reconnu(std::string_view inter, char f) { noter("esc? " + std::string(inter) + f); }
    void osc_non_reconnue(std::span<const std::string_view> champs, Terminateur) {
        std::string t = "osc?";
        for (auto c : champs) t += " [" + std::string(c) + "]";
        noter(t);
    }
    void marque_shell(std::span<const std::string_view> champs) {
        std::string t = "marque";
        for (auto c : champs) t += " [" + std::string(c) + "]";
        noter(t);
    }
};

// A fresh Processeur for each call, so no state leaks between checks.
std::vector<std::string> analyser(std::string_view octets) {
    Processeur p;
    Journal j;
    p.avancer(j, octets);
    return j.lignes;
}

// Expected lines for plain text: one "car N" per code point.
std::vector<std::string> caracteres(std::u32string_view s) {
    std::vector<std::string> r;
    for (char32_t c : s) r.push_back("car " + num(static_cast<long>(c)));
    return r;
}

using Lignes = std::vector<std::string>;

// A stream with every family of sequence, to cut anywhere.
const std::string corpus =
    "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 x\r\n\t"
    "\033[1;31mrouge\033[38:2::10:20:30m\033[38;5;200;48;2;1;2;3;4:3m\033[0m"
    "\033[?1;47;2026h\033[4l\033[5;10r\033[r\033[2J\033[K\033[3g\033[?5W\033[5 q"
    "\033]0;titre \xC3\xA9\007\033]8;id=z;http://e.x/a;b\033\\lien\033]8;;\033\\"
    "\033]4;1;rgb:ff/80/00;2;?\007\033]52;c;aGk=\007\033]22;pointer\033\\"
    "\033(0q\033(B\033#8\0337\0338\033=\033>\033D\033E\033M\033H"
    "\033P1$r\033\\\033_apc\007\033[22t\033[23t\033[>4;1m\033[=5;2u\033[>1u\033[<u\033[?u"
    "z\033[3b\xC2\x9B\xC2\x85\xC3\033c\033[2b\033[1 k\033[c\033[>c\033[6n\033[?25$p"
    "\xE0\x80\x80\xED\xA0\x80\xF4\x90\x80\x80\xFF\x80"
    "fin";

// Cuts at every offset from 0 to the full length, so the empty first half and the empty second
// half are both covered. The size check ensures the corpus really produced many operations, so the
// comparison is not trivial.
TEST(Processeur, ChaqueCoupureDonneLesMemesOperations) {
    const Lignes reference = analyser(corpus);
    ASSERT_GT(reference.size(), 80u);
    for (size_t coupure = 0; coupure <= corpus.size(); ++coupure) {
        Processeur p;
        Journal j;
        p.avancer(j, std::string_view(corpus).substr(0, coupure));
        p.avancer(j, std::string_view(corpus).substr(coupure));
        ASSERT_EQ(j.lignes, reference) << "coupure a l'octet " << coupure;
    }
    // One byte at a time: every state must survive a chunk boundary.
    Processeur p;
    Journal j;
    for (char c : corpus) p.avancer(j, std::string_view(&c, 1));
    EXPECT_EQ(j.lignes, reference);
}

// 200 seeds, each a 400-byte stream fed in pieces of 1 to 7 bytes and compared with a single-call
// parse.
TEST(Processeur, FluxAleatoiresCoupesAuHasard) {
    // Bytes drawn from what makes the state machine branch: introducers,
    // terminators, parameters, UTF-8 leads and continuations, C0 and C1.
    const std::string alphabet =
        std::string("\033[]P\\;:?>$ 0123456789mHhlJqtub\007\030\032\r\n\x9b\xc2\xe2\x82\xac\xf0\x9f\x80\xbf\xff", 45) +
        std::string(1, '\0') + "8a";
    for (uint32_t graine = 1; graine <= 200; ++graine) {
        std::mt19937 alea(graine);
        std::string flux;
        for (int i = 0; i < 400; ++i) flux += alphabet[alea() % alphabet.size()];
        const Lignes reference = analyser(flux);
        Processeur p;
        Journal j;
        size_t pos = 0;
        while (pos < flux.size()) {
            // The min keeps the last piece inside the stream.
            size_t n = std::min<size_t>(1 + alea() % 7, flux.size() - pos);
            p.avancer(j, std::string_view(flux).substr(pos, n));
            pos += n;
        }
        ASSERT_EQ(j.lignes, reference) << "graine " << graine;
    }
}

TEST(Processeur, Utf8) {
    // The shared table, whole and one byte per chunk. A final dot ends a
    // character left open at the end, as the next output would.
    for (const auto& c : essai::table_utf8()) {
        // Each table entry is parsed whole and again byte by byte, and both must give its expected
        // code points followed by the dot.
        const std::string flux = c.octets + ".";
        EXPECT_EQ(analyser(flux), caracteres(c.attendu + U".")) << c.nom;
        Processeur p;
        Journal j;
        for (char o : flux) p.avancer(j, std::string_view(&o, 1));
        EXPECT_EQ(j.lignes, caracteres(c.attendu + U".")) << c.nom << " (octet par octet)";
    }

    // A character cut by ESC ends as U+FFFD and the sequence still runs.
    EXPECT_EQ(analyser("\xC3\033[A"), (Lignes{"car 65533", "cuu 1"}));
}

// Each case byte is placed at all 24 positions of the word, so it falls at every offset within the
// multi-byte scan. Controls 0x00, 0x1f and 0x7f give no character line, invalid UTF-8 bytes give
// U+FFFD, and in every case the letters around them stay intact.
TEST(Processeur, LesSuitesAsciiSontCoupeesAuBonOctet) {
    // Runs of printable text are scanned several bytes at a time: a byte
    // just outside 0x20-0x7E must end the run wherever it falls in a word,
    // and the bytes just inside must not.
    struct Cas {
        uint8_t octet;
        std::u32string attendu;
    };
    const Cas cas[] = {
        {0x00, U""}, {0x1f, U""},       {0x20, U" "},      {0x7e, U"~"},
        {0x7f, U""}, {0x80, U"\uFFFD"}, {0xc1, U"\uFFFD"}, {0xff, U"\uFFFD"},
    };
    const std::string lettres = "abcdefghijklmnopqrstuvwx";
    for (const auto& c : cas) {
        for (size_t pos = 0; pos < lettres.size(); ++pos) {
            std::string flux = lettres;
            flux[pos] = static_cast<char>(c.octet);
            // The letters before and after the replaced position, widened to char32_t.
            const std::u32string debut(lettres.begin(), lettres.begin() + static_cast<long>(pos));
            const std::u32string fin(lettres.begin() + static_cast<long>(pos) + 1, lettres.end());
            EXPECT_EQ(analyser(flux), caracteres(debut + c.attendu + fin))
                << "octet " << int(c.octet) << " a la position " << pos;
        }
    }
}

TEST(Processeur, LesC1DecodesNeSontNiExecutesNiImprimes) {
    // U+009B would be CSI and U+0085 NEL if taken as C1 controls.
    EXPECT_EQ(analyser("\xC2\x9B"
                       "31m\xC2\x85"
                       "a"),
              caracteres(U"31ma"));
    // A raw 0x9b byte is not valid UTF-8, so it becomes U+FFFD and the A after it prints.
    EXPECT_EQ(analyser("\x9B"
                       "A"),
              caracteres(U"\uFFFDA"));

    // Nor do they become the character REP repeats.
    Processeur p;
    Journal j;
    // The two-byte C1 code point is dropped, so REP 2 repeats x, giving xxx, and dernier_caractere
    // stays x.
    p.avancer(j, "x\xC2\x90\033[2b");
    EXPECT_EQ(j.lignes, caracteres(U"xxx"));
    EXPECT_EQ(p.dernier_caractere(), U'x');
}

TEST(Processeur, RepGardeLeDernierCaractereAuTraversDeRis) {
    // REP after RIS still repeats the a printed before it. With nothing printed yet, REP emits
    // nothing, and a count of 0 acts as 1, giving two characters.
    EXPECT_EQ(analyser("a\033c\033[3b"), (Lignes{"car 97", "ris", "car 97", "car 97", "car 97"}));
    EXPECT_EQ(analyser("\033[5b"), Lignes{});  // nothing printed yet
    EXPECT_EQ(analyser("\xE7\x95\x8C\033[0b"), (caracteres(U"\u754c\u754c")));
    // Control functions between never clear it.
    EXPECT_EQ(analyser("q\r\n\033[2J\033]0;t\007\033[?1049h\033[b"),
              (Lignes{"car 113", "cr", "lf", "ed 2", "titre t", "decset 1049", "car 113"}));
    // A long repetition arrives whole.
    EXPECT_EQ(analyser("-\033[1000b").size(), 1001u);
}

TEST(Processeur, ParametresSaturesEtSousParametres) {
    // 99999999 saturates at 65535, the uint16_t maximum. A 0 count acts as 1, and an empty or
    // missing CUP field defaults to 1, so ";5H" becomes 0,4 and "7;H" becomes 6,0 after the
    // 1-based to 0-based step.
    EXPECT_EQ(analyser("\033[99999999A"), Lignes{"cuu 65535"});
    EXPECT_EQ(analyser("\033[0A\033[;5H\033[7;H"), (Lignes{"cuu 1", "cup 0,4", "cup 6,0"}));

    // More values than the parser keeps: dropped whole, the next one parses.
    std::string trop = "\033[";
    for (int i = 0; i < 40; ++i) trop += "1;";
    trop += "1m\033[B";
    EXPECT_EQ(analyser(trop), Lignes{"cud 1"});

    const int avant = static_cast<int>(GenreAttribut::Avant);
    const int fond = static_cast<int>(GenreAttribut::ArrierePlan);
    const int soul = static_cast<int>(GenreAttribut::CouleurSoulignement);
    auto sgr = [](int g, const char* c) { return "sgr " + num(g) + " " + c; };
    // The colon form gives the same RGB with or without the empty colour-space field.
    EXPECT_EQ(analyser("\033[38:2::10:20:30m"), Lignes{sgr(avant, "rgb10,20,30")});
    EXPECT_EQ(analyser("\033[38:2:10:20:30m"), Lignes{sgr(avant, "rgb10,20,30")});
    EXPECT_EQ(analyser("\033[48:5:200;58:5:9m"), (Lignes{sgr(fond, "i200"), sgr(soul, "i9")}));
    // The semicolon form takes 38;2;1;2;3 as the colour, and the trailing 1 is read as bold.
    EXPECT_EQ(analyser("\033[38;2;1;2;3;1m"),
              (Lignes{sgr(avant, "rgb1,2,3"), sgr(static_cast<int>(GenreAttribut::Gras), "defaut")}));
    // 4:3 and 4:0 pick underline styles by sub-parameter. 91 becomes foreground index 9, 107
    // becomes background index 15, and 39 resets the foreground.
    EXPECT_EQ(analyser("\033[4:3;4:0;21;91;107;39m"),
              (Lignes{sgr(static_cast<int>(GenreAttribut::SouligneOndule), "defaut"),
                      sgr(static_cast<int>(GenreAttribut::AnnulerSouligne), "defaut"),
                      sgr(static_cast<int>(GenreAttribut::DoubleSouligne), "defaut"), sgr(avant, "i9"),
                      sgr(fond, "i15"), sgr(avant, "defaut")}));
    // A colour with an out-of-range component is skipped, not wrapped.
    EXPECT_EQ(analyser("\033[38;5;300;1m"), Lignes{sgr(static_cast<int>(GenreAttribut::Gras), "defaut")});
    EXPECT_EQ(analyser("\033[m"), Lignes{sgr(0, "defaut")});
}

TEST(Processeur, ChaqueModeEstUneOperationEtSeClasse) {
    // Every mode in one list becomes its own operation, even one that mode_connu rejects. The
    // loops below fix exactly which numbers count as known.
    EXPECT_EQ(analyser("\033[?1;47;2026h"), (Lignes{"decset 1", "decset 47 inconnu", "decset 2026"}));
    EXPECT_EQ(analyser("\033[4;12;20l"), (Lignes{"rm 4", "rm 12 inconnu", "rm 20"}));
    const int connus[] = {1, 3, 6, 7, 12, 25, 1000, 1002, 1003, 1004, 1005, 1006, 1007, 1042, 1049, 2004, 2026};
    for (int m : connus) EXPECT_TRUE(mode_connu(static_cast<ModePrive>(m))) << m;
    for (int m : {2, 9, 47, 1001, 1015, 1047, 1048, 2027}) EXPECT_FALSE(mode_connu(static_cast<ModePrive>(m))) << m;
}

TEST(Processeur, LesSequencesVersLeursOperations) {
    struct Cas {
        const char* octets;
        Lignes attendu;
    };
    // Some rows fix defaults: a 0 top margin becomes 1 and a 0 bottom becomes unset, a bare g
    // clears with mode 0, and argument values not mapped, such as TBC 2, DECST8C 6 or a
    // five-argument SD, fall through to csi_non_reconnue with all their parameters.
    const Cas cas[] = {
        {"\033[5;10r", {"stbm 5,10"}},
        {"\033[0;0r", {"stbm 1,-"}},
        {"\033[3g\033[g\033[2g", {"tbc 3", "tbc 0", "csi?  2;g"}},
        {"\033[?5W\033[?6W", {"decst8c", "csi? ? 6;W"}},
        {"\033[22t\033[23t\033[14t\033[18t\033[9t", {"titre_empiler", "titre_depiler", "t14", "t18", "csi?  9;t"}},
        {"\033[=5;2u\033[=33u\033[>1u\033[<u\033[<3u\033[?u",
         {"clavier 5 2", "clavier 1 1", "clavier_empiler 1", "clavier_depiler 1", "clavier_depiler 3",
          "clavier_question"}},
        {"\033[>4;1m\033[>4m\033[>4;3m\033[?4m", {"modkeys 1", "modkeys 0", "csi? > 4;3;m", "modkeys_question"}},
        {"\033[1;2 k\033[3 k", {"scp 1,2", "csi?   3;k"}},
        {"\033[ q\033[6 q\033[7 q", {"decscusr defaut", "decscusr 6", "csi?   7;q"}},
        {"\033[c\033[>c\033Z\033[6n\033[?25$p\033[4$p", {"da 0", "da 1", "da 0", "dsr 6", "decrqm ?25", "decrqm 4"}},
        {"\033[s\033[u\0337\0338", {"decsc", "decrc", "decsc", "decrc"}},
        {"\033(0\033)B\033+0\033(A", {"designer 0 1", "designer 1 0", "designer 3 1", "esc? (A"}},
        {"\033#8\033D\033E\033M\033H\033=\033>\033\\\033Q",
         {"decaln", "ind", "nel", "ri", "hts", "deckpam", "deckpnm", "esc? Q"}},
        {"\016\017\007\010\011\013\014\032", {"jeu_actif 1", "jeu_actif 0", "bel", "bs", "ht 1", "lf", "lf"}},
        {"\033[3I\033[Z\033[2T\033[1;2;3;4;5T\033[4S", {"ht 3", "cbt 1", "sd 2", "csi?  1;2;3;4;5;T", "su 4"}},
        {"\033[5G\033[2`\033[3d\033[2a\033[2e", {"col 4", "col 1", "ligne 2", "cuf 2", "cud 2"}},
        {"\033[2@\033[3P\033[4X\033[L\033[M\033[3J\033[?2J\033[1K\033[4J",
         {"ich 2", "dch 3", "ech 4", "il 1", "dl 1", "ed 3", "ed 2", "el 1", "csi?  4;J"}},
        // C0 controls inside a sequence act and the sequence goes on.
        {"\033[1\r2A", {"cr", "cuu 12"}},
        // CAN cancels; a private marker after a parameter spoils the sequence.
        {"\033[1\030A\033[1?2hB", {"car 65", "car 66"}},
    };
    // The raw bytes are streamed into the failure message so a failing row can be identified.
    for (const auto& c : cas) EXPECT_EQ(analyser(c.octets), c.attendu) << c.octets;
}

TEST(Processeur, ChainesOsc) {
    struct Cas {
        std::string octets;
        Lignes attendu;
    };
    // Rows cover titles, with invalid bytes replaced by U+FFFD, links, palette set, query and
    // reset, the clipboard, the pointer icon, shell marks, and the ESC, CAN and DCS/APC/PM/SOS
    // endings.
    const Cas cas[] = {
        {"\033]0;un;deux\007", {"titre un;deux"}},
        {"\033]2;\033\\", {"titre "}},
        {"\033]2;\xFF\xC3\xA9\007", {"titre \xEF\xBF\xBD\xC3\xA9"}},
        {"\033]8;id=a:k=v;http://x/;y\007", {"lien a|http://x/;y|id=a:k=v"}},
        {"\033]8;;http://x\007\033]8;;\007", {"lien |http://x|", "lien ferme"}},
        {"\033]8;x\007", {"osc? [8] [x]"}},
        {"\033]4;1;rgb:ff/8/0000;300;#fff;2;?;3;#102030\007",
         {"couleur 1 rgb255,136,0", "couleur_question 2 bel", "couleur 3 rgb16,32,48"}},
        {"\033]10;#ff0000;?\033\\", {"couleur 256 rgb255,0,0", "couleur_question 257 st"}},
        {"\033]12;rgb:1/2/3\007", {"couleur 258 rgb17,34,51"}},
        {"\033]104\007", {}},  // checked below: 256 resets
        {"\033]104;3;7\007\033]111\007", {"couleur_defaut 3", "couleur_defaut 7", "couleur_defaut 257"}},
        {"\033]52;;aGk=\007\033]52;p;?\007", {"presse_papiers c aGk=", "presse_papiers_question p"}},
        {"\033]22;text\007\033]22;licorne\007", {"icone 8", "osc? [22] [licorne]"}},
        // Shell marks reach their own operation, whole, cut at every ';'.
        {"\033]133;A\007\033]133;D;0\033\\", {"marque [133] [A]", "marque [133] [D] [0]"}},
        {"\033]633;E;ls\\x3b pwd;jeton;7\007\033]0633;P;QuorAttente=1\007",
         {"marque [633] [E] [ls\\x3b pwd] [jeton] [7]", "marque [0633] [P] [QuorAttente=1]"}},
        {"\033]1330;A\007", {"osc? [1330] [A]"}},
        // ESC inside a string ends it; the new sequence runs.
        {"\033]0;x\033[A", {"titre x", "cuu 1"}},
        // CAN gives the string up.
        {"\033]0;x\030y", {"car 121"}},
        // DCS, APC, PM and SOS bodies are consumed, never printed.
        {"\033Pq#0;1\033\\\033_g\007\033^p\007\033Xs\033\\z", {"car 122"}},
    };
    for (const auto& c : cas) {
        auto r = analyser(c.octets);
        // A bare OSC 104 resets all 256 palette entries, so it is checked by count and by its
        // first and last lines.
        if (c.octets == "\033]104\007") {
            ASSERT_EQ(r.size(), 256u);
            EXPECT_EQ(r.front(), "couleur_defaut 0");
            EXPECT_EQ(r.back(), "couleur_defaut 255");
        } else {
            EXPECT_EQ(r, c.attendu) << c.octets;
        }
    }
}

TEST(Processeur, OscTropLongEstAbandonneEnEntier) {
    // The body is "2;" plus MAX_OSC - 2 bytes, exactly MAX_OSC, and it is kept whole: the line is
    // "titre " plus the full title.
    std::string juste = "\033]2;" + std::string(Processeur::MAX_OSC - 2, 'x') + "\007";
    auto r = analyser(juste);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size(), std::string("titre ").size() + Processeur::MAX_OSC - 2);

    // One byte over: dropped, and the parser is back at rest.
    std::string trop = "\033]2;" + std::string(Processeur::MAX_OSC - 1, 'x') + "\007a";
    EXPECT_EQ(analyser(trop), Lignes{"car 97"});
    std::string trop_st = "\033]8;;" + std::string(Processeur::MAX_OSC, 'u') + "\033\\b";
    EXPECT_EQ(analyser(trop_st), Lignes{"car 98"});
}

// The copy is taken in the middle of a CSI. It starts at rest, so its A prints and REP repeats
// that A, while the original completes the pending sequence as CUU 3.
TEST(Processeur, LaCopieRepartAuRepos) {
    Processeur p;
    Journal j;
    p.avancer(j, "k\033[3");
    Processeur copie = p;
    Journal jc;
    copie.avancer(jc, "A\033[b");
    EXPECT_EQ(jc.lignes, (Lignes{"car 65", "car 65"}));
    p.avancer(j, "A");
    EXPECT_EQ(j.lignes, (Lignes{"car 107", "cuu 3"}));
}

}  // namespace
}  // namespace qv
