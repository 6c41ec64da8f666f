// Snapshots written into xterm.js (headless), a receiver written by other
// people: a fresh terminal of the header's size that is fed a snapshot must
// show what our model showed when the snapshot was taken (screen text,
// cursor, cell colours, alternate screen, input modes and title), for both
// engines and for recorded transcripts cut at many points.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulateur/modele_simple.h"
#include "essais/environnement_essai.h"
#include "essais/outil_absent.h"
#include "session/instantane/entete_instantane.h"
#include "session/modele/modele_simple.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

struct EtatEcran {
    int x = 0;
    int y = 0;
    bool alternatif = false;
    std::string modes;
    std::string titre;
    std::vector<std::string> lignes;
    std::set<std::string> couleurs;
};

std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string sans_blancs_finaux(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The colour names of the node script: "d" for the slot's default, "pN" for
// a palette index (named colours are indices 0 to 15 there too), "#rrggbb".
std::string texte_couleur(const Couleur& c) {
    char t[16];
    switch (c.genre) {
        case Couleur::Genre::Defaut: return "d";
        case Couleur::Genre::Indexee: return "p" + std::to_string(c.index);
        case Couleur::Genre::Directe: std::snprintf(t, sizeof t, "#%02x%02x%02x", c.rgb.r, c.rgb.g, c.rgb.b); return t;
    }
    return "?";
}

void noter_couleurs(EtatEcran& e, int l, int c, const Couleur& avant, const Couleur& fond) {
    const std::string f = texte_couleur(avant);
    const std::string g = texte_couleur(fond);
    if (f != "d" || g != "d") e.couleurs.insert(std::to_string(l) + " " + std::to_string(c) + " " + f + " " + g);
}

// xterm.js keeps one mouse protocol; ours keeps a flag per report kind and a
// snapshot sets them in increasing order, so the highest one wins there.
const char* souris_complet(const ModeleTerminal& m) {
    if (mode_prive_actif(m, ModePrive::RapportMouvement)) return "any";
    if (mode_prive_actif(m, ModePrive::RapportGlisser)) return "drag";
    if (mode_prive_actif(m, ModePrive::RapportClic)) return "vt200";
    return "none";
}

const char* souris_simple(RapportSouris r) {
    switch (r) {
        case RapportSouris::Aucun: return "none";
        case RapportSouris::X10: return "x10";
        case RapportSouris::Clic: return "vt200";
        case RapportSouris::Glisser: return "drag";
        case RapportSouris::Mouvement: return "any";
    }
    return "?";
}

// The simple model keeps no insert, wraparound or focus state of its own:
// those three are left out of its mode line, and out of xterm's to match.
std::string modes_simples_de_xterm(const std::string& modes) {
    std::istringstream in(modes);
    std::string v[8];
    for (auto& s : v) in >> s;
    return v[0] + " " + v[1] + " " + v[2] + " " + v[4] + " " + v[7];
}

EtatEcran etat_modele(const Moteur& moteur) {
    EtatEcran e;
    e.alternatif = ecran_alternatif_moteur(moteur);
    auto b = [](bool v) { return v ? std::string("1") : std::string("0"); };
    if (const ModeleTerminal* m = moteur.modele_terminal()) {
        const Curseur& k = curseur_affiche(*m);
        e.x = k.colonne + (k.retour_en_attente ? 1 : 0);
        e.y = k.ligne;
        e.modes = b(mode_prive_actif(*m, ModePrive::TouchesCurseurApplication)) + " " + b(clavier_application(*m)) +
                  " " + b(mode_prive_actif(*m, ModePrive::CollageEncadre)) + " " +
                  b(mode_ansi_actif(*m, ModeAnsi::Insertion)) + " " + b(mode_prive_actif(*m, ModePrive::Origine)) +
                  " " + b(mode_prive_actif(*m, ModePrive::RetourLigneAuto)) + " " +
                  b(mode_prive_actif(*m, ModePrive::RapportFocus)) + " " + souris_complet(*m);
        e.titre = m->titre_fenetre->lire().value_or("");
        std::istringstream texte(texte_ecran(*m));
        for (std::string l; std::getline(texte, l);) e.lignes.push_back(sans_blancs_finaux(l));
        e.lignes.resize(m->emulateur.lignes());
        VueEcran ecran = vue_ecran_affiche(*m);
        for (int l = 0; l < ecran.lignes; ++l) {
            const Ligne& li = ecran.ligne(l);
            for (int c = 0; c < li.taille(); ++c) noter_couleurs(e, l, c, li[c].avant, li[c].fond);
        }
    } else {
        const ModeleSimple& s = *moteur.modele_simple();
        e.x = s.curseur().colonne;
        e.y = s.curseur().ligne;
        e.modes = b(s.touches_curseur_application()) + " " + b(s.clavier_application()) + " " + b(s.collage_encadre()) +
                  " " + b(s.mode_origine()) + " " + souris_simple(s.rapport_souris());
        e.titre = s.titre();
        // Its plain text runs wrapped lines together; the receiver is
        // compared row by row.
        for (uint16_t l = 0; l < s.lignes(); ++l) e.lignes.push_back(s.texte_ligne(l, 0, s.colonnes()));
        for (uint16_t l = 0; l < s.lignes(); ++l) {
            for (uint16_t c = 0; c < s.colonnes(); ++c) {
                const CelluleSimple* cel = s.cellule(l, c);
                if (cel) noter_couleurs(e, l, c, cel->attributs.avant, cel->attributs.fond);
            }
        }
    }
    return e;
}

// What xterm.js shows for each snapshot file. Absent only when node or the
// package is missing; a script that fails otherwise is a failure of its own.
struct Reference {
    std::string absent;  // what is missing: "node" or the package
    std::string erreur;
    std::vector<EtatEcran> etats;
};

Reference etats_xterm(const std::vector<std::string>& fichiers, int colonnes, int lignes) {
    std::string cmd = std::string("node '") + QV_RACINE + "/session/instantane/tests/xterm/instantanes.js'";
    for (const std::string& f : fichiers)
        cmd += " " + std::to_string(colonnes) + " " + std::to_string(lignes) + " '" + f + "'";
    cmd += " 2>/dev/null";
    Reference ref;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        ref.erreur = "popen";
        return ref;
    }
    std::string sortie;
    char tampon[65536];
    size_t n;
    while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) sortie.append(tampon, n);
    const int statut = pclose(f);
    // 127: the shell found no node.
    if (WIFEXITED(statut) && WEXITSTATUS(statut) == 127) {
        ref.absent = "node";
        return ref;
    }
    if (sortie.rfind("ABSENT ", 0) == 0) {
        ref.absent = sortie.substr(7, sortie.find('\n') - 7);
        return ref;
    }
    if (statut != 0 || sortie.rfind("ecran ", 0) != 0) {
        ref.erreur = "node a echoue (" + std::to_string(statut) + "): " + sortie.substr(0, 200);
        return ref;
    }

    std::vector<EtatEcran>& etats = ref.etats;
    std::istringstream in(sortie);
    std::string ligne;
    while (std::getline(in, ligne)) {
        EtatEcran e;
        std::istringstream en_tete(ligne.substr(6));
        int rangees = 0;
        int alt = 0;
        en_tete >> e.x >> e.y >> rangees >> alt;
        e.alternatif = alt != 0;
        std::getline(in, ligne);
        e.modes = ligne.substr(6);
        std::getline(in, ligne);
        e.titre = ligne.substr(6);
        for (int i = 0; i < rangees && std::getline(in, ligne); ++i)
            e.lignes.push_back(sans_blancs_finaux(ligne.substr(1)));
        std::getline(in, ligne);
        const int k = std::stoi(ligne.substr(9));
        for (int i = 0; i < k && std::getline(in, ligne); ++i) e.couleurs.insert(ligne);
        etats.push_back(std::move(e));
    }
    return ref;
}

bool contient(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Empty when xterm.js shows what the model showed, else what differs. Only
// what a limitation code of the header names may differ: a control character
// left out of a cell or of the title, a cursor outside the origin region.
std::string comparer(const EtatEcran& xterm, const EtatEcran& modele, const std::vector<std::string>& codes) {
    std::ostringstream d;
    const bool texte_sur = !contient(codes, "unsafe_text_dropped");
    if ((xterm.x != modele.x || xterm.y != modele.y) && !contient(codes, "cursor_outside_origin_region"))
        d << "curseur xterm (" << xterm.x << "," << xterm.y << ") modele (" << modele.x << "," << modele.y << ")\n";
    if (xterm.alternatif != modele.alternatif)
        d << "ecran alternatif xterm " << xterm.alternatif << " modele " << modele.alternatif << "\n";
    if (xterm.modes != modele.modes) d << "modes xterm [" << xterm.modes << "] modele [" << modele.modes << "]\n";
    if (xterm.titre != modele.titre && texte_sur)
        d << "titre xterm [" << xterm.titre << "] modele [" << modele.titre << "]\n";
    if (texte_sur) {
        for (size_t l = 0; l < xterm.lignes.size() || l < modele.lignes.size(); ++l) {
            const std::string a = l < xterm.lignes.size() ? xterm.lignes[l] : "<absente>";
            const std::string b = l < modele.lignes.size() ? modele.lignes[l] : "<absente>";
            if (a != b) d << "ligne " << l << "\n  xterm  [" << a << "]\n  modele [" << b << "]\n";
        }
    }
    if (xterm.couleurs != modele.couleurs) {
        int n = 0;
        for (const auto& c : xterm.couleurs)
            if (!modele.couleurs.count(c) && n++ < 5) d << "couleur seulement dans xterm: " << c << "\n";
        for (const auto& c : modele.couleurs)
            if (!xterm.couleurs.count(c) && n++ < 10) d << "couleur seulement dans le modele: " << c << "\n";
    }
    return d.str();
}

// Cut points: a regular spread; the places right before an escape sequence
// and one and three bytes into it (so that snapshots also carry a sequence
// left unfinished, and the state each sequence leaves behind), sampled over
// the whole transcript; and places inside UTF-8 characters.
std::vector<size_t> coupes_pour(const std::string& octets) {
    std::set<size_t> s;
    const size_t pas = std::max<size_t>(1, octets.size() / 60);
    for (size_t i = 0; i < octets.size(); i += pas) s.insert(i);
    s.insert(octets.size());
    std::vector<size_t> echappements;
    std::vector<size_t> utf8;
    for (size_t i = 0; i < octets.size(); ++i) {
        if (octets[i] == '\033') echappements.push_back(i);
        if ((static_cast<unsigned char>(octets[i]) & 0xc0) == 0x80) utf8.push_back(i);
    }
    const size_t pas_echappements = std::max<size_t>(1, echappements.size() / 100);
    for (size_t k = 0; k < echappements.size(); k += pas_echappements) {
        for (size_t d : {0, 1, 3}) s.insert(std::min(octets.size(), echappements[k] + d));
    }
    const size_t pas_utf8 = std::max<size_t>(1, utf8.size() / 20);
    for (size_t k = 0; k < utf8.size(); k += pas_utf8) s.insert(utf8[k]);
    return {s.begin(), s.end()};
}

struct Transcription {
    const char* fichier;
    uint16_t colonnes;
    uint16_t lignes;
};

class XtermInstantane : public ::testing::TestWithParam<std::tuple<Transcription, GenreMoteur>> {};

TEST_P(XtermInstantane, XtermMontreLEcranDuModele) {
    auto [t, genre] = GetParam();
    const std::string sortie = lire_fichier(std::string(QV_FIXTURES) + "/" + t.fichier);
    ASSERT_FALSE(sortie.empty());
    const std::vector<size_t> coupes = coupes_pour(sortie);

    const std::string dossier = qv::essais::dossier_temporaire_essai("xterm-instantane");
    ASSERT_FALSE(dossier.empty());

    // One engine fed cut after cut: taking a snapshot leaves it unchanged.
    Moteur moteur = creer_moteur(genre, Taille{t.colonnes, t.lignes});
    std::vector<std::string> fichiers;
    std::vector<EtatEcran> attendus;
    std::vector<std::vector<std::string>> codes;
    size_t debut = 0;
    for (size_t n : coupes) {
        alimenter_moteur(moteur, std::string_view(sortie).substr(debut, n - debut));
        debut = n;
        Instantane inst = construire_instantane(moteur, n);
        ASSERT_EQ(inst.entete.cols, t.colonnes);
        ASSERT_EQ(inst.entete.rows, t.lignes);
        const std::string f = dossier + "/" + std::to_string(n) + ".bin";
        std::ofstream(f, std::ios::binary) << inst.octets;
        fichiers.push_back(f);
        attendus.push_back(etat_modele(moteur));
        codes.push_back(inst.entete.limitations);
    }

    auto xterm = etats_xterm(fichiers, t.colonnes, t.lignes);
    for (const std::string& f : fichiers) ::unlink(f.c_str());
    ::rmdir(dossier.c_str());
    if (!xterm.absent.empty()) QV_OUTIL_ABSENT(xterm.absent);
    ASSERT_TRUE(xterm.erreur.empty()) << xterm.erreur;
    ASSERT_EQ(xterm.etats.size(), coupes.size());

    int ecarts = 0;
    for (size_t i = 0; i < coupes.size(); ++i) {
        EtatEcran x = xterm.etats[i];
        if (genre == GenreMoteur::Simple) x.modes = modes_simples_de_xterm(x.modes);
        const std::string d = comparer(x, attendus[i], codes[i]);
        if (!d.empty() && ecarts++ < 3)
            ADD_FAILURE() << t.fichier << " coupe " << coupes[i] << " (" << t.colonnes << "x" << t.lignes << "):\n"
                          << d;
    }
    EXPECT_EQ(ecarts, 0) << "coupes qui different sur " << coupes.size();
}

// The transcripts were recorded at 80x24; a smaller screen also wraps lines
// and leaves the cursor waiting to wrap, which the snapshot must rebuild.
INSTANTIATE_TEST_SUITE_P(
    Transcriptions, XtermInstantane,
    ::testing::Combine(::testing::Values(Transcription{"scenario.bin", 80, 24},
                                         Transcription{"bash_interactif.bin", 80, 24}, Transcription{"vim.bin", 80, 24},
                                         Transcription{"less.bin", 80, 24}, Transcription{"scenario.bin", 37, 9},
                                         Transcription{"bash_interactif.bin", 50, 13}),
                       ::testing::Values(GenreMoteur::Complet, GenreMoteur::Simple)),
    [](const auto& i) {
        const Transcription& t = std::get<0>(i.param);
        std::string nom = t.fichier;
        nom = nom.substr(0, nom.find('.')) + "_" + std::to_string(t.colonnes) + "x" + std::to_string(t.lignes);
        return nom + (std::get<1>(i.param) == GenreMoteur::Complet ? "_complet" : "_simple");
    });

}  // namespace
}  // namespace qv
