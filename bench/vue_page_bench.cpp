// A session's output through the real commands to a page in a real web
// view: the bench page attaches with `rattacher`, decodes every message as
// a panel would, acknowledges through `accuser` every 10 ms, and types with
// `saisir`; no terminal widget. Against the host path (a raw client on the
// host socket, same file, same run). Also the page's 16 ms timer and the
// GTK loop's 10 ms timer lateness, and `saisir` to echo in the page's
// channel handler, alone and while another view floods.
//
// Runs under its own Xvfb when DISPLAY is not set, as an unprivileged user
// (the desktop refuses root, and so does this bench):
//   runuser -u quortest -- build-*/bench/vue_page_bench
// A timed driver: run by hand, never by the tests.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "bench/affichage_banc.h"
#include "bench/application_banc.h"
#include "bench/hote_banc.h"
#include "desktop/commandes/commandes.h"
#include "desktop/vue/vue.h"
#include "desktop/webvue/application.h"
#include "qv_table_page_vue_banc.h"

using namespace qv;
using namespace qv::webvue;
using horloge = std::chrono::steady_clock;

namespace {

constexpr int kFrappes = 300;

Application* application = nullptr;
std::string fichier;
std::vector<std::string> sessions;
double hote_mio_s = 0;

// The GTK loop's 10 ms timer: how late each tick comes.
std::vector<double> retards_gtk;
horloge::time_point prochain;

gboolean tic(gpointer) {
    auto maintenant = horloge::now();
    retards_gtk.push_back(std::chrono::duration<double, std::milli>(maintenant - prochain).count());
    prochain = maintenant + std::chrono::milliseconds(10);
    return G_SOURCE_CONTINUE;
}

// The host path: a raw writer client, the same file twice; the mean MiB/s.
double debit_hote() {
    banc::Hote hote("complet");
    auto canal = banc::connecter(hote.nom_canal);
    if (!canal || !banc::attacher(*canal, 0, true)) {
        std::fprintf(stderr, "banc : hôte injoignable\n");
        return 0;
    }
    banc::Lecteur lecteur(canal);
    banc::taper(*canal, "stty -echo\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double total_s = 0;
    for (std::uint64_t tour = 1; tour <= 2; ++tour) {
        auto t0 = horloge::now();
        banc::taper(*canal, "cat " + fichier + "; echo FIN-DU''-BANC\r");
        if (!banc::attendre([&] { return lecteur.vues() >= tour; }, std::chrono::seconds(120))) {
            std::fprintf(stderr, "banc : sortie incomplète (seq %llu, %llu octets)\n",
                         static_cast<unsigned long long>(lecteur.derniere_seq()),
                         static_cast<unsigned long long>(lecteur.octets()));
            return 0;
        }
        total_s += std::chrono::duration<double>(horloge::now() - t0).count();
    }
    return 100.0 / total_s;
}

struct Stats {
    double mediane = 0, p99 = 0, max = 0;
    std::size_t n = 0;
};
Stats stats(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.n = v.size();
    s.mediane = v[v.size() / 2];
    s.p99 = v[v.size() * 99 / 100];
    s.max = v.back();
    return s;
}
std::vector<double> nombres(const nlohmann::json& j) {
    std::vector<double> v;
    if (j.is_array())
        for (const auto& x : j) v.push_back(x.get<double>());
    return v;
}

void resultat(Invocation& inv) {
    const auto& a = inv.arguments;
    if (a.contains("erreur") && a["erreur"].is_string()) {
        std::printf("erreur de la page : %s\n", a["erreur"].get<std::string>().c_str());
    }
    const auto debit = nombres(a.value("debit", nlohmann::json::array()));
    double vue_mio_s = 0;
    if (!debit.empty())
        vue_mio_s = debit.size() / [&] {
            double inverse = 0;
            for (double d : debit) inverse += 1.0 / d;
            return inverse;
        }();
    std::printf("chemin de l'hôte (client brut) : %.1f Mio/s\n", hote_mio_s);
    std::printf(
        "chemin de la page (rattacher, saisir, accuser) : %.1f Mio/s = %.2f x l'hôte"
        " (octets_jetes %lld, resyncs %lld, trous %lld)\n",
        vue_mio_s, hote_mio_s > 0 ? vue_mio_s / hote_mio_s : 0.0, a.value("octets_jetes", -1LL),
        a.value("resyncs", -1LL), a.value("trous", -1LL));
    const Stats f = stats(nombres(a.value("frappes", nlohmann::json::array())));
    const Stats ff = stats(nombres(a.value("frappes_flot", nlohmann::json::array())));
    std::printf("saisir jusqu'à l'écho dans la page : médiane %.1f ms, p99 %.1f ms, max %.1f ms (%zu)\n", f.mediane,
                f.p99, f.max, f.n);
    std::printf("  sous le flot d'une autre vue (%.1f Mio/s) : médiane %.1f ms, p99 %.1f ms, max %.1f ms (%zu)\n",
                a.value("flot_mio_s", 0.0), ff.mediane, ff.p99, ff.max, ff.n);
    if (a.contains("detacher_flot"))
        std::printf("  fin de la vue du flot pendant les frappes : %s ; détacher : %s\n",
                    a.value("fin_flot", std::string()).c_str(), a.value("detacher_flot", std::string()).c_str());
    const Stats p = stats(nombres(a.value("retards_page", nlohmann::json::array())));
    const Stats g = stats(retards_gtk);
    std::printf("minuterie de 16 ms de la page : retard p99 %.1f ms, max %.1f ms (%zu tics)\n", p.p99, p.max, p.n);
    std::printf("minuterie de 10 ms de la boucle GTK : retard p99 %.1f ms, max %.1f ms (%zu tics)\n", g.p99, g.max,
                g.n);
    std::fflush(stdout);
    inv.reponse.resoudre(nullptr);
    (void)application->fenetre("main")->fermer();
}

bool aiguiller(Invocation& inv) {
    static const Administration administration{
        [] { return std::string("{}"); },
        [](std::optional<std::string>) -> Resultat<std::string> { return std::string("annule"); }};
    if (inv.commande == "banc_config") {
        inv.reponse.resoudre({{"sessions", sessions}, {"fichier", fichier}, {"frappes", kFrappes}});
        return true;
    }
    if (inv.commande == "resultat") {
        resultat(inv);
        return true;
    }
    return aiguiller_commande(inv, administration);
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    if (geteuid() == 0) {
        std::fprintf(stderr, "banc : à lancer sous un compte sans privilège (runuser -u quortest -- ...)\n");
        return 2;
    }
    fichier = banc::fichier_banc(false);
    hote_mio_s = debit_hote();
    // Hosts are forked before any thread of the window exists.
    banc::Hote hote_vue("complet"), hote_flot("complet");
    sessions = {hote_vue.session, hote_flot.session};
    for (const auto* h : {&hote_vue, &hote_flot})
        if (!banc::connecter(h->nom_canal)) {
            std::fprintf(stderr, "banc : l'hôte ne répond pas\n");
            return 1;
        }

    const pid_t xvfb = banc::affichage_propre();
    ContexteApplication ctx =
        qv::banc::contexte_banc("Banc des vues", "org.quorvane.banc.vues-de-la-page0", qv_table_page_vue_banc());
    ConstructeurApplication b;
    b.aiguilleur(aiguiller).gerer(std::make_shared<Vues>());
    auto app = b.construire(std::move(ctx));
    if (!app) {
        std::fprintf(stderr, "banc : %s\n", app.erreur().c_str());
        banc::arreter_affichage(xvfb);
        return 1;
    }
    application = app->get();
    prochain = horloge::now() + std::chrono::milliseconds(10);
    g_timeout_add(10, tic, nullptr);
    (*app)->executer([xvfb](Application&, EvenementExecution e) {
        if (e == EvenementExecution::Sortie) banc::arreter_affichage(xvfb);
    });
}
