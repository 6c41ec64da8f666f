// The run against a stand-in host that follows a script: what the client
// sends, in which order, and what it reports.
#include "session/client/executer_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "session/canal/json_texte.h"
#include "session/client/tests/banc_client.h"

namespace qv {
namespace {

using essais::CaptureSortie;
using essais::FauxHote;
using essais::lignes_evenement;
using essais::trame_sortie;

// A hello reply the client accepts. SansLecteurLeResultatEstVide expects it copied verbatim into
// the hello_ok event's "donnees", and the page requests in DeroulementCompletDansLOrdre carry the
// same generation 6 as its host_generation.
const std::string hello_ok =
    "{\"protocol\":1,\"session\":\"s\",\"hote_pid\":1,\"hote_creation\":2,\"shell_pid\":3,\"shell_creation\":4,"
    "\"host_generation\":6,\"client\":1,\"seq\":0}";
// An observer attach at sequence 0, which is why a run that reads nothing reports role "observer"
// and derniere_seq 0.
const std::string attach_ok = "{\"role\":\"observer\",\"mode\":\"snapshot\",\"last_seq\":0,\"seq\":0}";

// Answers the hello and the attach as told, then records every frame until
// the client detaches, asks to close, or goes away. `reagir` may answer.
struct HoteScripte {
    // Tests hand hote.session to the client so that it connects to this host, not to a fixed name.
    FauxHote hote{"execution"};
    // Only the thread fil fills this vector. Tests read it after finir() has joined that thread,
    // so the two never touch it at the same time.
    std::vector<Trame> recues;
    std::thread fil;

    using Reaction = std::function<void(FauxHote&, const Trame&, const std::vector<Trame>&)>;

    // Frame 0 is always the hello and frame 1 the attach. A nullopt a_l_attache stops the host
    // once it has answered the hello, for cases where the client must give up at that point.
    void demarrer(std::pair<EtiquetteTrame, std::string> au_hello,
                  std::optional<std::pair<EtiquetteTrame, std::string>> a_l_attache, Reaction reagir = {}) {
        fil = std::thread([this, au_hello, a_l_attache, reagir] {
            hote.accepter();
            auto hello = hote.lire();
            // The client went away before sending anything, so the thread simply ends.
            if (!hello) return;
            recues.push_back(*hello);
            hote.envoyer(au_hello.first, au_hello.second);
            if (!a_l_attache) return;
            auto attache = hote.lire();
            if (!attache) return;
            recues.push_back(*attache);
            hote.envoyer(a_l_attache->first, a_l_attache->second);
            // reagir runs after the frame is recorded, so a reaction that counts frames in recues
            // includes the current one.
            while (auto t = hote.lire()) {
                recues.push_back(*t);
                if (reagir) reagir(hote, *t, recues);
                // Only CONTROL frames can end the loop. The action is matched as a substring
                // anywhere in the payload.
                if (t->etiquette != EtiquetteTrame::CONTROL) continue;
                if (t->charge.find("detach") != std::string::npos) break;
                if (t->charge.find("close_session") != std::string::npos) {
                    // As a host does once the shell has ended; a client that
                    // reads nothing may already be gone.
                    (void)ecrire_trame(hote.instance, EtiquetteTrame::END, "{\"code_sortie\":0}");
                    break;
                }
            }
        });
    }
    // Closing our end ends the client's reader.
    void finir() {
        // The join comes first because the thread uses the instance until it leaves its loop. The
        // loop ends on a detach, a close_session or the end of the stream.
        if (fil.joinable()) fil.join();
        annuler_canal(hote.instance);
    }
    // If an ASSERT leaves a test early, this still joins the thread. Destroying a joinable
    // std::thread would call std::terminate.
    ~HoteScripte() { finir(); }

    // Skips the hello and the attach. If the host stopped before the attach, there are at most two
    // frames and the result is empty.
    std::vector<std::pair<EtiquetteTrame, std::string>> apres_attache() const {
        std::vector<std::pair<EtiquetteTrame, std::string>> r;
        for (size_t i = 2; i < recues.size(); ++i) r.emplace_back(recues[i].etiquette, recues[i].charge);
        return r;
    }
};

// A five-second default wait. Tests that need a shorter or longer one set delai_ms themselves.
OptionsClient options_pour(const std::string& session) {
    OptionsClient o;
    o.session = session;
    o.delai_ms = 5000;
    return o;
}

// The awaited text grows between polls: each poll searches only what it has
// not ruled out yet, a pattern cut between two polls included.
TEST(ExecuterClient, MotifCherchéDansUnTexteQuiGrandit) {
    OptionsClient o = options_pour("s");
    o.attendre = "FIN-42";
    size_t deja = 0;
    std::string texte = "cat sortie; echo FIN-$((40+2))\r\n";
    // The text is 32 bytes and the pattern 6. Its last 5 bytes could still begin a match once more
    // text arrives, so deja stops at 32 − 5 = 27.
    EXPECT_FALSE(chercher_motif(o, texte, deja));
    EXPECT_EQ(deja, texte.size() - 5);
    // After "FIN-4" is appended, the pattern is cut off at the end. The next poll starts early
    // enough to see it once "2" is added.
    texte += "FIN-4";
    EXPECT_FALSE(chercher_motif(o, texte, deja));
    texte += "2\r\n$ ";
    EXPECT_TRUE(chercher_motif(o, texte, deja));

    // What lies before the start is not searched again; shorter than the
    // pattern, nothing is ruled out.
    size_t apres = 3;
    // Starting at 3 skips offsets 0 to 2, so the match at offset 0 is not seen.
    EXPECT_FALSE(chercher_motif(o, "FIN-42", apres));
    size_t court = 0;
    // Three bytes minus five leaves no start to rule out, so deja stays at 0 and the full text is
    // searched next time.
    EXPECT_FALSE(chercher_motif(o, "FIN", court));
    EXPECT_EQ(court, 0u);
    EXPECT_TRUE(chercher_motif(o, "FIN-42", court));

    // With no pattern set, any text counts as found, even an empty one.
    o.attendre.reset();
    size_t rien = 0;
    EXPECT_TRUE(chercher_motif(o, "", rien));
}

TEST(ExecuterClient, NomDeSessionInvalideSansConnexion) {
    CaptureSortie capture;
    OptionsClient o = options_pour("pas_valide");
    // Exit code 2 with a single error line: the name is rejected and no connection is attempted.
    EXPECT_EQ(executer_client(o), 2);
    auto lignes = capture.arreter();
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0], "{\"evenement\":\"erreur\",\"message\":\"nom de session invalide : \\\"pas_valide\\\"\"}");
}

TEST(ExecuterClient, ReponsesInattenduesAuHelloEtALAttache) {
    struct Cas {
        std::string nom;
        std::pair<EtiquetteTrame, std::string> hello;
        std::optional<std::pair<EtiquetteTrame, std::string>> attache;
        std::string evenement, ligne;
    };
    // The client reports an ERROR reply to the hello as a "refus" event that carries the payload
    // unchanged.
    const std::string refus = "{\"code\":\"unauthorized\",\"message\":\"identite refusee\",\"retryable\":false}";
    const std::vector<Cas> cas = {
        {"refus",
         {EtiquetteTrame::ERROR, refus},
         std::nullopt,
         "refus",
         "{\"evenement\":\"refus\",\"donnees\":" + refus + "}"},
        {"autre trame au hello",
         {EtiquetteTrame::OUTPUT, std::string("\x01\x02", 2)},
         std::nullopt,
         "erreur",
         "{\"evenement\":\"erreur\",\"message\":\"Ok(Some((4, [1, 2])))\"}"},
        {"erreur a l'attache",
         {EtiquetteTrame::HELLO_REPLY, hello_ok},
         std::make_pair(EtiquetteTrame::ERROR, std::string("{}")),
         "erreur",
         "{\"evenement\":\"erreur\",\"message\":\"Ok(Some((8, [123, 125])))\"}"},
    };
    // Each case gets a fresh HoteScripte, whose destructor joins its thread at the end of the loop
    // body.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        HoteScripte h;
        h.demarrer(c.hello, c.attache);
        CaptureSortie capture;
        // Every unexpected reply gives exit code 3 and no result line.
        EXPECT_EQ(executer_client(options_pour(h.hote.session)), 3);
        auto lignes = capture.arreter();
        ASSERT_FALSE(lignes.empty());
        EXPECT_EQ(lignes.back(), c.ligne);
        EXPECT_TRUE(lignes_evenement(lignes, "resultat").empty());
        // Only the third case gets past the hello, so only it prints hello_ok.
        EXPECT_EQ(lignes_evenement(lignes, "hello_ok").size(), c.attache ? 1u : 0u);
    }
}

TEST(ExecuterClient, FinDuFluxAuHello) {
    FauxHote hote("fin-flux");
    std::thread t([&] {
        hote.accepter();
        (void)hote.lire();
        // The host reads the hello and closes without answering. The client sees the stream end,
        // reported as "Ok(None)".
        annuler_canal(hote.instance);
    });
    CaptureSortie capture;
    EXPECT_EQ(executer_client(options_pour(hote.session)), 3);
    t.join();
    auto lignes = capture.arreter();
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0], "{\"evenement\":\"erreur\",\"message\":\"Ok(None)\"}");
}

TEST(ExecuterClient, SansLecteurLeResultatEstVide) {
    // Without a reader, "fermer" cannot see the END: the result follows at once.
    for (const std::string fin : {"detacher", "fermer"}) {
        SCOPED_TRACE(fin);
        HoteScripte h;
        h.demarrer({EtiquetteTrame::HELLO_REPLY, hello_ok}, std::make_pair(EtiquetteTrame::ATTACH_REPLY, attach_ok));
        OptionsClient o = options_pour(h.hote.session);
        // Without a reader, the awaited "absent" can never arrive within the 100 ms wait.
        o.ne_pas_lire = true;
        o.ecrivain = false;
        o.envoyer = "jamais";
        o.envoyer_n = 0;
        o.attendre = "absent";
        o.delai_ms = 100;
        o.fin = fin;
        o.rafale = 0;
        o.controles = {"{\"action\":\"request\"}"};
        CaptureSortie capture;
        const auto debut = std::chrono::steady_clock::now();
        // Code 4 is the same code the end-to-end abandon test gets when the awaited text does not
        // come before delai_ms.
        EXPECT_EQ(executer_client(o), 4);
        // The bound shows that "fermer" did not wait for an END it could never read.
        EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));
        h.finir();
        auto lignes = capture.arreter();
        ASSERT_EQ(lignes.size(), 4u);
        EXPECT_EQ(lignes[0], "{\"evenement\":\"hello_ok\",\"donnees\":" + hello_ok + "}");
        EXPECT_EQ(lignes[1].rfind("{\"evenement\":\"attach_ok\",\"latence_us\":", 0), 0u);
        // The lines assembled from pages have a line of their own, so that
        // the result keeps exactly its fifteen members in their order.
        EXPECT_EQ(lignes[2], "{\"evenement\":\"historique_pages\",\"trous\":0,\"lignes\":[]}");
        EXPECT_EQ(lignes[3],
                  "{\"evenement\":\"resultat\",\"motif_trouve\":false,\"derniere_seq\":0,\"trames\":0,\"trous\":0,"
                  "\"fin_session\":null,\"role\":\"observer\",\"generation\":0,\"seq_start\":null,"
                  "\"ecran_empreinte\":null,\"liens\":0,\"pages\":[],\"historique_local\":null,\"erreur\":\"\","
                  "\"ecran\":\"\",\"texte\":\"\"}");
        // Only three frames reach the host: the hello, the attach and the end action.
        ASSERT_EQ(h.recues.size(), 3u);
        EXPECT_EQ(h.recues[0].charge,
                  "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"ui\",\"client_version\":\"poc\"}");
        EXPECT_EQ(h.recues[1].charge, "{\"session\":\"" + h.hote.session + "\",\"last_seq\":0,\"mode\":\"observer\"}");
        // No CONTROL with --rafale 0, no INPUT with --envoyer-n 0: only the end action.
        EXPECT_EQ(h.recues[2].charge, fin == "fermer" ? "{\"action\":\"close_session\"}" : "{\"action\":\"detach\"}");
    }
}

TEST(ExecuterClient, DeroulementCompletDansLOrdre) {
    HoteScripte h;
    // The host answers the second input with the awaited text, and each
    // history request with a reply.
    h.demarrer({EtiquetteTrame::HELLO_REPLY, hello_ok}, std::make_pair(EtiquetteTrame::ATTACH_REPLY, attach_ok),
               [](FauxHote& hote, const Trame& t, const std::vector<Trame>& recues) {
                   // The count includes this frame, so the output goes out right after the second
                   // input.
                   if (t.etiquette == EtiquetteTrame::INPUT) {
                       int entrees = 0;
                       for (const auto& r : recues) entrees += r.etiquette == EtiquetteTrame::INPUT;
                       // The output has sequence 1 and holds the awaited text, with é as two UTF-8
                       // bytes. The result later shows derniere_seq 1 and trames 1.
                       if (entrees == 2) hote.envoyer(EtiquetteTrame::OUTPUT, trame_sortie(1, "bon\xC3\xA9jour"));
                   } else if (t.etiquette == EtiquetteTrame::HISTORY) {
                       // A NUL separates the JSON header from an empty body. The header names this
                       // session and generation 6, which the result reports as "identite":true.
                       hote.envoyer(
                           EtiquetteTrame::HISTORY,
                           "{\"session\":\"" + hote.session + "\",\"generation\":6,\"cols\":0}" + std::string(1, '\0'));
                   }
               });
    OptionsClient o = options_pour(h.hote.session);
    // The quote checks that the hello escapes client_kind: the host must receive \" inside the
    // JSON.
    o.client_kind = "essai\"x";
    o.last_seq = 0;
    o.controles = {"{\"action\":\"a\"}", "{\"action\":\"b\"}"};
    // With rafale 3, the two controls are sent three times, in the order they were given.
    o.rafale = 3;
    o.redim = std::make_pair(80, 24);
    o.envoyer = "x\r";
    o.envoyer_n = 2;
    o.attendre = "bon\xC3\xA9jour";
    // Setting historique_pages makes the requests name the session and the generation from the
    // hello, which is what lets the replies be checked.
    o.historique_pages = 2;
    o.taille_page = 50;
    CaptureSortie capture;
    EXPECT_EQ(executer_client(o), 0);
    h.finir();
    auto lignes = capture.arreter();

    EXPECT_NE(h.recues[0].charge.find("\"client_kind\":\"essai\\\"x\""), std::string::npos);
    EXPECT_NE(h.recues[1].charge.find("\"mode\":\"writer_request\""), std::string::npos);
    const std::string page = "{\"session\":\"" + h.hote.session + "\",\"generation\":6,\"page\":";
    // The whole order is checked: controls, then the resize, the inputs and the page requests,
    // then the default detach.
    const std::vector<std::pair<EtiquetteTrame, std::string>> attendu = {
        {EtiquetteTrame::CONTROL, "{\"action\":\"a\"}"},
        {EtiquetteTrame::CONTROL, "{\"action\":\"b\"}"},
        {EtiquetteTrame::CONTROL, "{\"action\":\"a\"}"},
        {EtiquetteTrame::CONTROL, "{\"action\":\"b\"}"},
        {EtiquetteTrame::CONTROL, "{\"action\":\"a\"}"},
        {EtiquetteTrame::CONTROL, "{\"action\":\"b\"}"},
        {EtiquetteTrame::RESIZE, "{\"cols\":80,\"rows\":24}"},
        {EtiquetteTrame::INPUT, "x\r"},
        {EtiquetteTrame::INPUT, "x\r"},
        {EtiquetteTrame::HISTORY, page + "0,\"size\":50}"},
        {EtiquetteTrame::HISTORY, page + "1,\"size\":50}"},
        {EtiquetteTrame::CONTROL, "{\"action\":\"detach\"}"},
    };
    EXPECT_EQ(h.apres_attache(), attendu);

    auto resultat = lignes_evenement(lignes, "resultat");
    ASSERT_EQ(resultat.size(), 1u);
    EXPECT_NE(resultat[0].find("\"motif_trouve\":true,\"derniere_seq\":1,\"trames\":1,\"trous\":0"), std::string::npos);
    EXPECT_NE(resultat[0].find("\"identite\":true"), std::string::npos);
    EXPECT_NE(resultat[0].find("\"texte\":\"bon\xC3\xA9jour\"}"), std::string::npos);
}

TEST(ExecuterClient, PagesBrutesSansIdentiteDeSession) {
    // Raw requests go out as they stand; without --historique-pages the run
    // knows no session to check replies against, so a reply naming ours is
    // not trusted and its lines are not decoded. "fermer" makes the host
    // answer everything before the END that ends the reader.
    HoteScripte h;
    h.demarrer({EtiquetteTrame::HELLO_REPLY, hello_ok}, std::make_pair(EtiquetteTrame::ATTACH_REPLY, attach_ok),
               [](FauxHote& hote, const Trame& t, const std::vector<Trame>&) {
                   if (t.etiquette == EtiquetteTrame::HISTORY)
                       hote.envoyer(EtiquetteTrame::HISTORY, "{\"session\":\"" + hote.session +
                                                                 "\",\"generation\":0,\"cols\":20}" +
                                                                 std::string(1, '\0') + "ligne\r\n");
               });
    OptionsClient o = options_pour(h.hote.session);
    // Raw payloads go out unchanged, even when they are not JSON.
    o.pages_brutes = {"pas du json", "{\"page\":1}"};
    o.fin = "fermer";
    CaptureSortie capture;
    EXPECT_EQ(executer_client(o), 0);
    h.finir();
    auto lignes = capture.arreter();
    const std::vector<std::pair<EtiquetteTrame, std::string>> attendu = {
        {EtiquetteTrame::HISTORY, "pas du json"},
        {EtiquetteTrame::HISTORY, "{\"page\":1}"},
        {EtiquetteTrame::CONTROL, "{\"action\":\"close_session\"}"},
    };
    EXPECT_EQ(h.apres_attache(), attendu);
    auto resultat = lignes_evenement(lignes, "resultat");
    ASSERT_EQ(resultat.size(), 1u);
    // Both replies give identical records: the identity is not checked, and "textes" stays empty
    // even though the body holds "ligne".
    const std::string record = "{\"entete\":{\"session\":\"" + h.hote.session +
                               "\",\"generation\":0,\"cols\":20},\"identite\":false,\"seq_client\":0,"
                               "\"liens\":0,\"textes\":[]}";
    EXPECT_NE(resultat[0].find(",\"pages\":[" + record + "," + record + "],"), std::string::npos) << resultat[0];
}

TEST(ExecuterClient, AttenteDeLEcrivainBattementsEtGel) {
    HoteScripte h;
    // The grant answers the first heartbeat, so it comes after the attach.
    h.demarrer({EtiquetteTrame::HELLO_REPLY, hello_ok}, std::make_pair(EtiquetteTrame::ATTACH_REPLY, attach_ok),
               [accorde = false](FauxHote& hote, const Trame& t, const std::vector<Trame>&) mutable {
                   if (t.etiquette == EtiquetteTrame::HEARTBEAT && !accorde) {
                       accorde = true;
                       hote.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"generation\":4}");
                   }
               });
    OptionsClient o = options_pour(h.hote.session);
    o.attendre_ecrivain = true;
    o.delai_ms = 15000;
    // With 30 ms heartbeats over a 500 ms hold, at least two heartbeats arrive.
    o.battement_ms = 30;
    // A freeze of 200 ms that starts at once. The run reports one gel_debut and one gel_fin.
    o.geler_apres_ms = 0;
    o.geler_ms = 200;
    o.maintenir_ms = 500;
    o.fin = "fermer";
    o.envoyer = "y";
    CaptureSortie capture;
    EXPECT_EQ(executer_client(o), 0);
    h.finir();
    auto lignes = capture.arreter();
    EXPECT_EQ(lignes_evenement(lignes, "gel_debut").size(), 1u);
    EXPECT_EQ(lignes_evenement(lignes, "gel_fin").size(), 1u);
    auto resultat = lignes_evenement(lignes, "resultat");
    ASSERT_EQ(resultat.size(), 1u);
    // fin_session 0 comes from the END's code_sortie, and generation 4 comes from the grant.
    EXPECT_NE(resultat[0].find("\"fin_session\":0,\"role\":\"writer\",\"generation\":4"), std::string::npos);

    // The input was sent after the grant; heartbeats carry "{}".
    auto frames = h.apres_attache();
    size_t battements = 0;
    for (const auto& f : frames)
        if (f.first == EtiquetteTrame::HEARTBEAT) {
            ++battements;
            EXPECT_EQ(f.second, "{}");
        }
    EXPECT_GE(battements, 2u);
    // The close_session is the last frame. The host answers it with an END, which lets the reader
    // finish.
    EXPECT_EQ(frames.back(), std::make_pair(EtiquetteTrame::CONTROL, std::string("{\"action\":\"close_session\"}")));
}

}  // namespace
}  // namespace qv
