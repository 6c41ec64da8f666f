// The reader against the stand-in host: frames a real host never sends,
// gaps, snapshots that are too large, history pages that are cut, shrunk or
// stale, lease ids, and connections that break.
#include "desktop/vue/lecteur_hote.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/tests/banc_vues.h"
#include "desktop/vue/clavier.h"
#include "desktop/vue/rattacher.h"
#include "desktop/webvue/erreur_fatale.h"

namespace qv {
namespace {

using namespace essais;

// Each test gets a registry of views, a recording page channel bound to it, the FauxHote, and the
// attached view's id; an id of 0 means there is no view to wait for at teardown.
struct EssaiFaux : ::testing::Test {
    std::shared_ptr<Vues> vues = std::make_shared<Vues>();
    std::shared_ptr<CanalEssai> canal = std::make_shared<CanalEssai>(vues);
    std::optional<FauxHote> hote;
    std::uint32_t id = 0;

    // The host side must answer hello and attach while rattacher blocks, so accueillir runs on its
    // own thread and is joined before the result is checked.
    void attacher() {
        hote.emplace("faux");
        std::thread t([&] { accueillir(*hote); });
        auto r = rattacher(*vues, hote->session, false, canal);
        t.join();
        ASSERT_TRUE(r.ok()) << r.erreur();
        id = *r;
    }
    void TearDown() override {
        // Cutting the host's end makes the reader lose its connection, which leads the view to its
        // final message awaited below.
        if (hote) annuler_canal(hote->instance);
        // The view ends before the registry goes: nothing of it runs on.
        if (id) {
            // The last message the page got must be one of the three final types, so no view
            // thread outlives the registry.
            EXPECT_TRUE(canal->attendre([](CanalEssai& c) {
                auto t = c.types();
                return !t.empty() &&
                       (t.back() == "connexion_perdue" || t.back() == "detache" || t.back() == "fin_session");
            }));
        }
    }

    // The next frame of that tag from the view (heartbeats skipped).
    std::optional<Trame> attendre(EtiquetteTrame e) {
        // A failed read means the view closed its end: nothing is returned, which tests use to see
        // the connection cut.
        for (;;) {
            auto t = hote->lire();
            if (!t) return std::nullopt;
            if (t->etiquette == e) return t;
        }
    }
    void envoyer(EtiquetteTrame e, std::string_view charge) { hote->envoyer(e, charge); }
    void sortie(std::uint64_t seq, std::string_view octets) {
        envoyer(EtiquetteTrame::OUTPUT, trame_sortie(seq, octets));
    }

    // A snapshot with no history: header, bytes, page 0 unavailable.
    void instantane(std::uint64_t seq_start, std::string_view octets) {
        // The header gives seq_start and the byte count; no data frame when there are no bytes;
        // the reader's first history request is answered with page 0, no lines and no history,
        // which completes the snapshot.
        envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete_essai(seq_start, octets.size()));
        if (!octets.empty()) envoyer(EtiquetteTrame::SNAPSHOT_DATA, octets);
        auto req = attendre(EtiquetteTrame::HISTORY);
        ASSERT_TRUE(req);
        envoyer(EtiquetteTrame::HISTORY, page_essai(0, 500, seq_start, 0, 0, 0, false, ""));
    }

    // The JSON messages and binary runs after `attache`, as "type" or "<bytes>".
    std::vector<std::string> suite() {
        // Consecutive binary messages merge into one <...> run, so the result shows where JSON
        // messages split the output and not how the pump chunked it.
        std::vector<std::string> s;
        for (const auto& r : canal->recus()) {
            if (!r.json) {
                // Merging drops the previous run's closing '>' and appends the new bytes with a
                // fresh '>'.
                if (!s.empty() && s.back().front() == '<')
                    s.back() = s.back().substr(0, s.back().size() - 1) + r.contenu + ">";
                else
                    s.push_back("<" + r.contenu + ">");
            } else if (r.type() != "attache") {
                s.push_back(r.type());
            }
        }
        return s;
    }
};

// Output 1, 2 then 4: number 3 never comes, so a trou message sits between ab and d, and 4 is
// still delivered.
TEST_F(EssaiFaux, TrousDeNumerotationSignalesEntreLesOctets) {
    attacher();
    instantane(0, "");
    sortie(1, "a");
    sortie(2, "b");
    sortie(4, "d");
    // Three output bytes a, b and d seen means every frame has passed through.
    ASSERT_TRUE(canal->attendre([](CanalEssai& c) { return c.octets_binaires() == 3; }));
    EXPECT_EQ(suite(), (std::vector<std::string>{"snapshot", "<ab>", "trou", "<d>"}));
    auto trou = canal->premier("trou");
    // The gap message carries the epoch, 1, then the expected and the received number.
    EXPECT_EQ(trou->contenu, "{\"epoque\":1,\"type\":\"trou\",\"attendu\":3,\"recu\":4}");

    // After a snapshot at 100: 101 follows cleanly, 103 is a gap.
    instantane(100, "x");
    sortie(101, "y");
    sortie(103, "z");
    // Six bytes in all: a, b, d from before, then x, y, z.
    ASSERT_TRUE(canal->attendre([](CanalEssai& c) { return c.octets_binaires() == 6; }));
    auto s = suite();
    EXPECT_EQ(std::vector<std::string>(s.end() - 4, s.end()),
              (std::vector<std::string>{"snapshot", "<xy>", "trou", "<z>"}));
    // The second-to-last message is the gap, placed just before z.
    EXPECT_NE(canal->recus()[canal->recus().size() - 2].contenu.find("\"attendu\":102,\"recu\":103"),
              std::string::npos);
}

TEST_F(EssaiFaux, InstantaneTropGrandRetardPuisResync) {
    attacher();
    // A header announcing 5,000,000 snapshot bytes is given up before any data is sent.
    envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete_essai(0, 5000000));
    // Giving up overflows the stream, and the pump's resync callback sends this control to the
    // host.
    auto resync = attendre(EtiquetteTrame::CONTROL);
    ASSERT_TRUE(resync);
    EXPECT_EQ(resync->charge, "{\"action\":\"resync\"}");
    ASSERT_TRUE(canal->attendre_type("desynchronise"));
    ASSERT_TRUE(canal->attendre_type("assemblage_abandonne"));
    auto a = canal->premier("assemblage_abandonne");
    EXPECT_NE(
        a->contenu.find(",\"type\":\"assemblage_abandonne\",\"raison\":\"snapshot_trop_grand\",\"taille\":5000000}"),
        std::string::npos);
    // A late notice only while the attach message was still unacknowledged;
    // the resync always, in epoch 2.
    auto types = canal->types();
    types.erase(std::remove(types.begin(), types.end(), "retard"), types.end());
    // Sorting everything after attache makes the check independent of which of the two messages
    // went out first.
    std::sort(types.begin() + 1, types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"attache", "assemblage_abandonne", "desynchronise"}));
    EXPECT_NE(canal->premier("desynchronise")->contenu.find("{\"epoque\":2,"), std::string::npos);
    // The stream now waits for a fresh snapshot and counts this one abandoned assembly.
    auto etat = etat_flux(*vues, id);
    EXPECT_NE(etat->find("\"etat\":\"attente_snapshot\""), std::string::npos) << *etat;
    EXPECT_NE(etat->find("\"assemblages_abandonnes\":1"), std::string::npos);
}

TEST_F(EssaiFaux, PagesDHistoriqueCasDeLimite) {
    attacher();
    // Page 0 without history: delivered at once, nothing asked further.
    instantane(0, "ecran");
    ASSERT_TRUE(canal->attendre_type("snapshot"));
    EXPECT_NE(canal->premier("snapshot")->contenu.find("\"historique_disponible\":false,\"pages\":0,"),
              std::string::npos);

    // Pages that always leave more: 21 requests, pages 0 to 20, then cut.
    envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete_essai(5, 0));
    for (std::uint64_t p = 0; p <= 20; ++p) {
        auto req = attendre(EtiquetteTrame::HISTORY);
        ASSERT_TRUE(req);
        // Pages are requested in order, and every request carries the same generation.
        EXPECT_EQ(extraire_nombre_json(req->charge, "page"), p);
        EXPECT_EQ(extraire_nombre_json(req->charge, "generation"), 7u);
        envoyer(EtiquetteTrame::HISTORY,
                page_essai(p, 500, 5, p * 500, 500, 100000, true, "L" + std::to_string(p) + ";"));
    }
    // Expected bytes: the 5 of ecran from the first snapshot, plus each page body L<p>; of the
    // second.
    std::uint64_t octets_pages = 0;
    for (int p = 0; p <= 20; ++p) octets_pages += ("L" + std::to_string(p) + ";").size();
    ASSERT_TRUE(canal->attendre([&](CanalEssai& c) { return c.octets_binaires() == 5 + octets_pages; }));
    auto recus = canal->recus();
    std::string apres;
    bool vu = false;
    for (auto& r : recus) {
        // vu turns true at the 21-page snapshot; every JSON message after it must say the history
        // was cut.
        if (r.json && r.type() == "snapshot") vu = (r.contenu.find("\"pages\":21") != std::string::npos);
        if (vu && r.json) {
            EXPECT_NE(r.contenu.find("\"historique_tronque\":true"), std::string::npos);
        }
        if (vu && !r.json) apres += r.contenu;
    }
    // Oldest page first, page 0 last.
    EXPECT_EQ(apres.substr(0, 8), "L20;L19;");
    EXPECT_EQ(apres.substr(apres.size() - 6), "L1;L0;");
}

TEST_F(EssaiFaux, PageDUneAutreSequenceHistoriqueNonCharge) {
    attacher();
    // A header that does not count its history lines: how far later output
    // moved them cannot be told.
    std::string entete = entete_essai(9, 3);
    const std::string compte = "\"scrollback_lines\":0,";
    entete.erase(entete.find(compte), compte.size());
    envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete);
    envoyer(EtiquetteTrame::SNAPSHOT_DATA, "abc");
    ASSERT_TRUE(attendre(EtiquetteTrame::HISTORY));
    // The page is numbered from seq 10 while the snapshot is at 9; with no line count in the
    // header the shift cannot be worked out, so the history is dropped and only abc is delivered,
    // marked not loaded and cut.
    envoyer(EtiquetteTrame::HISTORY, page_essai(0, 500, 10, 0, 500, 2000, true, "page"));
    ASSERT_TRUE(canal->attendre([](CanalEssai& c) { return c.octets_binaires() == 3; }));
    auto s = canal->premier("snapshot");
    EXPECT_NE(s->contenu.find("\"historique_charge\":false"), std::string::npos);
    EXPECT_NE(s->contenu.find("\"historique_tronque\":true"), std::string::npos);
    EXPECT_EQ(suite(), (std::vector<std::string>{"snapshot", "<abc>"}));
}

TEST_F(EssaiFaux, PageRetreciePlusDeTrouDansLHistorique) {
    attacher();
    envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete_essai(1, 0));
    // Lines are numbered from the screen: the host answers `lignes` lines
    // from page × size on, fewer when they are wide.
    struct Attendu {
        std::uint64_t page, size, lignes;
    };
    // Each reply's line count sets the next request: 300 lines from 0 give page 1 of size 300;
    // 300+200=500 is page 1 of 500; 500+499=999 is page 3 of 333; 999+1=1000 is page 2 of 500;
    // 1000+200 reaches the total 1200.
    const Attendu etapes[] = {{0, 500, 300}, {1, 300, 200}, {1, 500, 499}, {3, 333, 1}, {2, 500, 200}};
    const std::uint64_t total = 1200;
    std::string attendu_octets;
    for (const auto& e : etapes) {
        auto req = attendre(EtiquetteTrame::HISTORY);
        ASSERT_TRUE(req);
        ASSERT_EQ(extraire_nombre_json(req->charge, "page"), e.page) << req->charge;
        ASSERT_EQ(extraire_nombre_json(req->charge, "size"), e.size) << req->charge;
        const std::uint64_t debut = e.page * e.size;
        const std::string corps = "[" + std::to_string(debut) + "+" + std::to_string(e.lignes) + "]";
        // Each page is older than the previous one, so it goes in front: the delivered history
        // reads oldest first.
        attendu_octets = corps + attendu_octets;
        envoyer(EtiquetteTrame::HISTORY, page_essai(e.page, e.size, 1, debut, e.lignes, total, true, corps));
    }
    ASSERT_TRUE(canal->attendre_type("snapshot"));
    auto s = canal->premier("snapshot");
    // Five pages, 1200 lines of 1200, and nothing cut.
    EXPECT_NE(s->contenu.find("\"historique_charge\":true,\"historique_disponible\":true,\"pages\":5,"
                              "\"historique_lignes\":1200,\"historique_total\":1200,\"historique_tronque\":false"),
              std::string::npos)
        << s->contenu;
    ASSERT_TRUE(canal->attendre([&](CanalEssai& c) { return c.octets_binaires() == attendu_octets.size(); }));
    EXPECT_EQ(suite().back(), "<" + attendu_octets + ">");
}

TEST_F(EssaiFaux, SortiePendantLHistoriqueRetenueAvecSesControlesAPlace) {
    attacher();
    envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete_essai(0, 2));
    envoyer(EtiquetteTrame::SNAPSHOT_DATA, "S1");
    ASSERT_TRUE(attendre(EtiquetteTrame::HISTORY));
    // The snapshot bytes are complete; output and a notice arrive while the
    // history is still being fetched, 3 MiB in all.
    const std::string bloc(60000, 'o');
    // seq 1 carries avant, then the notice, then 60000-byte blocks until more than 3 MiB of output
    // is held; envoye starts at 5, the length of avant.
    std::uint64_t seq = 1;
    sortie(seq++, "avant");
    envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"writer_changed\",\"writer\":2}");
    std::uint64_t envoye = 5;
    while (envoye <= 3 * 1024 * 1024) {
        sortie(seq++, bloc);
        envoye += bloc.size();
    }
    // Holding that much ends the history fetch: the snapshot goes out marked historique_limite,
    // followed by what was held.
    ASSERT_TRUE(canal->attendre_type("snapshot"));
    auto s = canal->premier("snapshot");
    EXPECT_NE(s->contenu.find("\"historique_limite\":true"), std::string::npos) << s->contenu;
    // The late page answer is ignored.
    envoyer(EtiquetteTrame::HISTORY, page_essai(0, 500, 0, 0, 10, 10, true, "tardive"));
    // 2 + envoye: the snapshot's S1 plus every output byte, so none was dropped.
    ASSERT_TRUE(canal->attendre([&](CanalEssai& c) { return c.octets_binaires() == 2 + envoye; }));
    auto x = suite();
    ASSERT_GE(x.size(), 4u);
    EXPECT_EQ(x[0], "snapshot");
    // The notice is replayed at its exact position, after avant and before the blocks.
    EXPECT_EQ(x[1], "<S1avant>");
    EXPECT_EQ(x[2], "controle");
    // The run is every block, envoye minus the 5 bytes of avant, plus 2 for the < and > that suite
    // adds.
    EXPECT_EQ(x[3].size(), envoye - 5 + 2);
    auto c = canal->premier("controle");
    // The replayed notice is marked as coming from an assembly.
    EXPECT_NE(c->contenu.find("\"assemblage\":true"), std::string::npos);
    EXPECT_NE(etat_flux(*vues, id)->find("\"octets_jetes\":0,"), std::string::npos);
}

TEST_F(EssaiFaux, IdentifiantDeBailCoupeEtGarde) {
    attacher();
    instantane(0, "");
    // Two 32-character lease ids, placed before generation in one grant and after it in the other,
    // so the cut is tested wherever the field sits.
    const std::string l(32, 'a'), m(32, 'b');
    envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"lease_id\":\"" + l + "\",\"generation\":3}");
    envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"generation\":4,\"lease_id\":\"" + m + "\"}");
    ASSERT_TRUE(canal->attendre([](CanalEssai& c) {
        int n = 0;
        for (auto& t : c.types()) n += t == "controle";
        return n == 2;
    }));
    std::vector<std::string> donnees;
    for (auto& r : canal->recus()) {
        // Neither id may reach the page, in any message.
        EXPECT_EQ(r.contenu.find(l), std::string::npos);
        EXPECT_EQ(r.contenu.find(m), std::string::npos);
        if (r.json && r.type() == "controle") donnees.push_back(r.contenu.substr(r.contenu.find("\"donnees\":")));
    }
    // The rest of each notice survives unchanged, with no stray comma where the id was.
    EXPECT_EQ(donnees, (std::vector<std::string>{"\"donnees\":{\"action\":\"grant\",\"generation\":3}}",
                                                 "\"donnees\":{\"action\":\"grant\",\"generation\":4}}"}));
    // The later grant's id is what the session keeps reserved.
    EXPECT_EQ(bail_de_session(*vues->baux, hote->session), m);
    // The kept id goes back to the host on resume.
    ASSERT_TRUE(clavier(*vues, id, "resume", std::nullopt, std::nullopt).ok());
    auto reprise = attendre(EtiquetteTrame::CONTROL);
    ASSERT_TRUE(reprise);
    EXPECT_EQ(reprise->charge, "{\"action\":\"resume\",\"lease_id\":\"" + m + "\"}");
}

TEST_F(EssaiFaux, TrameTropLongueConnexionPerdue) {
    attacher();
    instantane(0, "");
    // A header announcing 65,537 bytes: the reader stops at once.
    std::string entete = {static_cast<char>(4), 0x01, 0x00, 0x01, 0x00};
    // Written straight to the instance, bypassing envoyer, so the bytes go out exactly as given.
    ASSERT_TRUE(ecrire_canal(hote->instance, entete).ok());
    ASSERT_TRUE(canal->attendre_type("connexion_perdue"));
    // The final message carries no epoch.
    EXPECT_EQ(canal->recus().back().contenu, "{\"type\":\"connexion_perdue\"}");
    // The connection is cut: the stand-in sees its end.
    EXPECT_FALSE(attendre(EtiquetteTrame::INPUT));
}

TEST_F(EssaiFaux, UneFauteDuLecteurTermineQuandMemeLaVue) {
    // The fault reaches the process's hook (the desktop's journals "panique")
    // on the reader's own thread; the process goes on.
    std::mutex verrou;
    std::vector<std::string> signales;
    // Records every report that reaches the fatal hook; the struct below puts the previous hook
    // back when the test ends.
    auto precedent = webvue::installer_crochet_fatal([&](std::string_view message, const std::source_location&) {
        std::lock_guard g(verrou);
        signales.emplace_back(message);
    });
    struct Remettre {
        webvue::CrochetFatal& c;
        ~Remettre() { webvue::installer_crochet_fatal(std::move(c)); }
    } remettre{precedent};
    // The frame probe throws on an ERROR frame, a fault raised inside the reader's loop.
    vues->sonde_trame = [](const Trame& t) {
        if (t.etiquette == EtiquetteTrame::ERROR) throw std::runtime_error("faute");
    };
    attacher();
    instantane(0, "");
    envoyer(EtiquetteTrame::ERROR, "{\"code\":\"x\"}");
    // The reader's guard still leaves the final message despite the fault.
    ASSERT_TRUE(canal->attendre_type("connexion_perdue"));
    {
        std::lock_guard g(verrou);
        // Exactly one report, carrying the exception's text.
        EXPECT_EQ(signales, std::vector<std::string>{"faute"});
    }
    // The heartbeat stops with the reader, the connection is cut.
    EXPECT_FALSE(attendre(EtiquetteTrame::INPUT));
    auto v = trouver_vue(*vues, id);
    ASSERT_TRUE(v.ok());
    // The view is still registered, with its reader marked finished.
    EXPECT_TRUE((*v)->lecteur_fini);
}

// A host whose texts are not JSON: every message the page receives still
// parses, with "epoque" then "type" first, and each broken text arrives as
// an error in the place of the host's data, the text itself kept.
TEST_F(EssaiFaux, TextesCassesDeLHoteMessagesLisibles) {
    using Json = nlohmann::ordered_json;
    hote.emplace("casse");
    // An attach reply cut off after its first field.
    const std::string reponse_cassee = "{\"role\":\"observer\",";
    std::thread t([&] {
        hote->accepter();
        (void)hote->lire();
        hote->envoyer(EtiquetteTrame::HELLO_REPLY, "{\"host_generation\":7}");
        (void)hote->lire();
        hote->envoyer(EtiquetteTrame::ATTACH_REPLY, reponse_cassee);
    });
    auto r = rattacher(*vues, hote->session, false, canal);
    t.join();
    ASSERT_TRUE(r.ok()) << r.erreur();
    id = *r;

    // A header missing the comma between two fields.
    const std::string entete_cassee = "{\"seq_start\":0,\"cols\":20 \"rows\":5}";
    envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete_cassee);
    ASSERT_TRUE(attendre(EtiquetteTrame::HISTORY));
    envoyer(EtiquetteTrame::HISTORY, page_essai(0, 500, 0, 0, 0, 0, false, ""));
    const std::string notice_cassee = "{\"action\":\"writer_changed\"]";
    envoyer(EtiquetteTrame::CONTROL, notice_cassee);
    // A valid grant whose other field holds an escaped quote: after the id is cut, the notice must
    // be written again, not patched as text.
    envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"lease_id\":\"" + std::string(32, 'c') +
                                         "\",\"generation\":1,\"note\":\"a\\\"b\"}");
    const std::string erreur_cassee = "}{\"\x01";
    envoyer(EtiquetteTrame::ERROR, erreur_cassee);
    const std::string fin_cassee = "code_sortie: 0";
    // An END text that is not JSON still ends the session.
    envoyer(EtiquetteTrame::END, fin_cassee);
    ASSERT_TRUE(canal->attendre_type("fin_session"));

    std::vector<Json> messages;
    for (const auto& m : canal->recus()) {
        if (!m.json) continue;
        // Parsing without exceptions yields a discarded value on bad input, so is_object fails for
        // any unreadable message.
        Json j = Json::parse(m.contenu, nullptr, false);
        ASSERT_TRUE(j.is_object()) << m.contenu;
        messages.push_back(std::move(j));
    }
    std::vector<std::string> types;
    for (const auto& j : messages) {
        // ordered_json keeps the key order of the text, so the first keys can be checked in place.
        auto it = j.begin();
        if (j.contains("epoque")) {
            EXPECT_EQ(it.key(), "epoque") << j.dump();
            ++it;
        }
        EXPECT_EQ(it.key(), "type") << j.dump();
        types.push_back(j["type"].get<std::string>());
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"attache", "snapshot", "controle", "controle", "erreur_hote", "fin_session"}));
    ASSERT_EQ(messages.size(), 6u);
    const auto illisible = [](const Json& donnees, const std::string& texte) {
        return Json{{"erreur", std::string(TEXTE_JSON_HOTE_ILLISIBLE)}, {"texte", texte}} == donnees;
    };
    EXPECT_TRUE(illisible(messages[0]["donnees"], reponse_cassee)) << messages[0].dump();
    EXPECT_TRUE(illisible(messages[1]["entete"], entete_cassee)) << messages[1].dump();
    EXPECT_TRUE(illisible(messages[2]["donnees"], notice_cassee)) << messages[2].dump();
    // The lease id cut out, the rest written again.
    EXPECT_EQ(messages[3]["donnees"].dump(), "{\"action\":\"grant\",\"generation\":1,\"note\":\"a\\\"b\"}");
    EXPECT_TRUE(illisible(messages[4]["donnees"], erreur_cassee)) << messages[4].dump();
    // The final message goes without an epoch.
    EXPECT_FALSE(messages[5].contains("epoque"));
    EXPECT_TRUE(illisible(messages[5]["donnees"], fin_cassee)) << messages[5].dump();
}

TEST_F(EssaiFaux, RefusDuBonjour) {
    FauxHote h("refus");
    std::thread t([&] {
        h.accepter();
        (void)h.lire();
        // An ERROR in reply to hello: the refusal quotes its payload.
        h.envoyer(EtiquetteTrame::ERROR, "{\"code\":\"unauthorized\",\"retryable\":false}");
    });
    auto r = rattacher(*vues, h.session, false, canal);
    t.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "refus : {\"code\":\"unauthorized\",\"retryable\":false}");

    FauxHote h2("inattendu");
    std::thread t2([&] {
        h2.accepter();
        (void)h2.lire();
        h2.envoyer(EtiquetteTrame::HELLO_REPLY, "{}");
        (void)h2.lire();
        // An ERROR in reply to attach: the refusal carries the frame's description, its payload
        // shown as the bytes of {}.
        h2.envoyer(EtiquetteTrame::ERROR, "{}");
    });
    r = rattacher(*vues, h2.session, true, canal);
    t2.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "rattachement refusé : Ok(Some((8, [123, 125])))");
}

TEST_F(EssaiFaux, BonjourSansGenerationDonneZero) {
    hote.emplace("sans-generation");
    std::thread t([&] {
        hote->accepter();
        (void)hote->lire();
        // A hello reply with no host_generation: the attach message reports 0.
        hote->envoyer(EtiquetteTrame::HELLO_REPLY, "{\"protocol\":1}");
        (void)hote->lire();
        hote->envoyer(EtiquetteTrame::ATTACH_REPLY,
                      "{\"role\":\"observer\",\"mode\":\"observer\",\"last_seq\":0,\"seq\":0}");
    });
    auto r = rattacher(*vues, hote->session, false, canal);
    t.join();
    ASSERT_TRUE(r.ok()) << r.erreur();
    id = *r;
    ASSERT_TRUE(canal->attendre_type("attache"));
    auto a = canal->premier("attache");
    EXPECT_NE(a->contenu.find("\"generation_hote\":0,"), std::string::npos) << a->contenu;
}

TEST_F(EssaiFaux, SansHoteIntrouvableApresCinqSecondes) {
    const auto debut = std::chrono::steady_clock::now();
    // No host under this name: connecter retries for ATTENTE_HOTE every PAS_ATTENTE_HOTE and then
    // reports the host absent; the page receives nothing.
    auto r = rattacher(*vues, session_unique("absent"), false, canal);
    const auto duree = std::chrono::steady_clock::now() - debut;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "session introuvable (hôte absent)");
    EXPECT_GE(duree, std::chrono::seconds(5));
    EXPECT_LT(duree, std::chrono::seconds(10));
    EXPECT_TRUE(canal->recus().empty());
}

// Ids are never reused, even once their view is gone; unknown ids are refused.
TEST_F(EssaiFaux, IdentifiantsUniquesApresDetachement) {
    attacher();
    const auto premier = id;
    ASSERT_TRUE(canal->attendre_type("attache"));
    EXPECT_EQ(canal->vue(), premier);
    ASSERT_TRUE(detacher(*vues, premier).ok());
    auto detache = attendre(EtiquetteTrame::CONTROL);
    ASSERT_TRUE(detache);
    EXPECT_EQ(detache->charge, "{\"action\":\"detach\"}");
    id = 0;  // a detached view's pump stops: no final message to wait for
    EXPECT_EQ(detacher(*vues, premier).erreur(), "vue inconnue ou fermée");
    EXPECT_EQ(detacher(*vues, premier + 1000).erreur(), "vue inconnue ou fermée");
    // oublier on an id that was never given must simply return.
    oublier(*vues, premier + 1000);

    auto canal2 = std::make_shared<CanalEssai>(vues);
    FauxHote h2("faux-bis");
    std::thread t([&] { accueillir(h2); });
    auto r = rattacher(*vues, h2.session, false, canal2);
    t.join();
    ASSERT_TRUE(r.ok()) << r.erreur();
    // The counter moves on: the next view gets premier + 1, never the freed id.
    EXPECT_EQ(*r, premier + 1);
    ASSERT_TRUE(canal2->attendre_type("attache"));
    EXPECT_EQ(canal2->vue(), premier + 1);
    ASSERT_TRUE(trouver_vue(*vues, *r).ok());
    EXPECT_FALSE(trouver_vue(*vues, premier).ok());
    // Only the second view is still attached, and detaching it sends its detach control, awaited
    // below past any heartbeats.
    EXPECT_EQ(detacher_tout(*vues), 1u);
    for (;;) {
        auto t2 = h2.lire();
        ASSERT_TRUE(t2);
        if (t2->etiquette == EtiquetteTrame::CONTROL) break;
    }
    annuler_canal(h2.instance);
}

TEST(RequeteAPartirDe, TombeExactementSurLeDecalage) {
    // For each offset, page × size lands exactly on it with a size from 1 to 500: 300 gives page 1
    // of 300, 1000 gives page 2 of 500.
    for (std::uint64_t d : {0ull, 1ull, 300ull, 499ull, 500ull, 997ull, 1000ull, 123456ull}) {
        auto r = requete_a_partir_de(d);
        EXPECT_EQ(r.page * r.taille, d);
        EXPECT_GE(r.taille, 1u);
        EXPECT_LE(r.taille, 500u);
    }
    EXPECT_EQ(requete_a_partir_de(1000).taille, 500u);
    EXPECT_EQ(requete_a_partir_de(300).taille, 300u);
}

}  // namespace
}  // namespace qv
