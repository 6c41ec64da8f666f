// A late client of a live host on a real bash, with the full engine: after
// 20,000 coloured lines it gets a snapshot of the screen, fetches every
// history page, decodes the pages the way they are meant to be decoded, and
// must end up with exactly what the shell wrote, colours included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "session/hote/tests/hote_essai.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

using namespace essais;

constexpr int kLignes = 20000;

// Foreground and background of the shell's line i. The background reaches
// the last character of the line, so a page that let the pen run on into
// its line feed would paint the next line's blank end.
int avant_de(int i) { return i % 8; }
int fond_de(int i) { return (i / 8) % 8; }

std::string texte_de(int i) {
    char t[32];
    std::snprintf(t, sizeof t, "ligne %05d", i);
    return t;
}

std::string sans_blancs_finaux(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// Line text -> shell line number, or 0 for anything else.
int numero_de(const std::string& ligne) {
    if (ligne.size() != 11 || ligne.rfind("ligne ", 0) != 0) return 0;
    return std::stoi(ligne.substr(6));
}

TEST(HistoriqueVivant, InstantanePuisToutesLesPagesRedonnentCeQueLeShellAEcrit) {
    const std::string dossier = dossier_temporaire();
    // bash -c prints no prompt, so the screen and history hold the loop's
    // lines alone; the shell then stays, so the session outlives the output.
    OptionsHote o = HoteProcessus::options(
        dossier, "bash --norc --noprofile -c 'for ((i = 1; i <= " + std::to_string(kLignes) +
                     "; i++)); do printf \"\\033[3%d;4%dmligne %05d\\033[0m\\r\\n\" $((i % 8)) $((i / 8 % 8)) $i; "
                     "done; printf fi; printf \"ni\"; exec sleep 600'");
    o.modele = "complet";
    HoteProcessus p = HoteProcessus::lancer(o);
    ASSERT_TRUE(p.demarre()) << lire_fichier(p.journal);

    // Late clients attach until the snapshot shows the end of the output;
    // the last one stays and fetches the pages. last_seq 0 always gets a
    // snapshot.
    std::unique_ptr<ClientEssai> tard;
    std::string e;
    std::string flux;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        tard = std::make_unique<ClientEssai>(p.nom_canal, false);
        ASSERT_TRUE(tard->attacher(0));
        const auto trames = tard->trames();
        const auto reponse = std::find_if(trames.begin(), trames.end(),
                                          [](const Trame& t) { return t.etiquette == EtiquetteTrame::ATTACH_REPLY; });
        ASSERT_NE(reponse, trames.end());
        EXPECT_EQ(extraire_texte_json(reponse->charge, "mode"), std::optional<std::string_view>("snapshot"));
        auto entete = tard->attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::SNAPSHOT_HEADER; });
        ASSERT_TRUE(entete);
        e = entete->charge;
        const auto taille = extraire_nombre_json(e, "taille");
        ASSERT_TRUE(taille) << e;
        flux.clear();
        while (flux.size() < *taille) {
            auto d = tard->attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::SNAPSHOT_DATA; });
            ASSERT_TRUE(d) << flux.size() << " octets sur " << *taille;
            ASSERT_LE(d->charge.size(), TAILLE_PIECE_INSTANTANE);
            flux += d->charge;
        }
        ASSERT_EQ(flux.size(), *taille);
        if (flux.find("fini") != std::string::npos) break;
        ASSERT_LT(std::chrono::steady_clock::now(), limite) << "la sortie du shell ne finit pas";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(extraire_texte_json(e, "moteur"), std::optional<std::string_view>("complet")) << e;
    const auto lignes = extraire_nombre_json(e, "rows");
    const auto colonnes = extraire_nombre_json(e, "cols");
    const auto historique = extraire_nombre_json(e, "scrollback_lines");
    ASSERT_TRUE(lignes && colonnes && historique) << e;
    // More lines than the model keeps: the oldest are gone, and the header
    // says so.
    EXPECT_EQ(*historique, CAPACITE_HISTORIQUE) << e;
    EXPECT_NE(e.find("\"scrollback_truncated\""), std::string::npos) << e;

    Moteur ecran =
        creer_moteur(GenreMoteur::Complet, Taille{static_cast<uint16_t>(*colonnes), static_cast<uint16_t>(*lignes)});
    alimenter_moteur(ecran, flux);

    // Every page, nearest the screen first, each decoded in a fresh 2-row
    // model of the page's width: its history is then exactly the page.
    std::vector<std::string> textes;  // history line 0 (nearest the screen) first
    std::vector<const Ligne*> cellules;
    std::vector<std::unique_ptr<ModeleTerminal>> recepteurs;
    const uint64_t taille_page = 500;
    const uint64_t pages = (*historique + taille_page - 1) / taille_page;
    for (uint64_t page = 0; page < pages; ++page) {
        (void)tard->envoyer(EtiquetteTrame::HISTORY,
                            "{\"session\":\"" + p.session + "\",\"page\":" + std::to_string(page) + ",\"size\":500}");
        auto r = tard->attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HISTORY; });
        ASSERT_TRUE(r) << "page " << page;
        const auto zero = r->charge.find('\0');
        ASSERT_NE(zero, std::string::npos);
        const std::string json = r->charge.substr(0, zero);
        const std::string octets = r->charge.substr(zero + 1);
        EXPECT_NE(json.find("\"disponible\":true"), std::string::npos) << json;
        EXPECT_NE(json.find("\"tronque\":true"), std::string::npos) << json;
        EXPECT_NE(json.find("\"expire\":false"), std::string::npos) << json;
        EXPECT_EQ(extraire_nombre_json(json, "debut"), page * taille_page) << json;
        EXPECT_EQ(extraire_nombre_json(json, "total"), *historique) << json;
        EXPECT_EQ(extraire_nombre_json(json, "taille"), octets.size()) << json;
        const auto n = extraire_nombre_json(json, "lignes");
        const auto largeur = extraire_nombre_json(json, "cols");
        ASSERT_TRUE(n && largeur) << json;
        // Every page is full: a page cut short would leave a gap that the
        // text comparison below reports anyway, but this names the page.
        ASSERT_EQ(*n, std::min(taille_page, *historique - page * taille_page)) << json;

        auto m = creer_modele_terminal(2, static_cast<uint16_t>(*largeur));
        alimenter_modele(*m, octets);
        const TexteHistorique h = texte_historique(*m);
        ASSERT_EQ(h.lignes.size(), *n) << "page " << page;
        for (uint64_t j = 0; j < *n; ++j) {
            textes.push_back(sans_blancs_finaux(h.lignes[j]));
            cellules.push_back(&ligne_historique(*m, j));
        }
        recepteurs.push_back(std::move(m));
    }
    // Past the end: nothing more, and said so.
    (void)tard->envoyer(EtiquetteTrame::HISTORY, "{\"page\":" + std::to_string(pages) + ",\"size\":500}");
    auto fin = tard->attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HISTORY; });
    ASSERT_TRUE(fin);
    EXPECT_NE(fin->charge.find("\"expire\":true"), std::string::npos);
    EXPECT_NE(fin->charge.find("\"lignes\":0,"), std::string::npos);

    // History oldest first, then the screen: the tail of what the shell
    // wrote, line for line, ending with the screen's last line "fini".
    std::vector<std::string> obtenu(textes.rbegin(), textes.rend());
    std::vector<const Ligne*> cellules_obtenues(cellules.rbegin(), cellules.rend());
    std::istringstream texte_ecran(texte_ecran_moteur(ecran));
    for (std::string l; std::getline(texte_ecran, l);) obtenu.push_back(sans_blancs_finaux(l));
    ASSERT_EQ(obtenu.size(), *historique + *lignes);
    ASSERT_EQ(obtenu.back(), "fini");
    const int premier = kLignes - static_cast<int>(obtenu.size()) + 2;
    int ecarts = 0;
    for (size_t k = 0; k + 1 < obtenu.size(); ++k) {
        const int i = premier + static_cast<int>(k);
        if (obtenu[k] != texte_de(i) && ecarts++ < 5)
            ADD_FAILURE() << "ligne " << k << " : [" << obtenu[k] << "] au lieu de [" << texte_de(i) << "]";
    }
    EXPECT_EQ(ecarts, 0);

    // The colours came through the pages, and stop where the text stops.
    ecarts = 0;
    for (size_t k = 0; k < cellules_obtenues.size(); ++k) {
        const int i = numero_de(obtenu[k]);
        if (!i) continue;
        const Ligne& li = *cellules_obtenues[k];
        for (int c = 0; c < li.taille(); ++c) {
            const bool texte = c < 11;
            const Couleur avant = texte ? Couleur::seize(static_cast<uint8_t>(avant_de(i))) : Couleur::defaut();
            const Couleur fond = texte ? Couleur::seize(static_cast<uint8_t>(fond_de(i))) : Couleur::defaut();
            if ((!(li[c].avant == avant) || !(li[c].fond == fond)) && ecarts++ < 5)
                ADD_FAILURE() << "couleurs de la ligne " << i << " colonne " << c;
        }
    }
    EXPECT_EQ(ecarts, 0);
}

}  // namespace
}  // namespace qv
