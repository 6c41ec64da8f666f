// A shell that floods its terminal: every attached client keeps up. The
// host bounds each client's queue in frames, so what a frame carries decides
// how long a reader may go unscheduled before it is cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "essais/attendre.h"
#include "essais/fichiers_tube.h"
#include "plateforme/tube.h"
#include "session/canal/json_texte.h"
#include "session/client/tests/programme_essai.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using essais::Gestionnaire;
using essais::Programme;
using essais::unique;

// 75 MB of 76-column base64 lines, as `base64` prints them.
std::string fichier_base64(const std::string& dossier) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string chemin = dossier + "/flot.txt";
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    std::string ligne(77, '\n');
    std::uint64_t x = 0x9e3779b97f4a7c15u;
    for (std::size_t ecrit = 0; ecrit < 75'000'000; ecrit += ligne.size()) {
        for (int i = 0; i < 76; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            ligne[static_cast<std::size_t>(i)] = alphabet[x & 63];
        }
        f << ligne;
    }
    return chemin;
}

// The flood takes about a minute on two busy cores under the sanitizers: a
// client still short of the marker after ten minutes is stuck.
constexpr std::chrono::milliseconds DELAI_FLOT = std::chrono::minutes(10);

TEST(Inondation, TroisObservateursEtUnEcrivainGardentLaConnexion) {
    Gestionnaire g("simple");
    const std::string session = unique("flot");
    ASSERT_NE(g.creer_session("powershell", session).find("\"result\""), std::string::npos);
    const std::string fichier = fichier_base64(g.dossier());
    // The marker is split in the typed line: only the output carries it whole.
    const std::vector<std::string> fin = {"--attendre", "FIN-DU-FLOT", "--delai-ms",
                                          std::to_string(DELAI_FLOT.count())};

    std::vector<std::unique_ptr<Programme>> observateurs;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args = {"client", "--session", session, "--observateur"};
        args.insert(args.end(), fin.begin(), fin.end());
        observateurs.push_back(std::make_unique<Programme>(args));
        ASSERT_TRUE(observateurs.back()->attendre_ligne("attach_ok", 60s)) << observateurs.back()->sortie();
    }
    // The flood's source yields the processor to everything else: on a busy
    // machine the readers then go at the pace the machine allows, and what
    // the test measures is the host's framing, not which process the
    // scheduler left waiting (alone on two busy cores a reader not run for
    // some tens of milliseconds was cut off). A calm machine still runs it
    // at full speed.
    std::vector<std::string> args = {"client", "--session", session, "--envoyer",
                                     "stty -echo; nice -n 19 cat " + fichier + "; echo FIN-DU''-FLOT\\r"};
    args.insert(args.end(), fin.begin(), fin.end());
    Programme ecrivain(args);
    std::vector<Programme*> tous = {&ecrivain};
    for (auto& o : observateurs) tous.push_back(o.get());

    // A client cut off on the way never sees the marker and would wait out
    // its whole deadline: the first one cut off ends the wait. The clients'
    // own deadline comes first, so that a stuck one still says what it saw.
    const auto coupe = [](Programme* p) { return p->compter("connexion_perdue") != 0; };
    const auto fini = [](Programme* p) { return p->ligne("resultat").has_value(); };
    EXPECT_TRUE(essais::attendre_que(
        [&] { return std::ranges::any_of(tous, coupe) || std::ranges::all_of(tous, fini); }, DELAI_FLOT + 60s));
    // The marker is the flood's last line: a client cut off on the way never
    // sees it. Once it has, the client leaves with a detach while the host
    // may still write to it: that end of its connection is no loss.
    const bool un_coupe = std::ranges::any_of(tous, coupe);
    for (Programme* p : tous) {
        EXPECT_FALSE(coupe(p)) << p->sortie().substr(0, 2000);
        // A loss ended the wait early: the others may not be done yet.
        if (un_coupe) continue;
        const auto r = p->ligne("resultat");
        ASSERT_TRUE(r) << p->sortie().substr(0, 2000);
        EXPECT_EQ(p->attendre_au_plus(60s), 0) << p->sortie().substr(0, 2000);
        EXPECT_TRUE(membre_vrai_json(*r, "motif_trouve")) << p->sortie().substr(0, 2000);
        EXPECT_EQ(extraire_nombre_json(*r, "trous"), 0u) << *r;
    }
}

std::size_t compter(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + motif.size())) ++n;
    return n;
}

// Clients that leave with a detach while a shell floods: the host closes each
// connection after the detach, with output still on its way, and that end
// is the one the client asked for, never a lost connection.
TEST(Inondation, DetachementsPropresAcoteDUnFlot) {
    const std::string session = unique("flot-continu");
    // The manager ends its hosts with SIGKILL: their socket and lock files
    // stay, and go with the test.
    const essais::RetraitFichiersTube nettoyage{
        chemin_tube(nom_canal_hote(identite_processus_courant().sid, session).valeur_ou("")).valeur_ou("")};
    Gestionnaire g("complet");
    ASSERT_NE(g.creer_session("cmd", session).find("\"result\""), std::string::npos);
    // The writer leaves the shell printing for good; the echo of the typed
    // line never matches the output.
    Programme ecrivain({"client", "--session", session, "--envoyer", "yes qv-flot-$((6*7))\r", "--attendre",
                        "qv-flot-42", "--delai-ms", "30000", "--fin", "abandon"});
    ASSERT_EQ(ecrivain.attendre_au_plus(60s), 0) << ecrivain.sortie().substr(0, 2000);

    constexpr int RUNS = 50;
    for (int i = 0; i < RUNS; ++i) {
        Programme c(
            {"client", "--session", session, "--observateur", "--attendre", "qv-flot-42", "--delai-ms", "30000"});
        EXPECT_EQ(c.attendre_au_plus(60s), 0) << c.sortie().substr(0, 2000);
        const auto r = c.ligne("resultat");
        ASSERT_TRUE(r) << c.sortie().substr(0, 2000);
        EXPECT_TRUE(membre_vrai_json(*r, "motif_trouve")) << *r;
        EXPECT_EQ(c.compter("connexion_perdue"), 0u) << "essai " << i << "\n" << c.sortie().substr(0, 2000);
    }
    // The host saw each of them leave with its detach, none cut off.
    std::ifstream f(g.dossier() + "/hote-" + session + ".jsonl");
    const std::string journal((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(compter(journal, "\"evenement\":\"detache\""), static_cast<std::size_t>(RUNS));
    EXPECT_EQ(compter(journal, "client_ejecte"), 0u);
}

}  // namespace
}  // namespace qv
