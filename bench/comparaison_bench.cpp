// Our host beside the raw pty and a tmux pane, in one run, so that the
// ratios compare figures taken on the same machine under the same load.
//
//   build-*/bench/comparaison_bench [--mio N] [--tours N] [--sans-tmux] [--debit | --memoire]
//
// Throughput (pane 200 x 50, N MiB of base64 text, 64 by default; the best
// of --tours runs, 3 by default):
//   - raw pty: `script` copying the file to /dev/null;
//   - our host, full engine, 1 and 8 clients attached and draining: timed
//     from the command until the end marker has reached every client;
//   - a tmux pane with 1 and 8 attached clients (each a `script` process
//     writing to /dev/null): timed from the command until the pane's shell
//     signals the end through `tmux wait-for`.
// tmux 3.3a comes from Debian's package, which the set-up command
// (scripts/installer.sh) installs.
//
// Memory (pane 200 x 50, 10,000 history lines of 200 columns, 256-colour
// foreground and background changing every 10 characters): resident memory
// after the output minus before it, of our model alone (in a process of its
// own), of an idle host process, and of an idle tmux server holding the same
// history (history-limit 10000); bytes per history cell. Then our model with
// that content at 80 x 24, resized to 1000 x 1000 and back: resident memory
// after each step, against the small size's own cost.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/hote_banc.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace banc;
using Horloge = std::chrono::steady_clock;

constexpr int kColonnes = 200;
constexpr int kLignes = 50;
constexpr int kLignesHistorique = 10000;

double secondes_depuis(Horloge::time_point t0) { return std::chrono::duration<double>(Horloge::now() - t0).count(); }

// Starts a program with stdin from `entree` (or /dev/null) and stdout and
// stderr on /dev/null.
pid_t lancer(const std::vector<std::string>& args, int entree = -1) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int nul = ::open("/dev/null", O_RDWR);
        ::dup2(entree >= 0 ? entree : nul, 0);
        ::dup2(nul, 1);
        ::dup2(nul, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int attendre_processus(pid_t pid) {
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

int executer(const std::vector<std::string>& args) { return attendre_processus(lancer(args)); }

// The standard output of a command, whole.
std::string sortie_de(const std::string& commande) {
    std::string s;
    if (FILE* f = ::popen(commande.c_str(), "r")) {
        char b[4096];
        for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
        ::pclose(f);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Resident memory of a process, in bytes.
std::uint64_t memoire_residente(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind("VmRSS:", 0) == 0) return std::stoull(ligne.substr(6)) * 1024;
    return 0;
}

std::string fichier_base64(std::size_t taille_mio) {
    std::string chemin = "/tmp/qv-comparaison-" + std::to_string(taille_mio) + ".b64";
    std::ifstream existant(chemin, std::ios::ate);
    if (existant && static_cast<std::size_t>(existant.tellg()) >= (taille_mio << 20)) return chemin;
    // Base64 grows by 4/3: this many random bytes give the size asked for.
    executer(
        {"sh", "-c", "head -c " + std::to_string((taille_mio << 20) * 3 / 4) + " /dev/urandom | base64 > " + chemin});
    return chemin;
}

// 10,050 lines (the history plus one screen) of 200 characters in segments
// of 10, each with its own 256-colour foreground and background.
std::string texte_historique_colore(bool retour_chariot) {
    std::mt19937 alea(42);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve(static_cast<std::size_t>(kLignesHistorique + kLignes) * 520);
    for (int l = 0; l < kLignesHistorique + kLignes; ++l) {
        for (int seg = 0; seg < kColonnes / 10; ++seg) {
            s += "\033[38;5;" + std::to_string(alea() % 256) + ";48;5;" + std::to_string(alea() % 256) + "m";
            for (int i = 0; i < 10; ++i) s.push_back(alphabet[alea() % 64]);
        }
        s += "\033[0m";
        s += retour_chariot ? "\r\n" : "\n";
    }
    return s;
}

std::string fichier_historique() {
    std::string chemin = "/tmp/qv-comparaison-historique.txt";
    std::ofstream(chemin, std::ios::trunc) << texte_historique_colore(false);
    return chemin;
}

// ---- Throughput ---------------------------------------------------------------

double debit_brut(const std::string& fichier, int tours) {
    double meilleur = 1e9;
    for (int t = 0; t < tours; ++t) {
        auto t0 = Horloge::now();
        executer({"script", "-q", "-e", "-c",
                  "stty cols " + std::to_string(kColonnes) + " rows " + std::to_string(kLignes) + "; cat " + fichier,
                  "/dev/null"});
        meilleur = std::min(meilleur, secondes_depuis(t0));
    }
    return meilleur;
}

// Seconds, or a negative value when the output did not arrive whole.
double debit_hote(const std::string& fichier, int clients, int tours) {
    Hote hote("complet");
    auto ecrivain = connecter(hote.nom_canal);
    if (!ecrivain || !attacher(*ecrivain, 0, true)) {
        std::fprintf(stderr, "hote injoignable (%s)\n", hote.nom_canal.c_str());
        return -1;
    }
    std::vector<std::unique_ptr<Lecteur>> lecteurs;
    lecteurs.push_back(std::make_unique<Lecteur>(ecrivain));
    for (int i = 1; i < clients; ++i) {
        auto c = connecter(hote.nom_canal);
        if (!c || !attacher(*c, 0, false)) {
            std::fprintf(stderr, "attache refusee\n");
            return -1;
        }
        lecteurs.push_back(std::make_unique<Lecteur>(c));
    }
    (void)ecrire_trame(*ecrivain, EtiquetteTrame::RESIZE,
                       "{\"cols\":" + std::to_string(kColonnes) + ",\"rows\":" + std::to_string(kLignes) + "}");
    taper(*ecrivain, "stty -echo\r");
    std::this_thread::sleep_for(300ms);
    double meilleur = 1e9;
    for (int t = 1; t <= tours; ++t) {
        auto t0 = Horloge::now();
        // The marker is split in the command so that only the output holds it.
        taper(*ecrivain, "cat " + fichier + "; echo FIN-DU''-BANC\r");
        bool ok = attendre(
            [&] {
                for (auto& l : lecteurs)
                    if (l->vues() < static_cast<std::uint64_t>(t)) return false;
                return true;
            },
            300s);
        if (!ok) {
            std::string d;
            for (auto& l : lecteurs)
                d += " seq " + std::to_string(l->derniere_seq()) + " vues " + std::to_string(l->vues());
            std::fprintf(stderr, "sortie incomplete :%s\n", d.c_str());
            return -1;
        }
        meilleur = std::min(meilleur, secondes_depuis(t0));
    }
    return meilleur;
}

struct Tmux {
    static inline int compteur = 0;
    // A server of its own each time: a server being killed may still hold
    // the previous name for a moment.
    std::string socket = "qvbanc-" + std::to_string(::getpid()) + "-" + std::to_string(compteur++);
    std::string conf = "/tmp/" + socket + ".conf";
    std::vector<pid_t> clients;
    int tube[2] = {-1, -1};  // the clients' standard input, held open

    Tmux() {
        // tmux drops a tenth of its history each time it fills: a little room
        // above 10,000 lines keeps all of them, as our model does.
        std::ofstream(conf) << "set -g history-limit " << kLignesHistorique * 112 / 100 << "\n"
                            << "set -g status off\n"
                            << "set -g default-size " << kColonnes << "x" << kLignes << "\n"
                            << "set -g default-terminal tmux-256color\n";
        executer({"tmux", "-L", socket, "-f", conf, "new-session", "-d", "-s", "banc", "-x", std::to_string(kColonnes),
                  "-y", std::to_string(kLignes), "bash --norc --noprofile"});
        if (::pipe(tube) != 0) tube[0] = tube[1] = -1;
    }
    ~Tmux() {
        for (pid_t p : clients) ::kill(p, SIGKILL);
        for (pid_t p : clients) attendre_processus(p);
        executer({"tmux", "-L", socket, "kill-server"});
        if (tube[0] >= 0) ::close(tube[0]);
        if (tube[1] >= 0) ::close(tube[1]);
        ::unlink(conf.c_str());
    }
    std::vector<std::string> commande(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-L", socket});
        return args;
    }
    void attacher_clients(int n) {
        for (int i = 0; i < n; ++i)
            clients.push_back(lancer({"script", "-q", "-c",
                                      "stty cols " + std::to_string(kColonnes) + " rows " + std::to_string(kLignes) +
                                          "; TERM=xterm-256color exec tmux -L " + socket + " attach -t banc",
                                      "/dev/null"},
                                     tube[0]));
        // Every client attached before the clock starts.
        for (int essai = 0; essai < 100; ++essai) {
            if (nombre_clients() == n) break;
            std::this_thread::sleep_for(50ms);
        }
    }
    int nombre_clients() const {
        std::string n = sortie_de("tmux -L " + socket + " list-clients | wc -l");
        return n.empty() ? 0 : std::stoi(n);
    }
    void taper(const std::string& texte) const { executer(commande({"send-keys", "-t", "banc", texte, "Enter"})); }
    pid_t pid_serveur() const {
        std::string p = sortie_de("tmux -L " + socket + " display -p '#{pid}'");
        return p.empty() ? -1 : static_cast<pid_t>(std::stol(p));
    }
    std::string taille_volet() const {
        return sortie_de("tmux -L " + socket + " display -p '#{pane_width}x#{pane_height}'");
    }
};

double debit_tmux(const std::string& fichier, int clients, int tours) {
    Tmux tmux;
    tmux.attacher_clients(clients);
    if (tmux.nombre_clients() != clients ||
        tmux.taille_volet() != std::to_string(kColonnes) + "x" + std::to_string(kLignes)) {
        std::fprintf(stderr, "tmux : %d clients, volet %s\n", tmux.nombre_clients(), tmux.taille_volet().c_str());
        return -1;
    }
    tmux.taper("stty -echo");
    std::this_thread::sleep_for(300ms);
    double meilleur = 1e9;
    for (int t = 0; t < tours; ++t) {
        std::string canal = "fin" + std::to_string(t);
        auto t0 = Horloge::now();
        tmux.taper("cat " + fichier + "; tmux -L " + tmux.socket + " wait-for -S " + canal);
        executer(tmux.commande({"wait-for", canal}));
        meilleur = std::min(meilleur, secondes_depuis(t0));
    }
    return meilleur;
}

// ---- Memory ---------------------------------------------------------------------

// Runs `mesure` in a child process of its own, so that nothing the benchmark
// allocated before counts; the child hands back a few numbers.
std::vector<double> dans_un_processus(const std::function<std::vector<double>()>& mesure) {
    int p[2];
    if (::pipe(p) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        std::vector<double> v = mesure();
        (void)!::write(p[1], v.data(), v.size() * sizeof(double));
        ::_exit(0);
    }
    ::close(p[1]);
    std::vector<double> v;
    double x;
    while (::read(p[0], &x, sizeof x) == static_cast<ssize_t>(sizeof x)) v.push_back(x);
    ::close(p[0]);
    attendre_processus(pid);
    return v;
}

void alimenter_par_blocs(Moteur& m, std::string_view texte) {
    for (std::size_t i = 0; i < texte.size(); i += 4096) alimenter_moteur(m, texte.substr(i, 4096));
}

// Model alone: {before, after} in bytes.
std::vector<double> memoire_modele() {
    return dans_un_processus([] {
        std::string texte = texte_historique_colore(true);
        ::malloc_trim(0);
        double avant = static_cast<double>(memoire_residente(::getpid()));
        Moteur m = creer_moteur(GenreMoteur::Complet,
                                Taille{static_cast<uint16_t>(kColonnes), static_cast<uint16_t>(kLignes)});
        alimenter_par_blocs(m, texte);
        double apres = static_cast<double>(memoire_residente(::getpid()));
        return std::vector<double>{avant, apres, static_cast<double>(lignes_historique(m))};
    });
}

// 80 x 24 with the content, 1000 x 1000, 80 x 24 again: bytes above the
// empty process after each step.
std::vector<double> memoire_redimensionnement() {
    return dans_un_processus([] {
        std::string texte = texte_historique_colore(true);
        ::malloc_trim(0);
        double base = static_cast<double>(memoire_residente(::getpid()));
        Moteur m = creer_moteur(GenreMoteur::Complet, Taille{80, 24});
        alimenter_par_blocs(m, texte);
        double petit = static_cast<double>(memoire_residente(::getpid())) - base;
        redimensionner_moteur(m, Taille{1000, 1000});
        double grand = static_cast<double>(memoire_residente(::getpid())) - base;
        redimensionner_moteur(m, Taille{80, 24});
        double retour = static_cast<double>(memoire_residente(::getpid())) - base;
        return std::vector<double>{petit, grand, retour};
    });
}

// An idle host: {before, after} in bytes.
std::vector<double> memoire_hote(const std::string& fichier) {
    Hote hote("complet");
    auto ecrivain = connecter(hote.nom_canal);
    if (!ecrivain || !attacher(*ecrivain, 0, true)) return {};
    Lecteur lecteur(ecrivain);
    (void)ecrire_trame(*ecrivain, EtiquetteTrame::RESIZE,
                       "{\"cols\":" + std::to_string(kColonnes) + ",\"rows\":" + std::to_string(kLignes) + "}");
    taper(*ecrivain, "stty -echo\r");
    std::this_thread::sleep_for(500ms);
    double avant = static_cast<double>(memoire_residente(hote.pid));
    taper(*ecrivain, "cat " + fichier + "; echo FIN-DU''-BANC\r");
    if (!attendre([&] { return lecteur.vues() >= 1; }, 120s)) return {};
    std::this_thread::sleep_for(1s);
    return {avant, static_cast<double>(memoire_residente(hote.pid))};
}

// The same through a host process: content at 80 x 24, then 1000 x 1000,
// then 80 x 24 again; bytes above the host before the content.
std::vector<double> memoire_redimensionnement_hote(const std::string& fichier) {
    Hote hote("complet");
    auto ecrivain = connecter(hote.nom_canal);
    if (!ecrivain || !attacher(*ecrivain, 0, true)) return {};
    Lecteur lecteur(ecrivain);
    auto taille = [&](int colonnes, int lignes) {
        (void)ecrire_trame(*ecrivain, EtiquetteTrame::RESIZE,
                           "{\"cols\":" + std::to_string(colonnes) + ",\"rows\":" + std::to_string(lignes) + "}");
        std::this_thread::sleep_for(1s);
        return static_cast<double>(memoire_residente(hote.pid));
    };
    taper(*ecrivain, "stty -echo\r");
    double base = taille(80, 24);
    taper(*ecrivain, "cat " + fichier + "; echo FIN-DU''-BANC\r");
    if (!attendre([&] { return lecteur.vues() >= 1; }, 120s)) return {};
    std::this_thread::sleep_for(1s);
    double petit = static_cast<double>(memoire_residente(hote.pid)) - base;
    double grand = taille(1000, 1000) - base;
    double retour = taille(80, 24) - base;
    return {petit, grand, retour};
}

std::vector<double> memoire_tmux(const std::string& fichier) {
    Tmux tmux;
    tmux.taper("stty -echo");
    std::this_thread::sleep_for(500ms);
    pid_t serveur = tmux.pid_serveur();
    if (serveur <= 0) return {};
    double avant = static_cast<double>(memoire_residente(serveur));
    tmux.taper("cat " + fichier + "; tmux -L " + tmux.socket + " wait-for -S plein");
    executer(tmux.commande({"wait-for", "plein"}));
    std::this_thread::sleep_for(1s);
    std::string lignes = sortie_de("tmux -L " + tmux.socket + " display -p '#{history_size}'");
    return {avant, static_cast<double>(memoire_residente(serveur)), std::stod(lignes.empty() ? "0" : lignes)};
}

void afficher_debit(const char* nom, double s, std::size_t octets) {
    if (s < 0) {
        std::printf("%-28s  echec\n", nom);
        return;
    }
    std::printf("%-28s  %8.3f s  %8.1f MB/s\n", nom, s, static_cast<double>(octets) / s / 1e6);
}

double rapport(double reference, double mesure) { return (reference > 0 && mesure > 0) ? reference / mesure : 0; }

}  // namespace

}  // namespace qv

int main(int argc, char** argv) {
    using namespace qv;
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::size_t taille = 64;
    int tours = 3;
    bool tmux = true, debit = true, memoire = true, hote_seul = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--mio" && i + 1 < argc)
            taille = std::stoul(argv[++i]);
        else if (a == "--tours" && i + 1 < argc)
            tours = std::stoi(argv[++i]);
        else if (a == "--sans-tmux")
            tmux = false;
        else if (a == "--debit")
            memoire = false;
        else if (a == "--memoire")
            debit = false;
        else if (a == "--hote-seul")
            hote_seul = true;
        else {
            std::fprintf(stderr, "usage : %s [--mio N] [--tours N] [--sans-tmux] [--debit | --memoire | --hote-seul]\n",
                         argv[0]);
            return 2;
        }
    }
    if (tmux && executer({"tmux", "-V"}) != 0) {
        std::fprintf(stderr, "tmux absent : lancer scripts/installer.sh, ou --sans-tmux\n");
        return 2;
    }

    if (debit) {
        std::string fichier = fichier_base64(taille);
        std::size_t octets = 0;
        {
            std::ifstream f(fichier, std::ios::ate);
            octets = static_cast<std::size_t>(f.tellg());
        }
        std::printf("debit : %zu octets de base64, volet %dx%d, meilleur de %d\n", octets, kColonnes, kLignes, tours);
        if (hote_seul) {
            afficher_debit("hote complet, 1 client", debit_hote(fichier, 1, tours), octets);
            return 0;
        }
        double brut = debit_brut(fichier, tours);
        afficher_debit("pty brut (script)", brut, octets);
        double hote[2] = {debit_hote(fichier, 1, tours), debit_hote(fichier, 8, tours)};
        afficher_debit("hote complet, 1 client", hote[0], octets);
        afficher_debit("hote complet, 8 clients", hote[1], octets);
        double tm[2] = {-1, -1};
        if (tmux) {
            tm[0] = debit_tmux(fichier, 1, tours);
            tm[1] = debit_tmux(fichier, 8, tours);
            afficher_debit("tmux, 1 client", tm[0], octets);
            afficher_debit("tmux, 8 clients", tm[1], octets);
        }
        const char* noms[2] = {"1 client", "8 clients"};
        for (int k = 0; k < 2; ++k) {
            std::printf("rapport hote/brut, %-9s  %.2fx", noms[k], rapport(brut, hote[k]));
            if (tmux) std::printf("   hote/tmux  %.2fx", rapport(tm[k], hote[k]));
            std::printf("\n");
        }
    }

    if (memoire) {
        const double cellules = static_cast<double>(kLignesHistorique) * kColonnes;
        std::printf("memoire : %d lignes d'historique de %d colonnes, couleurs 256 changeant tous les 10 caracteres\n",
                    kLignesHistorique, kColonnes);
        auto m = memoire_modele();
        double d_modele = m.size() >= 2 ? m[1] - m[0] : 0;
        std::printf("%-28s  %8.2f MiB  %6.2f octets/cellule  (%.0f lignes d'historique)\n", "modele seul (processus)",
                    d_modele / (1 << 20), d_modele / cellules, m.size() >= 3 ? m[2] : 0);
        std::string fichier = fichier_historique();
        auto h = memoire_hote(fichier);
        double d_hote = h.size() >= 2 ? h[1] - h[0] : 0;
        std::printf("%-28s  %8.2f MiB  %6.2f octets/cellule  (sortie retenue comprise)\n", "hote inactif",
                    d_hote / (1 << 20), d_hote / cellules);
        double d_tmux = 0;
        if (tmux) {
            auto t = memoire_tmux(fichier);
            d_tmux = t.size() >= 2 ? t[1] - t[0] : 0;
            std::printf("%-28s  %8.2f MiB  %6.2f octets/cellule  (%.0f lignes d'historique)\n", "serveur tmux",
                        d_tmux / (1 << 20), d_tmux / cellules, t.size() >= 3 ? t[2] : 0);
            std::printf("rapport modele/tmux  %.2fx   hote/tmux  %.2fx\n", d_tmux > 0 ? d_modele / d_tmux : 0,
                        d_tmux > 0 ? d_hote / d_tmux : 0);
        }
        auto r = memoire_redimensionnement();
        if (r.size() == 3)
            std::printf(
                "redimensionnement (modele) : 80x24 %.2f MiB, 1000x1000 %.2f MiB, retour a 80x24 %.2f MiB "
                "(%.2fx le petit)\n",
                r[0] / (1 << 20), r[1] / (1 << 20), r[2] / (1 << 20), r[0] > 0 ? r[2] / r[0] : 0);
        auto rh = memoire_redimensionnement_hote(fichier);
        if (rh.size() == 3)
            std::printf(
                "redimensionnement (hote) : 80x24 %.2f MiB, 1000x1000 %.2f MiB, retour a 80x24 %.2f MiB "
                "(%.2fx le petit)\n",
                rh[0] / (1 << 20), rh[1] / (1 << 20), rh[2] / (1 << 20), rh[0] > 0 ? rh[2] / rh[0] : 0);
        ::unlink(fichier.c_str());
    }
    return 0;
}
