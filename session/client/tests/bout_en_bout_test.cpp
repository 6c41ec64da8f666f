// The whole back end through the real program: a manager on a temporary
// folder, sessions created on its control socket, hosts with real shells in
// real ptys, and test clients as writers and observers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "essais/attendre.h"
#include "session/canal/json_texte.h"
#include "session/client/tests/programme_essai.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using essais::Gestionnaire;
using essais::Programme;
using essais::unique;

// The typed line holds "$((6*7))", the output "qv-42": waiting for the
// output never matches the echo of the input.
const std::string commande_echo = "echo qv-$((6*7))\r";

// The first occurrence of an option counts: the generous default wait goes
// last, so that a test may ask for a shorter one.
std::vector<std::string> client(const std::string& session, std::vector<std::string> options) {
    std::vector<std::string> args = {"client", "--session", session};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--delai-ms", "15000"});
    return args;
}

std::optional<uint64_t> nombre(const std::optional<std::string>& ligne, const std::string& cle) {
    return ligne ? extraire_nombre_json(*ligne, cle) : std::nullopt;
}

std::string texte(const std::optional<std::string>& ligne, const std::string& cle) {
    if (!ligne) return "";
    auto t = extraire_texte_json(*ligne, cle);
    return t ? std::string(*t) : "";
}

// --- every profile -------------------------------------------------------

class ParProfil : public ::testing::TestWithParam<std::string> {};

TEST_P(ParProfil, SessionCreeeEcritePuisFermee) {
    const std::string profil = GetParam();
    Gestionnaire g("complet");
    const std::string session = unique("profil");
    const std::string reponse = g.creer_session(profil, session);
    if (reponse.find("profil_inconnu") != std::string::npos) {
        // Only where the profile is not offered: an elevated manager keeps to
        // its system shells, and pwsh may simply not be installed.
        if (profil == "defaut") {
            EXPECT_EQ(geteuid(), 0u) << reponse;
        } else {
            auto profils = g.requete("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"profils.lister\"}");
            ASSERT_TRUE(profils);
            EXPECT_NE(profils->find("{\"profil\":\"" + profil + "\",\"libelle\":"), std::string::npos) << *profils;
            EXPECT_NE(profils->find("\"disponible\":false"), std::string::npos) << *profils;
        }
        GTEST_SKIP() << profil << " n'est pas offert ici";
    }
    ASSERT_NE(reponse.find("\"result\":{\"session\":\"" + session + "\""), std::string::npos) << reponse;

    Programme c(client(session, {"--envoyer", commande_echo, "--attendre", "qv-42", "--fin", "fermer"}));
    EXPECT_EQ(c.attendre_au_plus(60s), 0) << c.sortie();
    auto resultat = c.ligne("resultat");
    ASSERT_TRUE(resultat) << c.sortie();
    EXPECT_EQ(texte(resultat, "role"), "writer");
    EXPECT_TRUE(nombre(resultat, "fin_session").has_value()) << *resultat;  // the host ended the session
    EXPECT_TRUE(nombre(resultat, "ecran_empreinte").has_value());
    EXPECT_NE(texte(resultat, "ecran").find("qv-42"), std::string::npos);
    EXPECT_EQ(c.compter("connexion_perdue"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Profils, ParProfil, ::testing::Values("powershell", "cmd", "defaut", "pwsh"));

// --- one screen, several clients -----------------------------------------

class ParMoteur : public ::testing::TestWithParam<std::string> {};

TEST_P(ParMoteur, ObservateurEtEcrivainOntLaMemeEmpreinte) {
    Gestionnaire g(GetParam());
    const std::string session = unique("empreinte");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);

    Programme observateur(client(session, {"--observateur", "--attendre", "qv-42", "--maintenir-ms", "3000"}));
    ASSERT_TRUE(observateur.attendre_ligne("attach_ok", 20s)) << observateur.sortie();
    Programme ecrivain(client(session, {"--envoyer", commande_echo, "--attendre", "qv-42", "--maintenir-ms", "1500"}));
    EXPECT_EQ(ecrivain.attendre_au_plus(40s), 0) << ecrivain.sortie();
    EXPECT_EQ(observateur.attendre_au_plus(40s), 0) << observateur.sortie();
    // A third client attaches once everything is shown: its screen comes from a snapshot.
    Programme tardif(client(session, {"--observateur", "--attendre", "qv-42"}));
    EXPECT_EQ(tardif.attendre_au_plus(40s), 0) << tardif.sortie();

    auto re = ecrivain.ligne("resultat"), ro = observateur.ligne("resultat"), rt = tardif.ligne("resultat");
    ASSERT_TRUE(re && ro && rt);
    EXPECT_EQ(texte(re, "role"), "writer");
    EXPECT_EQ(texte(ro, "role"), "observer");
    ASSERT_EQ(nombre(re, "derniere_seq"), nombre(ro, "derniere_seq")) << *re << "\n" << *ro;
    ASSERT_TRUE(nombre(re, "ecran_empreinte").has_value());
    EXPECT_EQ(nombre(re, "ecran_empreinte"), nombre(ro, "ecran_empreinte")) << *re << "\n" << *ro;
    EXPECT_EQ(nombre(rt, "ecran_empreinte"), nombre(ro, "ecran_empreinte")) << *rt << "\n" << *ro;
    EXPECT_EQ(nombre(re, "trous"), 0u);
    EXPECT_EQ(nombre(ro, "trous"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Moteurs, ParMoteur, ::testing::Values("complet", "simple"));

TEST(BoutEnBout, CaractereCoupeEntreDeuxTrames) {
    Gestionnaire g("complet");
    const std::string session = unique("utf8");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    // Long runs of é: a frame ends where the pty ran dry or where the frame
    // is full, so a frame boundary falls inside some character. Each run is
    // longer than a frame; the lone "x" puts the second run's characters on
    // the other parity for boundaries at even offsets.
    const std::string e = "a=$(printf '\\303\\251%.0s' $(seq 40000)); printf '%s\\n' \"${a}x${a}\"\r";
    const std::string deux_remplacements = "\xEF\xBF\xBD\xEF\xBF\xBD";
    Programme c(client(session, {"--envoyer", e, "--attendre", deux_remplacements, "--maintenir-ms", "500"}));
    EXPECT_EQ(c.attendre_au_plus(40s), 0) << c.sortie();
    auto r = c.ligne("resultat");
    ASSERT_TRUE(r);
    // The local engine received the bytes whole: no replacement on the screen.
    const std::string ecran = texte(r, "ecran");
    EXPECT_NE(ecran.find("\xC3\xA9\xC3\xA9\xC3\xA9"), std::string::npos);
    EXPECT_EQ(ecran.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(BoutEnBout, ResynchronisationRemplaceLeMoteurSansTrou) {
    Gestionnaire g("complet");
    const std::string session = unique("resync");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    Programme ecrivain(client(session, {"--envoyer", commande_echo, "--attendre", "qv-42", "--maintenir-ms", "1000"}));
    ASSERT_EQ(ecrivain.attendre_au_plus(40s), 0) << ecrivain.sortie();
    const auto seq = nombre(ecrivain.ligne("resultat"), "derniere_seq");
    ASSERT_TRUE(seq && *seq >= 2);

    // From sequence 1 on the host replays the rest; the two resyncs then
    // bring snapshots that restart the numbering at their seq_start.
    Programme c(client(session, {"--observateur", "--last-seq", "1", "--controle", "{\"action\":\"resync\"}",
                                 "--rafale", "2", "--maintenir-ms", "1000"}));
    ASSERT_EQ(c.attendre_au_plus(40s), 0) << c.sortie();
    EXPECT_EQ(texte(c.ligne("attach_ok"), "mode"), "replay");
    EXPECT_EQ(c.compter("snapshot"), 2u);
    auto r = c.ligne("resultat");
    ASSERT_TRUE(r);
    EXPECT_EQ(nombre(r, "trous"), 0u) << *r;
    EXPECT_EQ(nombre(r, "trames"), *seq - 1) << *r;  // the replay: 2 .. seq
    EXPECT_EQ(nombre(r, "seq_start"), nombre(r, "derniere_seq"));
    EXPECT_EQ(nombre(r, "seq_start"), seq);
    EXPECT_NE(texte(r, "ecran").find("qv-42"), std::string::npos);

    // The replaced engine shows what a fresh snapshot shows.
    Programme tardif(client(session, {"--observateur", "--attendre", "qv-42"}));
    ASSERT_EQ(tardif.attendre_au_plus(40s), 0);
    EXPECT_EQ(nombre(tardif.ligne("resultat"), "ecran_empreinte"), nombre(r, "ecran_empreinte"));
}

TEST(BoutEnBout, BailDemandePuisCede) {
    Gestionnaire g("complet");
    const std::string session = unique("bail");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    // The first writer consents to whoever asks.
    Programme premier(client(session, {"--attendre-ecrivain", "--reponse", "consent", "--maintenir-ms", "4000"}));
    ASSERT_TRUE(premier.attendre_ligne("attach_ok", 20s));
    essais::attendre_que([&] { return premier.sortie().find("\"action\":\"grant\"") != std::string::npos; }, 20s);

    Programme second(client(session, {"--attendre-ecrivain", "--envoyer", commande_echo, "--attendre", "qv-42"}));
    EXPECT_EQ(second.attendre_au_plus(40s), 0) << second.sortie();
    EXPECT_EQ(premier.attendre_au_plus(40s), 0) << premier.sortie();
    EXPECT_EQ(texte(second.ligne("resultat"), "role"), "writer");
    EXPECT_EQ(texte(premier.ligne("resultat"), "role"), "observer");
    EXPECT_NE(premier.sortie().find("\"action\":\"request_pending\""), std::string::npos);
    EXPECT_NE(premier.sortie().find("\"action\":\"revoked\""), std::string::npos);
    EXPECT_NE(second.sortie().find("\"action\":\"pending\""), std::string::npos);
}

TEST(BoutEnBout, RedimensionnementEtPagesHistorique) {
    Gestionnaire g("complet");
    const std::string session = unique("histo");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    Programme c(client(session, {"--redim", "100,40", "--envoyer", "seq 1 300; stty size\r", "--attendre", "40 100",
                                 "--historique-pages", "2", "--taille-page", "50", "--maintenir-ms", "200"}));
    ASSERT_EQ(c.attendre_au_plus(40s), 0) << c.sortie();
    auto r = c.ligne("resultat");
    ASSERT_TRUE(r);
    EXPECT_NE(c.sortie().find("{\"action\":\"resized\",\"cols\":100,\"rows\":40}"), std::string::npos);

    // The local screen followed the resize.
    const std::string ecran = texte(r, "ecran");
    size_t lignes = 1;
    for (size_t p = 0; (p = ecran.find("\\u000a", p)) != std::string::npos; p += 6) ++lignes;
    EXPECT_EQ(lignes, 40u);

    // Two pages of 50 lines, checked against the session's identity and decoded.
    const size_t pages = r->find("\"pages\":[");
    ASSERT_NE(pages, std::string::npos);
    EXPECT_EQ(r->find("\"identite\":true", pages) != std::string::npos, true) << *r;
    size_t n = 0;
    for (size_t p = pages; (p = r->find("\"identite\":true", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 2u) << *r;
    EXPECT_NE(r->find("\"lignes\":50", pages), std::string::npos);
    // Page 0 starts with the line just above the screen; 300 then 299 ... run upward.
    EXPECT_NE(r->find("\"textes\":[\"", pages), std::string::npos);
    EXPECT_NE(r->find("\"2"), std::string::npos);
}

TEST(BoutEnBout, FermetureParLEcrivainFinitChaqueClient) {
    Gestionnaire g("complet");
    const std::string session = unique("fermer");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    Programme o1(client(session, {"--observateur", "--maintenir-ms", "4000"}));
    Programme o2(client(session, {"--observateur", "--maintenir-ms", "4000", "--battement-ms", "100"}));
    ASSERT_TRUE(o1.attendre_ligne("attach_ok", 20s));
    ASSERT_TRUE(o2.attendre_ligne("attach_ok", 20s));
    Programme ecrivain(client(session, {"--attendre-ecrivain", "--fin", "fermer"}));
    EXPECT_EQ(ecrivain.attendre_au_plus(40s), 0) << ecrivain.sortie();
    EXPECT_LT(ecrivain.duree_s(), 9.0);  // END came: no ten-second wait for the reader
    for (Programme* p : {&ecrivain, &o1, &o2}) {
        EXPECT_EQ(p->attendre_au_plus(40s), 0);
        auto r = p->ligne("resultat");
        ASSERT_TRUE(r) << p->sortie();
        EXPECT_TRUE(nombre(r, "fin_session").has_value()) << *r;
        EXPECT_EQ(p->compter("connexion_perdue"), 0u) << p->sortie();
    }
}

// The end of the stream that a run's own detach causes is not news: once
// the result is out, the run prints nothing more.
TEST(BoutEnBout, ResultatToujoursDerniereLigne) {
    Gestionnaire g("complet");
    const std::string session = unique("derniere");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    int derniers = 0;
    std::string contre_exemple;
    for (int vague = 0; vague < 5; ++vague) {
        std::vector<std::unique_ptr<Programme>> runs;
        for (int i = 0; i < 10; ++i) runs.push_back(std::make_unique<Programme>(client(session, {"--observateur"})));
        for (auto& r : runs) {
            EXPECT_EQ(r->attendre_au_plus(40s), 0) << r->sortie();
            std::string sortie = r->sortie();
            while (!sortie.empty() && sortie.back() == '\n') sortie.pop_back();
            const std::string derniere = sortie.substr(sortie.rfind('\n') + 1);
            if (derniere.rfind("{\"evenement\":\"resultat\"", 0) == 0)
                ++derniers;
            else if (contre_exemple.empty())
                contre_exemple = r->sortie();
        }
    }
    EXPECT_EQ(derniers, 50) << contre_exemple;
}

// Wide coloured lines make the host shrink every page to fit its frame; the
// client fills each gap with smaller requests, so the history it rebuilds
// holds every line once, in order.
TEST(BoutEnBout, PagesReduitesSansTrouDansLHistoire) {
    Gestionnaire g("complet");
    const std::string session = unique("larges");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    // The client turns "\\n" into a line feed and passes other backslashes
    // on: the shell gets ESC from printf and a line feed inside quotes.
    const std::string boucle =
        "e=$(printf '\\033'); n='\\n'; i=1; while [ $i -le 3000 ]; do printf \"$e[3%dm%0200d$e[0m$n\" $((i % 8)) $i;"
        " i=$((i+1)); done; printf \"fi%s$n\" ni-larges\\r";
    Programme c(client(session, {"--redim", "200,30", "--envoyer", boucle, "--attendre", "fini-larges",
                                 "--historique-pages", "8", "--taille-page", "500",
                                 // The sanitizer build on a loaded machine is slow to print
                                 // 600,000 coloured characters: wait for them generously.
                                 "--delai-ms", "90000"}));
    ASSERT_EQ(c.attendre_au_plus(120s), 0) << c.sortie().substr(0, 2000);
    auto r = c.ligne("resultat");
    ASSERT_TRUE(r);
    auto h = c.ligne("historique_pages");
    ASSERT_TRUE(h);
    const size_t debut = h->find("\"trous\":");
    ASSERT_NE(debut, std::string::npos);
    EXPECT_EQ(h->find("\"trous\":0,"), debut) << h->substr(debut, 200);
    // Some page was shrunk, or the test proves nothing.
    EXPECT_NE(r->find("\"size\":500,\"debut\":0,\"lignes\":"), std::string::npos);
    EXPECT_EQ(r->find("\"size\":500,\"debut\":0,\"lignes\":500,"), std::string::npos);
    // Lines from 2 on follow one another with nothing between them (line 1
    // shares its row with the shell's continuation prompt) up to the last
    // line of the history; the next one is the screen's first.
    auto ligne = [](int n) {
        char t[256];
        std::snprintf(t, sizeof t, "%0200d", n);
        return std::string(t);
    };
    const size_t fin_pages = h->find("]}", debut);
    size_t position = h->find("\"" + ligne(2) + "\"", debut);
    ASSERT_LT(position, fin_pages) << h->substr(debut, 1500);
    int i = 3;
    for (; i <= 3000; ++i) {
        const std::string paire = "\"" + ligne(i - 1) + "\",\"" + ligne(i) + "\"";
        if (h->compare(position, paire.size(), paire) != 0) break;
        position += ligne(i - 1).size() + 3;
    }
    EXPECT_EQ(h->compare(position, ligne(i - 1).size() + 3, "\"" + ligne(i - 1) + "\"]"), 0) << "ligne " << i;
    EXPECT_GT(i, 2900);
    EXPECT_EQ(texte(r, "ecran").rfind(ligne(i), 0), 0u) << "ligne " << i;
}

TEST(BoutEnBout, AbandonSansResultat) {
    Gestionnaire g("simple");
    const std::string session = unique("abandon");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    Programme trouve(client(session, {"--observateur", "--fin", "abandon"}));
    Programme absent(
        client(session, {"--observateur", "--fin", "abandon", "--attendre", "jamais", "--delai-ms", "300"}));
    EXPECT_EQ(trouve.attendre_au_plus(40s), 0);
    EXPECT_EQ(absent.attendre_au_plus(40s), 4);
    EXPECT_FALSE(trouve.ligne("resultat"));
    EXPECT_FALSE(absent.ligne("resultat"));
    EXPECT_TRUE(trouve.ligne("attach_ok"));
}

}  // namespace
}  // namespace qv
