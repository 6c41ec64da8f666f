// A shell that floods its terminal while one of its readers is not run at
// all: every client keeps its connection. The host bounds each client's
// queue in frames, so what a frame carries decides how much of a flood a
// reader may fall behind before it is cut off; while a client is well
// behind, the host fills its frames.
#include <gtest/gtest.h>
#include <signal.h>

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
#include "session/hote/file_client.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using essais::Gestionnaire;
using essais::Programme;
using essais::unique;

// `octets` of 76-column base64 lines, as `base64` prints them.
std::string fichier_base64(const std::string& dossier, std::size_t octets) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string chemin = dossier + "/flot.txt";
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    std::string ligne(77, '\n');
    std::uint64_t x = 0x9e3779b97f4a7c15u;
    for (std::size_t ecrit = 0; ecrit < octets; ecrit += ligne.size()) {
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

// A source that writes its file a piece at a time, a little slower than a
// host reads: what the host finds at each read is one piece, and only
// waiting for more, as it does while a client is well behind, fills a
// frame. A `cat` writes faster than a host reads on most machines, and its
// frames came full even from a host that never waits.
std::string source_lente(const std::string& dossier) {
    const std::string chemin = dossier + "/source.pl";
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    f << "open(my $f, '<', $ARGV[0]) or die; binmode $f; local $/; my $t = <$f>;\n"
         "for (my $p = 0; $p < length($t); $p += 1001) {\n"
         "  syswrite(STDOUT, substr($t, $p, 1001)); select(undef, undef, undef, 0.0005);\n"
         "}\n";
    return chemin;
}

// 1,500 pieces of 1,001 bytes: as many frames from a host that sends what
// it finds, more than a client's queue holds; from a host that fills its
// frames, one for every 10 ms of the flood, a few hundred even if a busy
// machine stretches it several times over.
constexpr std::size_t TAILLE_FLOT = 1'501'500;
// The flood takes seconds; a client still short of the marker after ten
// minutes is stuck.
constexpr std::chrono::milliseconds DELAI_FLOT = std::chrono::minutes(10);

TEST(Inondation, UnLecteurArreteGardeSaConnexionPendantUnFlot) {
    Gestionnaire g("simple");
    const std::string session = unique("flot");
    ASSERT_NE(g.creer_session("powershell", session).find("\"result\""), std::string::npos);
    const std::string fichier = fichier_base64(g.dossier(), TAILLE_FLOT);
    const std::string source = source_lente(g.dossier());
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
    // A reader the machine does not run, for the whole flood: it falls
    // behind by all of it, whatever the machine's pace, and the host fills
    // every client's frames from its 128th frame behind on. The flood then
    // fits in every client's queue: no reader, however late the machine
    // runs it, is cut off, unless the host sends a frame for each piece.
    Programme& arrete = *observateurs.front();
    ASSERT_EQ(kill(arrete.pid(), SIGSTOP), 0);
    std::vector<std::string> args = {"client", "--session", session, "--envoyer",
                                     "stty -echo; perl " + source + " " + fichier + "; echo FIN-DU''-FLOT\\r"};
    args.insert(args.end(), fin.begin(), fin.end());
    Programme ecrivain(args);
    std::vector<Programme*> courants = {&ecrivain};
    for (std::size_t i = 1; i < observateurs.size(); ++i) courants.push_back(observateurs[i].get());

    // A client cut off on the way never sees the marker and would wait out
    // its whole deadline: the first one cut off ends the wait. The clients'
    // own deadline comes first, so that a stuck one still says what it saw.
    const auto coupe = [](Programme* p) { return p->compter("connexion_perdue") != 0; };
    const auto fini = [](Programme* p) { return p->ligne("resultat").has_value(); };
    const bool courants_finis = essais::attendre_que(
        [&] { return std::ranges::any_of(courants, coupe) || std::ranges::all_of(courants, fini); }, DELAI_FLOT + 60s);
    // The stopped reader runs again and reads the whole flood from its queue.
    kill(arrete.pid(), SIGCONT);
    EXPECT_TRUE(courants_finis);
    std::vector<Programme*> tous = courants;
    tous.push_back(&arrete);
    EXPECT_TRUE(essais::attendre_que([&] { return coupe(&arrete) || fini(&arrete); }, DELAI_FLOT + 60s));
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
    // What the stopped reader's frames carried: the flood in fewer frames
    // than its queue holds.
    if (const auto r = arrete.ligne("resultat")) {
        const std::uint64_t trames =
            extraire_nombre_json(*r, "derniere_seq").value_or(0) - extraire_nombre_json(*r, "seq_start").value_or(0);
        EXPECT_LT(trames, LIMITE_FILE_CLIENT) << *r;
        std::printf("flot de %zu octets en %llu trames, %llu octets par trame en moyenne\n", TAILLE_FLOT,
                    static_cast<unsigned long long>(trames),
                    static_cast<unsigned long long>(trames ? TAILLE_FLOT / trames : 0));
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
