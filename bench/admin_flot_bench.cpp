// A flood into the administrator window (any user):
//
//   build-*/bench/admin_flot_bench [MiB]
//
// Four real sessions of a manager of the bench's own (temporary folder,
// control socket instance of its own, the full model) come back through
// the window's start-up list and layout file as one tab of four panes of
// 100 × 25 cells. The window's core and painter run under a GLib main loop
// with a bench platform in place of the GTK adapter: it paints the whole
// window into an image surface at 96 dpi, at most every 16 ms, coalescing
// repaint requests as GTK's frame clock does. Typed through the window,
// the active pane's bash prints <MiB> (default 50) of plain and
// SGR-coloured lines while the test client, attached as an observer, reads
// the same output. Each check is printed with its target; the exit status
// is 1 when one is missed (QV_BANC_GARDER=1 then keeps the run's folder:
// journals, the clients' lines).
#include <cairo.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/fenetre/espace.h"
#include "admin/fenetre/fenetre.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/moyens_peinture.h"
#include "admin/fenetre/peintre.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "bench/plateforme_banc.h"
#include "bench/sonde_copie.h"
#include "session/canal/trame.h"
#include "session/client_gestionnaire/requete_gestionnaire.h"
#include "session/client_gestionnaire/requetes_gestionnaire.h"
#include "session/modele/verifications.h"

// Every entry is copied by `lancer` into each child's environment, ahead of that child's extra
// variables.
extern char** environ;

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

namespace {

using namespace qv;

// GTK's frame clock: one frame every 1/60 s at most.
constexpr auto INTERVALLE_IMAGE = std::chrono::microseconds(16667);
// The period that the probe's lateness is measured against.
constexpr guint PERIODE_SONDE_MS = 10;
// What bash prints last: the typed line shows "FIN-$((40+2))", never this.
constexpr const char* MARQUE = "FIN-42";

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }
double secondes(Horloge::duration d) { return std::chrono::duration<double>(d).count(); }

// Nearest rank on a sorted copy: index floor(q × n), capped at n − 1; q = 1.0 gives the maximum
// and an empty list gives 0.
int64_t centile(std::vector<int64_t> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// The 1, 5 and 15 minute load averages, printed at the start and the end so a run can be judged
// against the machine's load.
std::string charge_moyenne() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// What the measured flood leaves: everything touched on the loop's thread
// but the readers' lock holds.
struct Mesures {
    // Set once the command has been typed; cleared by the first paint that found the marker, or by
    // main after pumping. The probe and the paints record only while it is set.
    std::atomic<bool> actives{false};
    Horloge::time_point debut;
    // The end of the paint that showed the marker; unset when none did.
    std::optional<Horloge::time_point> fin;
    // How late each probe tick came beyond 10 ms, never below 0.
    std::vector<int64_t> retards_sonde_ns;
    std::vector<int64_t> durees_peinture_ns;
    std::vector<Horloge::time_point> debuts_peinture;
    // The painter's copy durations for each pane, keyed by connection address.
    std::map<const ConnexionHote*, std::vector<int64_t>> tenues_peintre_ns;
    // Cleared by the first status other than Attache that a measured paint sees, and by the final
    // check.
    bool toujours_attache = true;
    std::optional<Horloge::time_point> perte;
    std::string statut_perte;
    bool avis_trou = false;
};
// Global because the GLib callbacks are captureless function pointers.
Mesures mesures;

class PlateformeBanc;
// Set once in main, before the window exists, so that the wake-up callback, which gets only the
// wake-up kind as its data, can reach the platform.
PlateformeBanc* banc = nullptr;

// The GTK adapter's mapping onto GLib, with an image surface for the window.
class PlateformeBanc : public PlateformeMuette {
public:
    std::unique_ptr<MoyensPeinture> moyens = creer_moyens_peinture(96);
    cairo_surface_t* tampon = nullptr;
    // A paint is owed; `image` does nothing when it has been cleared.
    bool invalide = true;
    // The id of the pending paint timeout, or 0. While it is set, further repaint requests only
    // mark the window invalid, so many requests give one paint.
    guint source_image = 0;
    guint minuterie = 0;
    Horloge::time_point derniere_image{};
    GMainLoop* boucle = nullptr;

    IssueMessage envoyer(const MessageFenetre& m) { return procedure_fenetre(*this, m); }

    void redessiner() override {
        invalide = true;
        if (source_image) return;
        // The delay runs to 16.667 ms after the last paint's start, rounded up. With the last
        // paint 5 ms ago the delay is ceil(11.667) = 12 ms; past 16.667 ms it is 0.
        const auto prochaine = derniere_image + INTERVALLE_IMAGE;
        const auto maintenant = Horloge::now();
        const guint delai =
            prochaine > maintenant
                ? static_cast<guint>(std::chrono::ceil<std::chrono::milliseconds>(prochaine - maintenant).count())
                : 0;
        // GDK's redraw priority: after input and timers, before idles.
        source_image = g_timeout_add_full(G_PRIORITY_HIGH_IDLE + 20, delai, &PlateformeBanc::image, this, nullptr);
    }
    void armer_minuterie(uint32_t ms) override {
        arreter_minuterie();
        // A one-shot timer that replaces any earlier one. The callback clears the id before
        // sending, so the window's handler can arm a new timer.
        minuterie = g_timeout_add(
            ms,
            +[](gpointer d) -> gboolean {
                auto* p = static_cast<PlateformeBanc*>(d);
                p->minuterie = 0;
                p->envoyer(msg::Minuterie{1});
                return G_SOURCE_REMOVE;
            },
            this);
    }
    void arreter_minuterie() override {
        if (minuterie) g_source_remove(minuterie);
        minuterie = 0;
    }
    void detruire_fenetre() override {
        // Closing the window quits the main loop.
        if (boucle) g_main_loop_quit(boucle);
    }
    void poster_reveil(GenreReveil genre) override {
        // The kind travels as the callback's data pointer, 1 for the manager and 0 for the
        // terminals, since the callback cannot capture.
        g_idle_add(
            +[](gpointer d) -> gboolean {
                if (banc) {
                    if (GPOINTER_TO_INT(d) == 1)
                        banc->envoyer(msg::ReveilGestionnaire{});
                    else
                        banc->envoyer(msg::ReveilTerminaux{});
                }
                return G_SOURCE_REMOVE;
            },
            GINT_TO_POINTER(genre == GenreReveil::Gestionnaire ? 1 : 0));
    }

private:
    static gboolean image(gpointer d) {
        auto* p = static_cast<PlateformeBanc*>(d);
        // The id is cleared first, so a repaint requested while painting schedules the next frame
        // instead of being lost.
        p->source_image = 0;
        if (!p->invalide) return G_SOURCE_REMOVE;
        // Once the window state has been removed there is nothing to paint.
        auto e = emprunter_etat_fenetre();
        if (!e) return G_SOURCE_REMOVE;
        EtatFenetre& etat = **e;
        // The surface is remade whenever the client size changes, and is at least 1 × 1 px.
        if (!p->tampon || cairo_image_surface_get_width(p->tampon) != etat.largeur_client ||
            cairo_image_surface_get_height(p->tampon) != etat.hauteur_client) {
            if (p->tampon) cairo_surface_destroy(p->tampon);
            p->tampon = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(etat.largeur_client, 1),
                                                   std::max(etat.hauteur_client, 1));
        }
        // The end is seen by the first paint after the model holds it.
        const bool marque_avant = mesures.actives && marque_a_l_ecran(etat);
        const auto debut = Horloge::now();
        // The 16.667 ms spacing counts from the start of each paint.
        p->derniere_image = debut;
        cairo_t* c = cairo_create(p->tampon);
        peindre_fenetre(etat, *p->moyens, c);
        cairo_destroy(c);
        cairo_surface_flush(p->tampon);
        p->invalide = false;
        const auto fin = Horloge::now();
        if (mesures.actives) {
            mesures.durees_peinture_ns.push_back((fin - debut).count());
            mesures.debuts_peinture.push_back(debut);
            mesurer_copies(etat, *p->moyens);
            verifier_terminaux(etat);
            if (marque_avant) {
                mesures.fin = fin;
                mesures.actives = false;
            }
        }
        return G_SOURCE_REMOVE;
    }

    static bool marque_a_l_ecran(EtatFenetre& e) {
        TerminalAdmin t = terminal_actif(e);
        if (!t) return false;
        auto v = etat_verrouille(*t);
        return v->modele && texte_ecran(*v->modele).find(MARQUE) != std::string::npos;
    }

    // The painter holds a pane's lock exactly while it makes the pane's
    // copy: the same copy, timed here after each paint, is that hold.
    static void mesurer_copies(EtatFenetre& e, MoyensPeinture& m) {
        // With no active tab there is nothing to time.
        if (e.onglet_actif >= e.onglets.size()) return;
        std::optional<std::chrono::nanoseconds> reste;
        for (const auto& t : e.onglets[e.onglet_actif].terminaux) {
            const auto debut = Horloge::now();
            (void)copier_panneau(*t, debut, reste, m.vue);
            mesures.tenues_peintre_ns[t.get()].push_back((Horloge::now() - debut).count());
        }
    }

    // Only the first loss is recorded, with its time and its status as a number followed by its
    // text.
    static void verifier_terminaux(EtatFenetre& e) {
        if (e.onglet_actif >= e.onglets.size()) return;
        for (const auto& t : e.onglets[e.onglet_actif].terminaux) {
            auto v = etat_verrouille(*t);
            if (v->statut.genre != StatutConnexion::Attache && mesures.toujours_attache) {
                mesures.toujours_attache = false;
                mesures.perte = Horloge::now();
                mesures.statut_perte = std::to_string(v->statut.genre) + " " + v->statut.texte;
            }
            if (v->avis == AVIS_TROU) mesures.avis_trou = true;
        }
    }
};

// The loop turns until the condition holds or the time is up.
template <class F>
bool pomper(F condition, std::chrono::milliseconds delai) {
    // One blocking iteration of the default context runs per check, so the deadline is tested
    // between iterations. The 10 ms probe timer, added before any pumping, keeps an iteration from
    // blocking long.
    const auto limite = Horloge::now() + delai;
    while (!condition()) {
        if (Horloge::now() > limite) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

void pomper_pendant(std::chrono::milliseconds duree) {
    const auto limite = Horloge::now() + duree;
    // The limit of duree + 1 s only bounds a condition that turns true at duree.
    pomper([&] { return Horloge::now() > limite; }, duree + 1s);
}

// A child of the bench (fork then exec: the readers' threads already run),
// its standard output and error in a file.
pid_t lancer(const std::vector<std::string>& args, const std::vector<std::string>& env_en_plus,
             const std::string& sortie) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_en_plus.begin(), env_en_plus.end());
    std::vector<std::string> a = args;
    std::vector<char*> argv, envp;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (auto& x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Both opens are close-on-exec, so only the dup2 copies on 0, 1 and 2 survive the exec.
        // Output and errors share one file; if it cannot be opened, the child keeps the bench's
        // outputs.
        int fd = open(sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int nul = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (nul >= 0) dup2(nul, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::optional<int> fini(pid_t pid) {
    int statut = 0;
    // Does not block: nothing while the child runs, and its code once it has been reaped.
    if (waitpid(pid, &statut, WNOHANG) != pid) return std::nullopt;
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

int attendre_fin(pid_t pid) {
    int statut = 0;
    // waitpid is retried when a signal interrupts it. A killed child gives 128 plus the signal.
    while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

std::string lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// A member of a parsed line when it has the type asked for.
std::string texte_de(const nlohmann::json& j, const char* cle) {
    // A value that is not an object, a missing key or the wrong type gives "" or 0, so callers
    // treat 0 as absent.
    auto it = j.is_object() ? j.find(cle) : j.end();
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
uint64_t nombre_de(const nlohmann::json& j, const char* cle) {
    auto it = j.is_object() ? j.find(cle) : j.end();
    return it != j.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// The client's line of that event, the last one, parsed.
std::optional<nlohmann::json> ligne_evenement(const std::string& sortie, const std::string& evenement) {
    std::optional<nlohmann::json> trouve;
    for (size_t p = 0; p < sortie.size();) {
        // The last line may lack a newline; npos is capped at the size, so it is still read.
        const size_t fin = std::min(sortie.find('\n', p), sortie.size());
        // Parsing without exceptions yields a discarded value for a line that is not JSON;
        // `texte_de` gives "" for it, so the line is skipped. A later match replaces an earlier
        // one.
        auto ligne = nlohmann::json::parse(sortie.substr(p, fin - p), nullptr, false);
        if (texte_de(ligne, "evenement") == evenement) trouve = std::move(ligne);
        p = fin + 1;
    }
    return trouve;
}

// Plain and coloured lines of 80 columns in turn, with a colour or weight
// change every ~20 cells on the coloured ones.
void ecrire_sortie(const std::string& chemin, size_t mio) {
    std::ofstream f(chemin, std::ios::binary);
    // mio × 2^20 bytes, which the last line may exceed.
    const size_t total = mio << 20;
    static const char* mots[] = {"lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing", "elit"};
    size_t ecrit = 0;
    for (uint64_t i = 0; ecrit < total; ++i) {
        std::string ligne;
        if (i % 2) {
            for (int k = 0; k < 4; ++k) {
                // Four segments of a colour from 31 to 37, bold when k is odd, then 19 letters and
                // a space, 80 cells in all. For i = 1, k = 1 the segment is "\x1b[33;1m" and 19
                // 'c'.
                ligne += "\x1b[" + std::to_string(31 + (i + k) % 7) + (k % 2 ? ";1m" : "m");
                ligne += std::string(19, static_cast<char>('a' + (i + k) % 26)) + " ";
            }
            ligne += "\x1b[0m\n";
        } else {
            while (ligne.size() < 72) ligne += std::string(mots[(i + ligne.size()) % 8]) + " ";
            ligne += std::to_string(i) + "\n";
        }
        f << ligne;
        ecrit += ligne.size();
    }
}

// One printed line of results and whether its target was met.
struct Cible {
    std::string texte;
    bool atteinte;
};

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const size_t mio = argc > 1 ? std::stoul(argv[1]) : 50;
    const std::string programme = QV_PROGRAMME;
    std::printf("charge au depart : %s\n", charge_moyenne().c_str());

    // This folder holds the output file, the manager's data and every journal; `terminer` removes
    // it.
    char modele_dossier[] = "/tmp/qv-banc-flot-XXXXXX";
    if (!mkdtemp(modele_dossier)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dossier = modele_dossier;
    const std::string fichier = dossier + "/sortie.txt";
    ecrire_sortie(fichier, mio);
    mkdir((dossier + "/donnees").c_str(), 0700);

    // A manager of our own; its shells get the temporary folder as home,
    // so that no user's start-up files run in them.
    const std::string instance = "flot-" + std::to_string(getpid());
    // The manager gets its own data folder and control instance, so the bench's requests reach
    // only this manager.
    const pid_t gestionnaire =
        lancer({programme, "gestionnaire", "--dossier", dossier + "/donnees", "--test-controle", instance},
               {"QV_MODELE=complet", "HOME=" + dossier}, dossier + "/gestionnaire.txt");
    // Each request to the manager waits at most 5 s.
    const LimiteReponse limite{5000ms, "le gestionnaire ne répond pas"};
    auto requete = [&](const std::string& ligne) { return requete_gestionnaire(ligne, instance, limite); };
    std::vector<pid_t> hotes;
    // Never returns: the hosts are killed and the manager is stopped and reaped. stdout is flushed
    // by hand because _exit skips stdio buffers, static destructors and exit handlers.
    auto terminer = [&](int code) {
        for (pid_t h : hotes) kill(h, SIGKILL);
        kill(gestionnaire, SIGTERM);
        attendre_fin(gestionnaire);
        // A missed target keeps the run's folder (the manager's and hosts'
        // journals, the clients' lines) for a look.
        std::error_code ignore;
        if (code == 0 || getenv("QV_BANC_GARDER") == nullptr)
            std::filesystem::remove_all(dossier, ignore);
        else
            std::printf("dossier garde : %s\n", dossier.c_str());
        std::fflush(stdout);
        _exit(code);
    };
    {
        const auto limite_depart = Horloge::now() + 15s;
        // The manager is polled every 50 ms for up to 15 s; on failure its journal is printed.
        while (!requete(std::string(REQUETE_LISTER_SESSIONS)).ok()) {
            if (Horloge::now() > limite_depart) {
                std::fprintf(stderr, "le gestionnaire ne répond pas\n%s", lire(dossier + "/gestionnaire.txt").c_str());
                terminer(1);
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    std::vector<std::string> sessions;
    for (int i = 0; i < 4; ++i) {
        const std::string session = instance + "-" + std::to_string(i);
        // The flooded pane runs bash with its marks; the others sh.
        const std::string profil = i == 0 ? "powershell" : "cmd";
        auto r = requete(*requete_creation(Monde::Administrateur, profil, std::string_view(session)));
        const auto reponse = r.ok() ? nlohmann::json::parse(*r, nullptr, false) : nlohmann::json();
        // A reply counts only as a JSON object without "error".
        if (!r.ok() || !reponse.is_object() || reponse.contains("error")) {
            std::fprintf(stderr, "session.creer : %s\n", r.ok() ? r->c_str() : r.erreur().c_str());
            terminer(1);
        }
        // Host pids are kept so that `terminer` can kill them; a missing pid reads as 0 and is
        // skipped.
        if (auto pid = nombre_de(reponse.value("result", nlohmann::json()), "pid"))
            hotes.push_back(static_cast<pid_t>(pid));
        sessions.push_back(session);
    }

    // The window: its start-up list from our manager, its layout file one
    // tab of the four sessions, the first active.
    auto config = std::make_shared<ConfigDemarrage>();
    config->fichier_disposition = dossier + "/disposition-fenetre.txt";
    config->fichier_reglages = dossier + "/reglages-fenetre.txt";
    {
        std::ofstream f(config->fichier_disposition);
        f << "actif=0\nonglet=0;0.500;0.500;" << sessions[0] << "," << sessions[1] << "," << sessions[2] << ","
          << sessions[3] << "\n";
    }
    auto p = std::make_shared<PlateformeBanc>();
    // Set before the window exists, so wake-ups posted early find the platform.
    banc = p.get();
    GMainLoop* boucle = g_main_loop_new(nullptr, FALSE);
    p->boucle = boucle;
    auto etat = creer_etat_fenetre(p, config, 96, true, Reglages{});
    etat->largeur_cellule = p->moyens->polices.largeur_cellule;
    etat->hauteur_cellule = p->moyens->polices.hauteur_cellule;
    const std::shared_ptr<BoiteResultats> resultats = etat->boite;
    // Each manager request runs on a detached thread and hands its result to the results box.
    // Everything is captured by value, including the shared box, so the thread never touches
    // main's locals.
    etat->requete_gestionnaire = [resultats, instance, limite](bool liste, std::optional<std::string>, int32_t grille,
                                                               int32_t onglet) {
        std::thread([=] {
            ResultatGestionnaire r;
            r.liste_demandee = liste;
            r.dans_grille = grille;
            r.onglet_cible = onglet;
            auto l =
                requete_gestionnaire("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sessions.lister\"}", instance, limite);
            if (l.ok())
                r.sessions = lire_liste_sessions(*l);
            else
                r.erreur = l.erreur();
            resultats->rendre_gestionnaire(std::move(r));
        }).detach();
    };
    // From here on the state is reached only through `emprunter_etat_fenetre`.
    installer_etat_fenetre(std::move(etat));
    // Four panes of 100 × 25 cells: twice that plus headers and splitter,
    // and the side pane of 230 px.
    const int32_t lc = p->moyens->polices.largeur_cellule, hc = p->moyens->polices.hauteur_cellule;
    // The first guess at the size; the loop below corrects it from the real pane rectangle.
    p->envoyer(msg::Taille{230 + 2 + 2 * (100 * lc + 4), 32 + 24 + 2 * (25 * hc + 22 + 4)});
    // The session list is asked for at once, so the window can build the tab named in the layout
    // file.
    if (auto e = emprunter_etat_fenetre()) (*e)->requete_gestionnaire(true, std::nullopt, 0, 0);

    // The probe: a 10 ms timer whose lateness is the loop's.
    static Horloge::time_point precedent = Horloge::now();
    g_timeout_add(
        PERIODE_SONDE_MS,
        +[](gpointer) -> gboolean {
            const auto t = Horloge::now();
            if (mesures.actives)
                mesures.retards_sonde_ns.push_back(
                    std::max<int64_t>(0, (t - precedent - std::chrono::milliseconds(PERIODE_SONDE_MS)).count()));
            precedent = t;
            return G_SOURCE_CONTINUE;
        },
        nullptr);

    // A copy of the active tab's terminal list; empty when the window or its tabs are gone.
    auto terminaux = [&]() -> std::vector<TerminalAdmin> {
        auto e = emprunter_etat_fenetre();
        if (!e || (*e)->onglets.empty()) return {};
        return (*e)->onglets[(*e)->onglet_actif].terminaux;
    };
    // Ready means four panes, each attached, holding the keyboard, with a model whose width
    // matches the connection's columns, so a resize has been applied.
    auto prets = [&] {
        auto ts = terminaux();
        if (ts.size() != 4) return false;
        for (auto& t : ts) {
            auto v = etat_verrouille(*t);
            if (v->statut.genre != StatutConnexion::Attache || !v->bail.ecrivain() || !v->modele ||
                v->modele->emulateur.colonnes() != v->colonnes)
                return false;
        }
        return true;
    };
    if (!pomper(prets, 30s)) {
        std::fprintf(stderr, "les quatre terminaux ne se sont pas rattachés\n");
        terminer(1);
    }
    // The flooded pane at exactly 100 × 25 cells.
    int32_t largeur = 0, hauteur = 0;
    for (int essai = 0; essai < 4; ++essai) {
        Rectangle zone;
        {
            auto e = emprunter_etat_fenetre();
            zone = rectangles_panneaux(**e)[0].zone;
            largeur = (*e)->largeur_client;
            hauteur = (*e)->hauteur_client;
        }
        // Integer division counts only whole cells; a pane of 98 columns gives dc = 2.
        const int32_t dc = 100 - zone.largeur() / lc, dl = 25 - zone.hauteur() / hc;
        if (dc == 0 && dl == 0) break;
        // The grid is split in two each way: twice the cells missing.
        largeur += 2 * dc * lc;
        hauteur += 2 * dl * hc;
        p->envoyer(msg::Taille{largeur, hauteur});
    }
    if (!pomper(prets, 30s)) {
        std::fprintf(stderr, "les terminaux n'ont pas pris leur taille\n");
        terminer(1);
    }
    // Pane 0, the bash one, is the pane that is flooded and measured.
    const TerminalAdmin actif = terminaux()[0];
    {
        auto v = etat_verrouille(*actif);
        std::printf("onglet de 4 panneaux de %d x %d, fenetre %d x %d a 96 dpi, cellule %d x %d, %zu Mio\n",
                    v->modele->emulateur.colonnes(), v->modele->emulateur.lignes(), largeur, hauteur, lc, hc, mio);
    }
    // bash's prompt first.
    pomper_pendant(1000ms);

    const std::string sortie_client = dossier + "/client.txt";
    // The observer exits once it sees the marker, or after 300 s.
    const pid_t client = lancer({programme, "client", "--session", actif->session, "--observateur", "--attendre",
                                 MARQUE, "--delai-ms", "300000"},
                                {}, sortie_client);
    if (!pomper([&] { return lire(sortie_client).find("attach_ok") != std::string::npos; }, 15s)) {
        std::fprintf(stderr, "le client d'essai ne s'est pas rattaché\n");
        terminer(1);
    }
    pomper_pendant(200ms);

    // The command, typed through the window.
    auto sonde = std::make_unique<SondeCopie>(actif);
    sonde->commencer();
    // The start is taken just before the first character is typed.
    mesures.debut = Horloge::now();
    mesures.actives = true;
    // Each character goes to the window as a typed Caractere message, and the CR submits the line.
    for (char c : "cat " + fichier + "; echo FIN-$((40+2))") p->envoyer(msg::Caractere{static_cast<char32_t>(c)});
    p->envoyer(msg::Caractere{U'\r'});
    std::optional<Horloge::time_point> fin_client;
    std::optional<int> code_client;
    // For up to 5 minutes, the loop ends once both the window has painted the marker and the
    // client has exited, or once a pane lost its connection.
    const bool vu = pomper(
        [&] {
            if (!code_client) {
                code_client = fini(client);
                if (code_client) fin_client = Horloge::now();
            }
            // A connection lost will never show the end.
            return (!mesures.actives && code_client) || mesures.perte.has_value();
        },
        std::chrono::minutes(5));
    // Cleared here as well, so no sample is added after the pumping.
    mesures.actives = false;
    const std::vector<int64_t> lecteurs = sonde->arreter();
    sonde.reset();
    if (!vu || mesures.perte) {
        std::printf("%s (client %s, fenetre %s)\n", vu ? "connexion de la fenetre perdue" : "fin non vue en 5 minutes",
                    code_client ? "fini" : "en cours", mesures.fin ? "finie" : "en cours");
        if (!code_client) kill(client, SIGKILL);
    }
    // -1 when unmeasured; the ratio then becomes 1e9 and its target is missed.
    const double duree_fenetre = mesures.fin ? secondes(*mesures.fin - mesures.debut) : -1;
    const double duree_client = fin_client ? secondes(*fin_client - mesures.debut) : -1;
    const auto resultat_client = ligne_evenement(lire(sortie_client), "resultat");
    const uint64_t trous_client = resultat_client ? nombre_de(*resultat_client, "trous") : 0;

    // The host's screen as a fresh observer's snapshot rebuilds it, against
    // the pane's model, once the prompt has come back.
    pomper_pendant(500ms);
    bool meme_ecran = false;
    std::string ecran_hote, ecran_panneau;
    // Up to five fresh observers each report the host's screen and fingerprint for comparison with
    // the pane's. A fingerprint of 0 never counts as equal, and 300 ms pass between attempts.
    for (int essai = 0; essai < 5 && !meme_ecran; ++essai) {
        const std::string sortie_temoin = dossier + "/temoin.txt";
        const pid_t temoin =
            lancer({programme, "client", "--session", actif->session, "--observateur", "--attendre", MARQUE}, {},
                   sortie_temoin);
        pomper([&] { return fini(temoin).has_value(); }, 20s);
        auto r = ligne_evenement(lire(sortie_temoin), "resultat");
        const uint64_t empreinte_hote = r ? nombre_de(*r, "ecran_empreinte") : 0;
        ecran_hote = r ? texte_de(*r, "ecran") : "";
        uint64_t empreinte_panneau = 0;
        {
            auto v = etat_verrouille(*actif);
            if (v->modele) {
                empreinte_panneau = empreinte_ecran(*v->modele);
                ecran_panneau = texte_ecran(*v->modele);
            }
        }
        meme_ecran = empreinte_hote != 0 && empreinte_hote == empreinte_panneau;
        if (!meme_ecran) pomper_pendant(300ms);
    }
    std::string statut_fin;
    {
        auto v = etat_verrouille(*actif);
        statut_fin = v->statut.genre == StatutConnexion::Attache ? "Attache" : "autre";
        if (v->statut.genre != StatutConnexion::Attache) mesures.toujours_attache = false;
        if (v->avis == AVIS_TROU) mesures.avis_trou = true;
    }

    // Figures.
    const double rapport = duree_client > 0 && duree_fenetre > 0 ? duree_fenetre / duree_client : 1e9;
    const int64_t sonde_p99 = centile(mesures.retards_sonde_ns, 0.99);
    const int64_t sonde_max = centile(mesures.retards_sonde_ns, 1.0);
    // The cadence: paints over the span from the first to the last (a short
    // run would otherwise count its last paint in a fraction of a frame).
    const auto& d = mesures.debuts_peinture;
    // 301 paints over 10 s give 30 per second.
    const double images_s = d.size() >= 2 ? static_cast<double>(d.size() - 1) / secondes(d.back() - d.front()) : 0;
    int64_t tenue_p99_pire = 0, tenue_max = 0;
    std::string tenues_texte;
    {
        auto ts = terminaux();
        // The p99 is taken for each pane, and the worst p99 and the overall maximum across the
        // panes.
        for (size_t i = 0; i < ts.size(); ++i) {
            const auto& v = mesures.tenues_peintre_ns[ts[i].get()];
            const int64_t p99 = centile(v, 0.99);
            tenue_p99_pire = std::max(tenue_p99_pire, p99);
            tenue_max = std::max(tenue_max, centile(v, 1.0));
            char t[96];
            std::snprintf(t, sizeof t, "%s%zu: %.3f", i ? ", " : "", i, ms(p99));
            tenues_texte += t;
        }
    }
    const std::string charge = charge_moyenne();
    if (mesures.perte)
        std::printf("  connexion de la fenetre perdue %.2f s apres la commande (statut %s)\n",
                    secondes(*mesures.perte - mesures.debut), mesures.statut_perte.c_str());
    {
        const std::string s = lire(sortie_client);
        if (s.find("connexion_perdue") != std::string::npos) std::printf("  le client d'essai a perdu sa connexion\n");
        const std::string erreur = resultat_client ? texte_de(*resultat_client, "erreur") : "";
        if (!erreur.empty()) std::printf("  client d'essai : erreur \"%s\"\n", erreur.c_str());
    }

    std::vector<Cible> cibles;
    // One buffer is reused for every result line; snprintf cuts a longer one at 511 characters.
    char l[512];
    std::snprintf(l, sizeof l, "connexion : %s tout du long, statut final %s, avis de trou %s (cible : Attache, aucun)",
                  mesures.toujours_attache ? "Attache" : "PAS Attache", statut_fin.c_str(),
                  mesures.avis_trou ? "VU" : "aucun");
    cibles.push_back({l, mesures.toujours_attache && !mesures.avis_trou});
    std::snprintf(l, sizeof l, "ecran final : %s celui de l'hote (empreinte de l'ecran ; cible : egal)",
                  meme_ecran ? "egal a" : "DIFFERENT de");
    cibles.push_back({l, meme_ecran});
    std::snprintf(l, sizeof l,
                  "duree : fenetre %.2f s (commande tapee -> fin peinte), client d'essai %.2f s (code %d, trous %llu),"
                  " rapport %.2f (cible <= 1.25) ; %.1f Mio/s",
                  duree_fenetre, duree_client, code_client.value_or(-1), static_cast<unsigned long long>(trous_client),
                  rapport, duree_fenetre > 0 ? static_cast<double>(mio) / duree_fenetre : 0.0);
    // The duration target also requires the client to exit with 0.
    cibles.push_back({l, rapport <= 1.25 && code_client == 0});
    std::snprintf(
        l, sizeof l,
        "retard de la boucle (sonde de 10 ms, %zu mesures) : p50 %.1f ms, p99 %.1f ms (cible <= 25), max %.1f ms"
        " (cible <= 60)",
        mesures.retards_sonde_ns.size(), ms(centile(mesures.retards_sonde_ns, 0.5)), ms(sonde_p99), ms(sonde_max));
    // Values in nanoseconds: at least one sample, p99 at most 25 ms and maximum at most 60 ms.
    cibles.push_back({l, mesures.retards_sonde_ns.size() > 0 && sonde_p99 <= 25'000'000 && sonde_max <= 60'000'000});
    std::snprintf(l, sizeof l,
                  "peintures : %zu, %.1f par seconde (cible 10 a 60) ; duree p50 %.2f ms, p99 %.2f ms, max %.2f ms",
                  mesures.durees_peinture_ns.size(), images_s, ms(centile(mesures.durees_peinture_ns, 0.5)),
                  ms(centile(mesures.durees_peinture_ns, 0.99)), ms(centile(mesures.durees_peinture_ns, 1.0)));
    cibles.push_back({l, images_s >= 10 && images_s <= 60});
    std::snprintf(l, sizeof l,
                  "verrou d'un terminal tenu par le peintre, p99 par panneau (ms) %s ; pire p99 %.3f ms (cible <= 2),"
                  " max %.3f ms",
                  tenues_texte.c_str(), ms(tenue_p99_pire), ms(tenue_max));
    // The target also needs at least one pane copy to have been timed.
    cibles.push_back({l, tenue_p99_pire <= 2'000'000 && !mesures.tenues_peintre_ns.empty()});

    // Any missed target makes the exit status 1.
    bool tout = true;
    for (const auto& c : cibles) {
        std::printf("%s %s\n", c.atteinte ? "[ok]   " : "[MANQUE]", c.texte.c_str());
        tout = tout && c.atteinte;
    }
    std::printf(
        "  (pour memoire) attente d'une copie du panneau actif, sonde hors de la fenetre : %zu copies, p99 %.3f ms, "
        "max %.3f ms\n",
        lecteurs.size(), ms(centile(lecteurs, 0.99)), ms(centile(lecteurs, 1.0)));
    if (!meme_ecran)
        std::printf("  ecran de l'hote :\n%s\n  ecran du panneau :\n%s\n", ecran_hote.c_str(), ecran_panneau.c_str());
    std::printf("charge a la fin : %s\n", charge.c_str());

    if (auto e = emprunter_etat_fenetre()) fermer_fenetre(**e);
    retirer_etat_fenetre();
    // The window is closed and its state removed; then the bench waits up to 1.5 s for results
    // still coming from detached request threads before releasing the loop.
    resultats->attendre_retirees(1500ms);
    g_main_loop_unref(boucle);
    terminer(tout ? 0 : 1);
}
