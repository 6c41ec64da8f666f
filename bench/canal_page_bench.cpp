// The page channels' speed, the framework alone in a real window: 256 KiB
// binary messages and small JSON messages decoded and acknowledged by a
// bench page, at most 4 MiB in flight; the GTK loop's 10 ms timer lateness
// meanwhile; start-to-shown time. Runs under its own Xvfb when DISPLAY is
// not set. A timed driver: run by hand, never by the tests.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "bench/affichage_banc.h"
#include "bench/application_banc.h"
#include "desktop/webvue/application.h"
#include "qv_table_page_banc.h"

using namespace qv::webvue;
using horloge = std::chrono::steady_clock;

namespace {

// envoyer blocks while the bytes sent but not yet acknowledged, plus the next message's weight,
// would pass this cap. With 256 KiB messages at most 16 are in flight, because a 17th would make
// 4.25 MiB.
constexpr uint64_t EN_VOL_MAX = 4 * 1024 * 1024;

// This is set during static initialisation, before main runs. The start-to-ready time in ms_pret
// therefore includes starting Xvfb and building the window.
const horloge::time_point debut_programme = horloge::now();
double ms_pret = 0;
Application* application = nullptr;

// verrou guards envoyes and accuses. The sending task writes envoyes and the "accuser" command
// writes accuses, each under this lock.
std::mutex verrou;
// Each acknowledgement calls notify_all on this so that envoyer re-checks the in-flight cap.
std::condition_variable cv;
uint64_t envoyes = 0;
uint64_t accuses = 0;

// The GTK loop's 10 ms timer: how late each tick comes.
std::vector<double> retards;
// prochain is the time the next tick is expected. mesurer makes tic record lateness only between
// the "pret" and "resultat" commands.
horloge::time_point prochain;
bool mesurer = false;

gboolean tic(gpointer) {
    // Lateness is arrival minus expected time. The next expected time is counted from this
    // arrival, not from the schedule, so lateness does not add up. For example, a tick expected at
    // t+10 that comes at t+13 records 3 ms, and the next tick is expected at t+23.
    auto maintenant = horloge::now();
    if (mesurer) retards.push_back(std::chrono::duration<double, std::milli>(maintenant - prochain).count());
    prochain = maintenant + std::chrono::milliseconds(10);
    return G_SOURCE_CONTINUE;
}

// envoyer runs as a task. It resets both counters, then resolves the invocation before the loop so
// that the page's call returns and the page can start receiving.
void envoyer(Invocation& i) {
    auto canal = *lire_canal(i, "canal");
    uint64_t taille = *lire_u64(i, "taille");
    uint64_t nombre = *lire_u64(i, "nombre");
    bool json = *lire_booleen(i, "json");
    std::string octets(taille, 'q');
    {
        std::lock_guard<std::mutex> g(verrou);
        envoyes = accuses = 0;
    }
    i.reponse.resoudre(nullptr);
    for (uint64_t k = 0; k < nombre; ++k) {
        // Each JSON message counts as a flat 8 in the in-flight total, whatever its text length,
        // so the cap admits 524,288 of them.
        uint64_t poids = json ? 8 : taille;
        {
            std::unique_lock<std::mutex> g(verrou);
            cv.wait(g, [&] { return envoyes - accuses + poids <= EN_VOL_MAX; });
            envoyes += poids;
        }
        if (json) {
            canal->envoyer_json("{\"k\":" + std::to_string(k) + "}");
        } else {
            canal->envoyer_octets({reinterpret_cast<const uint8_t*>(octets.data()), octets.size()});
        }
    }
    // The end marker is sent after every message has passed the cap wait.
    canal->envoyer_json("{\"fin\":true}");
}

// aiguiller returns false for any command it does not know, which leaves that command unhandled
// here.
bool aiguiller(Invocation& inv) {
    if (inv.commande == "pret") {
        ms_pret = std::chrono::duration<double, std::milli>(horloge::now() - debut_programme).count();
        mesurer = true;
        inv.reponse.resoudre(nullptr);
    } else if (inv.commande == "envoyer") {
        // envoyer can block on the in-flight cap, so it runs through lancer_tache with the
        // invocation moved in.
        lancer_tache(std::move(inv), envoyer);
    } else if (inv.commande == "accuser") {
        std::lock_guard<std::mutex> g(verrou);
        accuses += *lire_u64(inv, "octets");
        cv.notify_all();
        inv.reponse.resoudre(nullptr);
    } else if (inv.commande == "resultat") {
        mesurer = false;
        const auto& a = inv.arguments;
        double gros_mib = a["gros"]["octets"].get<double>() / (1024.0 * 1024.0);
        double gros_s = a["gros"]["ms"].get<double>() / 1000.0;
        double petits = a["petits"]["messages"].get<double>();
        double petits_s = a["petits"]["ms"].get<double>() / 1000.0;
        std::sort(retards.begin(), retards.end());
        // For the p99, 1000 ticks give index 990. With fewer than 100 ticks the index is 0 or
        // nearer the bottom, for example 50 ticks give index 49.
        double p99 = retards.empty() ? 0 : retards[retards.size() * 99 / 100];
        double max = retards.empty() ? 0 : retards.back();
        std::printf("démarrage jusqu'à la page prête : %.0f ms\n", ms_pret);
        std::printf("messages de 256 Kio : %.1f Mio/s (%.0f Mio en %.2f s)\n", gros_mib / gros_s, gros_mib, gros_s);
        std::printf("petits messages JSON : %.0f messages/s (%.0f en %.2f s)\n", petits / petits_s, petits, petits_s);
        std::printf("minuterie de 10 ms de la boucle GTK : retard p99 %.1f ms, max %.1f ms (%zu tics)\n", p99, max,
                    retards.size());
        std::fflush(stdout);
        inv.reponse.resoudre(nullptr);
        (void)application->fenetre("main")->fermer();
    } else {
        return false;
    }
    return true;
}

// xvfb is kept at namespace scope because the exit callback is a lambda with no captures.
pid_t xvfb = -1;

}  // namespace

int main() {
    // DISPLAY must be set before the application is built, because GTK opens the display from it.
    xvfb = qv::banc::affichage_propre();
    ContexteApplication ctx =
        qv::banc::contexte_banc("Banc des canaux", "org.quorvane.banc.canaux-de-la-page0", qv_table_page_banc());
    ConstructeurApplication b;
    b.aiguilleur(aiguiller);
    auto app = b.construire(std::move(ctx));
    if (!app) {
        std::fprintf(stderr, "banc : %s\n", app.erreur().c_str());
        qv::banc::arreter_affichage(xvfb);
        return 1;
    }
    application = app->get();
    // prochain is seeded just before the 10 ms timer is added, so the first tick's lateness is
    // measured from registration.
    prochain = horloge::now() + std::chrono::milliseconds(10);
    g_timeout_add(10, tic, nullptr);
    (*app)->executer([](Application&, EvenementExecution e) {
        // The exit event stops the Xvfb started above. When DISPLAY was already set, xvfb is -1
        // and nothing happens.
        if (e == EvenementExecution::Sortie) qv::banc::arreter_affichage(xvfb);
    });
}
