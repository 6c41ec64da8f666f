#include "session/client_hote/historique_client.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HistoriqueClient, RequeteQuiCommenceExactement) {
    struct Cas {
        std::uint64_t decalage, plafond;
        RequeteHistorique attendue;
    } cas[] = {
        {0, 500, {0, 500}},   {1000, 500, {2, 500}}, {300, 500, {1, 300}}, {499, 500, {1, 499}},
        {997, 500, {997, 1}}, {120, 50, {3, 40}},    {7, 1, {7, 1}},
    };
    for (const auto& c : cas) {
        const RequeteHistorique r = requete_a_partir_de(c.decalage, c.plafond);
        EXPECT_EQ(r, c.attendue) << c.decalage << "/" << c.plafond;
        EXPECT_EQ(r.page * r.taille, c.decalage);
    }
}

// A reply of `lignes` lines from `debut`; its body names them.
PageRecue page(RequeteHistorique r, std::uint64_t seq, std::uint64_t lignes, std::uint64_t total, std::string& corps,
               bool tronque = false) {
    PageRecue p;
    p.page = r.page;
    p.taille_page = r.taille;
    p.seq = seq;
    p.debut = r.page * r.taille;
    p.lignes = lignes;
    p.total = total;
    p.disponible = true;
    p.tronque = tronque;
    corps = "[" + std::to_string(p.debut) + "+" + std::to_string(lignes) + "]";
    p.corps = corps;
    return p;
}

TEST(HistoriqueClient, PagesRetreciesCompleteesSansTrou) {
    ChargementHistorique h(1, std::nullopt, 1 << 20);
    std::optional<RequeteHistorique> r = h.commencer();
    const std::uint64_t lignes[] = {300, 200, 499, 1, 200};
    const RequeteHistorique attendues[] = {{0, 500}, {1, 300}, {1, 500}, {3, 333}, {2, 500}};
    std::string corps;
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, attendues[i]) << i;
        r = h.recevoir(page(*r, 1, lignes[i], 1200, corps));
    }
    EXPECT_FALSE(r);
    EXPECT_TRUE(h.fini());
    EXPECT_TRUE(h.coherent());
    EXPECT_FALSE(h.tronque());
    EXPECT_EQ(h.lignes(), 1200u);
    EXPECT_EQ(h.pages().front(), "[0+300]");
    EXPECT_EQ(h.pages().back(), "[1000+200]");
}

TEST(HistoriqueClient, VingtEtUneRequetesAuPlusPuisTronque) {
    ChargementHistorique h(0, std::nullopt, 1 << 20);
    std::optional<RequeteHistorique> r = h.commencer();
    std::string corps;
    int n = 0;
    while (r) {
        ++n;
        r = h.recevoir(page(*r, 0, 500, 100000, corps));
    }
    EXPECT_EQ(n, 21);
    EXPECT_TRUE(h.tronque());
    EXPECT_TRUE(h.coherent());
}

TEST(HistoriqueClient, RepliquesIgnoreesOuFinales) {
    std::string corps;
    {
        // Another page number or size: ignored, the request still awaited.
        ChargementHistorique h(0, std::nullopt, 1 << 20);
        const RequeteHistorique r = h.commencer();
        EXPECT_FALSE(h.recevoir(page({1, 500}, 0, 5, 10, corps)));
        EXPECT_FALSE(h.recevoir(page({0, 400}, 0, 5, 10, corps)));
        EXPECT_FALSE(h.fini());
        EXPECT_FALSE(h.recevoir(page(r, 0, 10, 10, corps)));
        EXPECT_TRUE(h.fini());
        EXPECT_EQ(h.pages().size(), 1u);
    }
    {
        // Page 0 unavailable: the host keeps no history.
        ChargementHistorique h(0, std::nullopt, 1 << 20);
        PageRecue p = page(h.commencer(), 0, 0, 0, corps);
        p.disponible = false;
        EXPECT_FALSE(h.recevoir(p));
        EXPECT_TRUE(h.fini());
        EXPECT_FALSE(h.disponible());
    }
    {
        // Over the byte limit: that page is not kept, the history ends.
        ChargementHistorique h(0, std::nullopt, 10);
        auto r = h.recevoir(page(h.commencer(), 0, 500, 1000, corps));
        ASSERT_TRUE(r);
        EXPECT_FALSE(h.recevoir(page(*r, 0, 500, 1000, corps)));
        EXPECT_TRUE(h.limite());
        EXPECT_EQ(h.pages().size(), 1u);
    }
}

// Output after the snapshot pushed lines into the host's history: the
// snapshot's own lines are found further from the screen.
TEST(HistoriqueClient, SortieApresLInstantaneDecaleLesPages) {
    struct Cas {
        const char* nom;
        std::optional<std::uint64_t> lignes_instantane;
        bool tronque, taille_changee, coherent;
    } cas[] = {
        {"compte connu", 3000, false, false, true},
        {"sans compte", std::nullopt, false, false, false},
        {"historique plein", 3000, true, false, false},
        {"taille changee", 3000, false, true, false},
    };
    for (const auto& c : cas) {
        ChargementHistorique h(10, c.lignes_instantane, 1 << 20);
        if (c.taille_changee) h.taille_changee();
        std::string corps;
        // Two lines scrolled in since the snapshot (seq 10 -> 12).
        auto r = h.recevoir(page(h.commencer(), 12, 500, 3002, corps, c.tronque));
        if (!c.coherent) {
            EXPECT_FALSE(r) << c.nom;
            EXPECT_FALSE(h.coherent()) << c.nom;
            EXPECT_TRUE(h.fini()) << c.nom;
            continue;
        }
        ASSERT_TRUE(r) << c.nom;
        EXPECT_EQ(r->page * r->taille, 2u) << c.nom;
        EXPECT_TRUE(h.pages().empty());
        // The host gives at most the size asked; every request starts
        // where the lines fetched so far stop, two lines further out.
        std::uint64_t attendu = 2;
        while (r) {
            const std::uint64_t debut = r->page * r->taille;
            EXPECT_EQ(debut, attendu) << c.nom;
            const std::uint64_t n = std::min<std::uint64_t>(r->taille, 3002 - debut);
            attendu = debut + n;
            r = h.recevoir(page(*r, 12, n, 3002, corps));
        }
        EXPECT_TRUE(h.coherent());
        EXPECT_FALSE(h.tronque());
        EXPECT_EQ(h.lignes(), 3000u);
        EXPECT_EQ(h.total(), 3000u);
    }
}

// What bounds a history is its size, not how much the output moved it:
// a full host history found two lines further out comes whole although its
// pages are smaller than 500 lines; lines that move at every reply are
// asked for again until the bound on requests, then the history ends.
TEST(HistoriqueClient, DecalageSansPerteJusquAuxBornes) {
    std::string corps;
    {
        ChargementHistorique h(10, 10000, 64 << 20);
        std::optional<RequeteHistorique> r = h.commencer();
        std::uint64_t requetes = 0;
        while (r) {
            ++requetes;
            const std::uint64_t debut = r->page * r->taille;
            const std::uint64_t n = debut >= 10002 ? 0 : std::min<std::uint64_t>(r->taille, 10002 - debut);
            r = h.recevoir(page(*r, 12, n, 10002, corps));
        }
        EXPECT_GT(requetes, 21u);
        EXPECT_FALSE(h.tronque());
        EXPECT_EQ(h.lignes(), 10000u);
    }
    {
        ChargementHistorique h(10, 10000, 64 << 20);
        std::optional<RequeteHistorique> r = h.commencer();
        std::uint64_t requetes = 0, croissance = 0;
        while (r) {
            ++requetes;
            ++croissance;
            r = h.recevoir(page(*r, 10 + croissance, r->taille, 10000 + croissance, corps));
        }
        EXPECT_EQ(requetes, REQUETES_HISTORIQUE_MAX);
        EXPECT_TRUE(h.tronque());
        EXPECT_TRUE(h.coherent());
    }
}

}  // namespace
}  // namespace qv
