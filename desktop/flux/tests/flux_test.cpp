// The view stream as pure state: every limit and transition with a fake
// clock and a sink that is this test.
#include "desktop/flux/flux.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;

struct EssaiFlux : ::testing::Test {
    Flux f;
    InstantFlux t = InstantFlux{} + 1000s;
    int resyncs_demandees = 0;

    // Turns until the pump has nothing to do; what it delivered.
    std::vector<MessageCanal> pomper(bool lecteur_fini = false) {
        std::vector<MessageCanal> recus;
        for (int i = 0; i < 100000; ++i) {
            TourPompe tour = tour_pompe(f, t, false, lecteur_fini);
            if (auto* e = std::get_if<tour::Envoyer>(&tour))
                recus.push_back(std::move(e->message));
            else if (std::holds_alternative<tour::Resynchroniser>(tour))
                ++resyncs_demandees;
            else
                break;
        }
        return recus;
    }

    // The page acknowledges everything in flight.
    void tout_accuser() { EXPECT_TRUE(accuser_flux(f, f.epoque, f.en_vol_octets, f.en_vol_messages)); }

    static std::uint64_t octets_binaires(const std::vector<MessageCanal>& m) {
        std::uint64_t n = 0;
        for (const auto& x : m)
            if (!x.json) n += x.contenu.size();
        return n;
    }
    static std::vector<std::string> json(const std::vector<MessageCanal>& m) {
        std::vector<std::string> r;
        for (const auto& x : m)
            if (x.json) r.push_back(x.contenu);
        return r;
    }
};

TEST_F(EssaiFlux, UnePageMuetteArreteLaLivraisonA4MioOu256Messages) {
    // Output: 4 MiB in flight, the last binary message may not cross it here
    // since messages are exactly 256 KiB.
    for (int i = 0; i < 128; ++i) ajouter_sortie(f, std::string(64 * KiB, 'a'));
    auto recus = pomper();
    EXPECT_EQ(octets_binaires(recus), 4 * MiB);
    EXPECT_EQ(recus.size(), 16u);
    EXPECT_EQ(f.longueur_attente(), 4 * MiB);
    EXPECT_TRUE(pomper().empty());
    // An acknowledgement of one message's bytes lets exactly one more go.
    EXPECT_TRUE(accuser_flux(f, 1, 256 * KiB, 1));
    EXPECT_EQ(octets_binaires(pomper()), 256 * KiB);

    // Messages: 256 in flight, whatever their size.
    Flux g;
    f = g;
    int envoyes = 0;
    for (int i = 0; i < 300; ++i) {
        pousser_message(f, "{\"type\":\"trou\",\"attendu\":1,\"recu\":2}");
        envoyes += static_cast<int>(pomper().size());
    }
    EXPECT_EQ(envoyes, 256);
    EXPECT_EQ(f.messages.size(), 44u);
    EXPECT_TRUE(accuser_flux(f, 1, 0, 10));
    EXPECT_EQ(pomper().size(), 10u);
    EXPECT_EQ(f.controles_abandonnes, 0u);
}

TEST_F(EssaiFlux, DebordementEnVolRetardPuisResyncApresLesAcquittements) {
    ajouter_sortie(f, "premier");
    ASSERT_EQ(pomper().size(), 1u);  // in flight now
    for (int i = 0; i < 8; ++i) ajouter_sortie(f, std::string(MiB, 'x'));
    // The page acknowledges nothing: 4 MiB go out, 4 MiB + the rest wait.
    auto avant = pomper();
    EXPECT_EQ(f.en_vol_octets, 4 * MiB + 7);  // "premier" plus 16 messages of 256 KiB
    EXPECT_EQ(avant.size(), 16u);
    const std::uint64_t en_attente = f.longueur_attente();
    ajouter_sortie(f, std::string(5 * MiB, 'y'));  // over 8 MiB: overflow
    EXPECT_EQ(f.etat, EtatFlux::debordement);
    EXPECT_EQ(f.octets_jetes, en_attente + 5 * MiB);
    // The limits are reached: not even the late notice goes yet.
    EXPECT_TRUE(pomper().empty());
    EXPECT_TRUE(accuser_flux(f, 1, 256 * KiB, 1));
    auto retard = json(pomper());
    ASSERT_EQ(retard.size(), 1u);
    EXPECT_EQ(retard[0], "{\"epoque\":1,\"type\":\"retard\",\"octets_jetes\":" + std::to_string(f.octets_jetes) + "}");
    EXPECT_EQ(resyncs_demandees, 0);
    // Output keeps being dropped; the resync waits for everything in flight.
    ajouter_sortie(f, "perdu");
    EXPECT_TRUE(pomper().empty());
    EXPECT_EQ(resyncs_demandees, 0);
    const std::uint64_t jetes = f.octets_jetes;
    tout_accuser();
    auto apres = json(pomper());
    EXPECT_EQ(resyncs_demandees, 1);
    EXPECT_EQ(f.epoque, 2u);
    EXPECT_EQ(f.etat, EtatFlux::attente_snapshot);
    ASSERT_EQ(apres.size(), 1u);
    EXPECT_EQ(apres[0], "{\"epoque\":2,\"type\":\"desynchronise\",\"octets_jetes\":" + std::to_string(jetes) + "}");
}

TEST_F(EssaiFlux, DebordementAuReposResyncAussitotSansRetard) {
    ajouter_sortie(f, std::string(9 * MiB, 'z'));
    EXPECT_EQ(f.etat, EtatFlux::debordement);
    auto recus = pomper();
    EXPECT_EQ(resyncs_demandees, 1);
    ASSERT_EQ(recus.size(), 1u);
    EXPECT_EQ(recus[0].contenu, "{\"epoque\":2,\"type\":\"desynchronise\",\"octets_jetes\":9437184}");
    // An acknowledgement of the old epoch is refused and counted only.
    EXPECT_FALSE(accuser_flux(f, 1, 0, 1));
    EXPECT_EQ(f.acquittements_rejetes, 1u);
    EXPECT_EQ(f.en_vol_messages, 1u);
    EXPECT_TRUE(accuser_flux(f, 2, 99, 5));  // clipped at 0
    EXPECT_EQ(f.en_vol_messages, 0u);
    EXPECT_EQ(f.en_vol_octets, 0u);
}

TEST_F(EssaiFlux, ReculDesResynchronisations) {
    auto deborder_et_resync = [&] {
        ajouter_sortie(f, std::string(9 * MiB, 'z'));
        pomper();
        tout_accuser();
    };
    deborder_et_resync();
    EXPECT_EQ(f.delai_resync, 0ms);
    f.etat = EtatFlux::normal;  // the snapshot header's doing
    deborder_et_resync();       // at once: the delay was 0
    EXPECT_EQ(resyncs_demandees, 2);
    EXPECT_EQ(f.delai_resync, 250ms);
    f.etat = EtatFlux::normal;
    ajouter_sortie(f, std::string(9 * MiB, 'z'));
    t += 249ms;
    pomper();  // only the late notice
    tout_accuser();
    EXPECT_EQ(resyncs_demandees, 2);
    t += 1ms;
    pomper();
    tout_accuser();
    EXPECT_EQ(resyncs_demandees, 3);
    EXPECT_EQ(f.delai_resync, 500ms);
    f.etat = EtatFlux::normal;
    ajouter_sortie(f, std::string(9 * MiB, 'z'));
    t += 499ms;
    pomper();
    tout_accuser();
    EXPECT_EQ(resyncs_demandees, 3);
    t += 1ms;
    pomper();
    tout_accuser();
    EXPECT_EQ(f.delai_resync, 1000ms);
    // Ten seconds of calm: back to no delay.
    f.etat = EtatFlux::normal;
    t += 10s;
    deborder_et_resync();
    EXPECT_EQ(resyncs_demandees, 5);
    EXPECT_EQ(f.delai_resync, 0ms);
    EXPECT_EQ(f.epoque, 6u);
    EXPECT_NE(bilan_flux(f, 0).find("\"resynchronisations\":5,\"delai_resync_ms\":0,"), std::string::npos);
}

TEST_F(EssaiFlux, Message257JetteLePlusAncien) {
    ajouter_sortie(f, "en attente");
    for (int i = 0; i < 256; ++i) pousser_message(f, "{\"type\":\"trou\",\"attendu\":" + std::to_string(i) + "}");
    EXPECT_EQ(f.etat, EtatFlux::normal);
    pousser_message(f, "{\"type\":\"trou\",\"attendu\":256}");
    EXPECT_EQ(f.messages.size(), 256u);
    EXPECT_EQ(f.messages.front().texte, "{\"type\":\"trou\",\"attendu\":1}");
    EXPECT_EQ(f.controles_abandonnes, 1u);
    EXPECT_EQ(f.etat, EtatFlux::debordement);
    EXPECT_EQ(f.octets_jetes, 10u);
    EXPECT_EQ(f.longueur_attente(), 0u);
    // By bytes: one message over 1 MiB drops itself.
    Flux g;
    pousser_message(g, "{\"type\":\"x\",\"d\":\"" + std::string(MiB, 'a') + "\"}");
    EXPECT_TRUE(g.messages.empty());
    EXPECT_EQ(g.octets_messages, 0u);
    EXPECT_EQ(g.controles_abandonnes, 1u);
}

TEST_F(EssaiFlux, UnMessageSuitExactementLaSortieQuiLePrecede) {
    ajouter_sortie(f, std::string(300 * KiB, 's'));
    pousser_message(f, "{\"type\":\"controle\",\"seq\":9}");
    ajouter_sortie(f, "apres");
    auto recus = pomper();
    ASSERT_EQ(recus.size(), 3u);
    EXPECT_EQ(recus[0].contenu.size(), 256 * KiB);
    EXPECT_EQ(recus[1].contenu.size(), 44 * KiB);
    EXPECT_EQ(recus[2].contenu, "{\"epoque\":1,\"type\":\"controle\",\"seq\":9}");
    EXPECT_FALSE(recus[0].json || recus[1].json);
    tout_accuser();
    recus = pomper();
    ASSERT_EQ(recus.size(), 1u);
    EXPECT_EQ(recus[0].contenu, "apres");

    // Chunks too stop at the message's position, and go before pending.
    Flux g;
    f = g;
    pousser_fragment(f, std::string(10, 'c'));
    pousser_message(f, "{\"type\":\"m\"}");
    pousser_fragment(f, "d");
    recus = pomper();
    ASSERT_EQ(recus.size(), 3u);
    EXPECT_EQ(recus[0].contenu, std::string(10, 'c'));
    EXPECT_EQ(recus[1].contenu, "{\"epoque\":1,\"type\":\"m\"}");
    EXPECT_EQ(recus[2].contenu, "d");
}

TEST_F(EssaiFlux, LaSortieEnAttenteAvantUnInstantanePartAvantLui) {
    // A view that came back on a new connection: the old screen's last
    // output still waits for the page when the new snapshot is complete.
    ajouter_sortie(f, "ancien");
    pousser_message(f, "{\"type\":\"reconnecte\"}");
    const std::uint64_t id = pousser_message(f, "{\"type\":\"snapshot\"}", true);
    pousser_fragment(f, "ecran", id);
    ajouter_sortie(f, "apres");
    std::vector<std::string> ordre;
    for (const auto& m : pomper()) ordre.push_back(m.contenu);
    tout_accuser();
    for (const auto& m : pomper()) ordre.push_back(m.contenu);
    EXPECT_EQ(ordre, (std::vector<std::string>{"ancien", "{\"epoque\":1,\"type\":\"reconnecte\"}",
                                               "{\"epoque\":1,\"type\":\"snapshot\"}", "ecran", "apres"}));
}

TEST_F(EssaiFlux, AttenteRetenueSous16KioTantQueDesMessagesSontEnVol) {
    ajouter_sortie(f, "a");
    EXPECT_EQ(pomper().size(), 1u);
    ajouter_sortie(f, std::string(100, 'b'));
    EXPECT_TRUE(pomper().empty());
    ajouter_sortie(f, std::string(16 * KiB, 'c'));
    EXPECT_EQ(octets_binaires(pomper()), 16 * KiB + 100);
    ajouter_sortie(f, "d");
    EXPECT_TRUE(pomper().empty());
    tout_accuser();
    EXPECT_EQ(pomper().size(), 1u);
}

TEST_F(EssaiFlux, ArretJetteLeNonLivreEtLecteurFiniVideEnfin) {
    ajouter_sortie(f, "x");
    pousser_message(f, "{\"type\":\"trou\"}");
    pousser_fragment(f, "y");
    EXPECT_TRUE(std::holds_alternative<tour::Finir>(tour_pompe(f, t, true, false)));
    vider_flux(f);
    EXPECT_TRUE(f.vide());
    EXPECT_EQ(f.octets_messages, 0u);
    EXPECT_EQ(f.position_file, f.position_envoyee);

    // The reader finished: everything goes first, then the end.
    Flux g;
    f = g;
    ajouter_sortie(f, "reste");
    auto recus = pomper(true);
    EXPECT_EQ(recus.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<tour::Finir>(tour_pompe(f, t, false, true)));
}

TEST_F(EssaiFlux, FragmentsDUnInstantaneJetesAvecSonMessage) {
    // The snapshot message, its bytes, then enough messages to push it out.
    const std::uint64_t id = pousser_message(f, "{\"type\":\"snapshot\"}", true);
    ASSERT_NE(id, 0u);
    pousser_fragment(f, std::string(1000, 'h'), id);
    pousser_fragment(f, std::string(500, 'e'), id);
    for (int i = 0; i < 256; ++i) pousser_message(f, "{\"type\":\"controle\"}");
    EXPECT_EQ(f.controles_abandonnes, 1u);
    EXPECT_TRUE(f.fragments.empty());
    // A chunk of it pushed after the drop goes too.
    pousser_fragment(f, std::string(24, 't'), id);
    EXPECT_TRUE(f.fragments.empty());
    EXPECT_EQ(f.octets_jetes, 1524u);
    EXPECT_EQ(f.etat, EtatFlux::debordement);
    auto recus = pomper();
    EXPECT_EQ(octets_binaires(recus), 0u);
    for (const auto& m : json(recus)) EXPECT_EQ(m.find("snapshot"), std::string::npos) << m;

    // A snapshot message that is kept is sent before its bytes, in order.
    Flux g;
    f = g;
    const std::uint64_t id2 = pousser_message(f, "{\"type\":\"snapshot\"}", true);
    pousser_fragment(f, "page", id2);
    pousser_fragment(f, "ecran", id2);
    recus = pomper();
    ASSERT_EQ(recus.size(), 3u);
    EXPECT_EQ(recus[0].contenu, "{\"epoque\":1,\"type\":\"snapshot\"}");
    EXPECT_EQ(recus[1].contenu, "page");
    EXPECT_EQ(recus[2].contenu, "ecran");
}

TEST_F(EssaiFlux, BilanDUnFluxNeuf) {
    EXPECT_EQ(bilan_flux(f, 7),
              "{\"epoque\":1,\"etat\":\"normal\",\"en_vol_octets\":0,\"en_vol_messages\":0,\"retenus\":0,"
              "\"assemblage\":7,\"octets_jetes\":0,\"resynchronisations\":0,\"delai_resync_ms\":0,"
              "\"assemblages_abandonnes\":0,\"controles_abandonnes\":0,\"acquittements_rejetes\":0}");
    ajouter_sortie(f, "abc");
    pousser_fragment(f, "de");
    pousser_message(f, "{}");
    EXPECT_EQ(octets_retenus(f), 7u);
}

}  // namespace
}  // namespace qv
