// The administrator's terminal connection against a real host (any user):
//
//   build-*/bench/admin_connexion_bench [MiB]
//
// 1. Output: <MiB> (default 50) of plain and SGR-coloured lines printed by
//    the shell, read once by the test client (quor-session-poc client) and
//    once by one ConnexionHote; rates compared, lock hold per output frame.
// 2. Late attach to 10,000 history lines of 80 characters on a 200-column
//    screen: time to the rebuilt model, lock hold of the apply.
// 3. The mark scanner's cost on top of feeding output without marks.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/terminal/connexion_hote.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "bench/sonde_copie.h"
#include "session/canal/trame.h"
#include "session/modele/verifications.h"

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

namespace {

// Forks and execs `args[0]` as a path, since execv does no PATH search, with standard output
// truncated into `sortie` and standard error inherited. Exit 127 means the exec failed.
pid_t lancer(std::vector<std::string> args, const char* sortie = "/dev/null") {
    pid_t pid = fork();
    if (pid == 0) {
        FILE* f = std::freopen(sortie, "w", stdout);
        (void)f;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int attendre(pid_t pid) {
    int statut = 0;
    waitpid(pid, &statut, 0);
    // Any death by a signal gives 128, with no signal number added.
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128;
}

// Takes the screen text under the connection's lock; it is empty until a model exists.
std::string ecran(qv::ConnexionHote& c) {
    auto g = etat_verrouille(c);
    return g->modele ? qv::texte_ecran(*g->modele) : std::string();
}

bool attendre_ecran(qv::ConnexionHote& c, const std::string& motif, std::chrono::seconds delai) {
    const auto limite = Horloge::now() + delai;
    while (Horloge::now() < limite) {
        if (ecran(c).find(motif) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Waits until the lease makes this connection the writer and a model exists. Without both nothing
// could be typed, so after 15 s the bench exits with 1.
void attendre_clavier(qv::ConnexionHote& c) {
    const auto limite = Horloge::now() + 15s;
    while (Horloge::now() < limite) {
        {
            auto g = etat_verrouille(c);
            if (g->bail.ecrivain() && g->modele) return;
        }
        std::this_thread::sleep_for(5ms);
    }
    std::fprintf(stderr, "pas de clavier\n");
    std::exit(1);
}

double secondes(Horloge::duration d) { return std::chrono::duration<double>(d).count(); }

int64_t centile(std::vector<int64_t> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank on a sorted copy: the index is floor(q × n), capped at n − 1. For n = 200, q =
    // 0.99 gives index 198, and q = 1.0 gives 199, the maximum.
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // stoul throws on an argument that is not a number.
    const size_t mio = argc > 1 ? std::stoul(argv[1]) : 50;
    const std::string programme = QV_PROGRAMME;
    const std::string session = "banc-admin-" + std::to_string(getpid());

    // The output to print: plain and coloured 80-column lines in turn.
    char modele_fichier[] = "/tmp/qv-banc-admin-XXXXXX";
    // mkstemp only reserves a unique name; the ofstream below reopens the file and fills it.
    int fd = mkstemp(modele_fichier);
    close(fd);
    const std::string fichier = modele_fichier;
    {
        std::ofstream f(fichier, std::ios::binary);
        const size_t total = mio * 1024 * 1024;
        size_t ecrit = 0;
        // Stops at the first line that reaches the total, so the file can exceed it by less than
        // one line. For i = 1 the line is "\x1b[31;1m", 38 'b', then background (1+3)%8 = 4 as
        // "\x1b[0;44m" and 38 'z'.
        for (uint64_t i = 0; ecrit < total; ++i) {
            std::string ligne;
            if (i % 2) {
                ligne = "\x1b[3" + std::to_string(i % 8) + ";1m" + std::string(38, 'a' + static_cast<char>(i % 26)) +
                        "\x1b[0;4" + std::to_string((i + 3) % 8) + "m" + std::string(38, 'z') + "\x1b[0m\n";
            } else {
                // 79 letters plus the newline make an 80-byte line.
                ligne = std::string(79, 'a' + static_cast<char>(i % 26)) + "\n";
            }
            f << ligne;
            ecrit += ligne.size();
        }
    }

    pid_t hote = lancer(
        {programme, "hote", "--session", session, "--commande", "bash --norc --noprofile -i", "--modele", "complet"});
    // A fixed pause, not a readiness check: the host gets time to set up its session before
    // anything connects.
    std::this_thread::sleep_for(300ms);
    // The echoed command line shows "FIN-$((40+2))", so "FIN-42" can appear only once bash has
    // printed all of the file.
    const std::string commande = "cat " + fichier + "; echo FIN-$((40+2))\r";

    // One ConnexionHote holds the keyboard for both runs, so that the test
    // client's run and its own see the same command typed the same way.
    auto c = qv::demarrer_connexion_hote(session, "banc", "powershell", "", nullptr);
    attendre_clavier(*c);
    std::this_thread::sleep_for(200ms);

    // 1a. The test client's rate, as an observer.
    const char* sortie_client = "/tmp/qv-banc-admin-client.txt";
    pid_t client = lancer(
        {programme, "client", "--session", session, "--observateur", "--attendre", "FIN-42", "--delai-ms", "60000"},
        sortie_client);
    // The file is polled for up to 1000 × 5 ms until the client reports it is attached, so the
    // timing starts with an attached observer.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream f(sortie_client);
        std::string t((std::istreambuf_iterator<char>(f)), {});
        if (t.find("attach_ok") != std::string::npos) break;
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);
    auto t0 = Horloge::now();
    qv::envoyer_saisie(*c, commande);
    int code = attendre(client);
    const double duree_client = secondes(Horloge::now() - t0);
    // Code 4: the pattern never came (the host cuts a client that falls
    // 1,024 frames behind).
    if (code != 0) std::printf("client d'essai : code %d (motif non vu)\n", code);
    // The wait ends only once the ConnexionHote has also reached the end, so run 1b starts from a
    // quiet screen; "\n" requires the marker at the start of a line.
    attendre_ecran(*c, "\nFIN-42", 60s);
    std::this_thread::sleep_for(200ms);

    // 1b. The same output into the ConnexionHote.
    // The window's waits for a copy while the output arrives.
    std::vector<int64_t> tenues;
    bool vu = false;
    double duree_connexion = 0;
    {
        // The probe covers run 1b only. `arreter` gives durations in nanoseconds, as the /1000 for
        // µs below shows.
        SondeCopie sonde(c);
        sonde.commencer();
        t0 = Horloge::now();
        // A different marker, 45, keeps the previous run's FIN-42 on the screen from satisfying
        // this wait.
        qv::envoyer_saisie(*c, "cat " + fichier + "; echo FIN-$((40+5))\r");
        vu = attendre_ecran(*c, "\nFIN-45", 180s);
        duree_connexion = secondes(Horloge::now() - t0);
        tenues = sonde.arreter();
    }
    qv::StatutConnexion statut;
    std::optional<std::string> avis;
    {
        auto g = etat_verrouille(*c);
        statut = g->statut;
        avis = g->avis;
    }
    // Rates are bytes / seconds / 1048576; `rapport` is the client's time over the connection's,
    // so a value above 1 means the connection was faster.
    const double octets = static_cast<double>(mio) * 1024 * 1024;
    std::printf("sortie %zu Mio : client d'essai %.1f Mio/s, ConnexionHote %.1f Mio/s, rapport %.2f%s\n", mio,
                octets / duree_client / 1048576, octets / duree_connexion / 1048576, duree_client / duree_connexion,
                vu ? "" : " (FIN non vue)");
    std::printf(
        "  statut %s, avis %s, copies demandees %zu, attente d'une copie p50 %.1f us, p99 %.1f us, max %.1f us\n",
        statut.genre == qv::StatutConnexion::Attache ? "Attache" : "autre", avis.value_or("aucun").c_str(),
        tenues.size(), centile(tenues, 0.5) / 1000.0, centile(tenues, 0.99) / 1000.0, centile(tenues, 1.0) / 1000.0);

    // 2. Late attach to 10,000 lines of 80 characters on 200 columns.
    qv::signaler_taille(*c, 200, 50);
    std::this_thread::sleep_for(200ms);
    // printf '%080d' pads each number to 80 digits, so each of the 10,000 lines is 80 characters;
    // clear empties the screen first.
    qv::envoyer_saisie(*c, "clear; for i in $(seq 1 10000); do printf '%080d\\n' $i; done; echo FIN-$((40+3))\r");
    if (!attendre_ecran(*c, "\nFIN-43", 120s)) std::fprintf(stderr, "historique non produit\n");
    std::this_thread::sleep_for(300ms);
    t0 = Horloge::now();
    // A second connection attaching now must rebuild its model from the host. The loop polls every
    // 200 µs, records when the status turns Attache and stops once a model exists, or after 30 s.
    auto tard = qv::demarrer_connexion_hote(session, "tard", "powershell", "", nullptr);
    auto sonde_tard = std::make_unique<SondeCopie>(tard);
    sonde_tard->commencer();
    std::optional<Horloge::time_point> attache;
    size_t lignes = 0;
    for (;;) {
        {
            auto g = etat_verrouille(*tard);
            if (!attache && g->statut.genre == qv::StatutConnexion::Attache) attache = Horloge::now();
            if (g->modele) {
                lignes = qv::texte_historique(*g->modele).lignes.size();
                break;
            }
        }
        if (Horloge::now() - t0 > 30s) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto fin = Horloge::now();
    // The probe is reset before the connections detach.
    const int64_t tenue_max_ns = centile(sonde_tard->arreter(), 1.0);
    sonde_tard.reset();
    std::printf(
        "rattachement tardif : modele reconstruit %.1f ms apres l'attache (%.1f ms depuis le depart), "
        "%zu lignes d'historique, attente max d'une copie %.1f ms\n",
        attache ? secondes(fin - *attache) * 1000 : -1.0, secondes(fin - t0) * 1000, lignes, tenue_max_ns / 1e6);
    qv::detacher_connexion(*tard);
    qv::detacher_connexion(*c);

    // 3. The mark scanner on output without marks.
    std::string sortie;
    {
        std::ifstream f(fichier, std::ios::binary);
        sortie.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Output is fed in 4096-byte pieces into a fresh 50 × 200 model on each run, once through the
    // mark scanner and once straight into the model.
    const size_t morceau = 4096;
    auto alimenter = [&](bool marques) {
        qv::EtatConnexion e;
        e.modele = qv::creer_modele_terminal(50, 200);
        const auto debut = Horloge::now();
        for (size_t p = 0; p < sortie.size(); p += morceau) {
            std::string_view o = std::string_view(sortie).substr(p, morceau);
            if (marques)
                qv::suivre_marques_shell(e, o, "jeton");
            else
                qv::alimenter_modele(*e.modele, o);
        }
        return secondes(Horloge::now() - debut);
    };
    // The best of three runs of each is kept. The overhead is avec/sans − 1, so 1.10 s against
    // 1.00 s prints 10 %.
    double sans = 1e9, avec = 1e9;
    for (int tour = 0; tour < 3; ++tour) {
        sans = std::min(sans, alimenter(false));
        avec = std::min(avec, alimenter(true));
    }
    std::printf("marques : alimentation seule %.3f s, avec le lecteur de marques %.3f s, surcout %.1f %%\n", sans, avec,
                (avec / sans - 1) * 100);

    // The host is killed and reaped, then both temporary files are removed.
    kill(hote, SIGKILL);
    attendre(hote);
    unlink(fichier.c_str());
    unlink(sortie_client);
    return 0;
}
