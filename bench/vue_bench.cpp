// A session's output on its way to the page: a real host (full engine) on
// bash, read by a raw client on the host socket, and by a view (`rattacher`)
// whose page channel decodes nothing and acknowledges like the page, in
// batches every 10 ms.
//
//   build-*/bench/vue_bench
//   build-*/bench/vue_bench --benchmark_filter=Debit
//
// BM_Debit/<sgr>/<vue>/<flot>: 50 MiB of 76-column base64 lines (or
// SGR-dense text) printed by the shell, timed until the marker after it
// reached the reader (MiB/s). The view also reports octets_jetes, gaps and
// resyncs. With flot=1 another view on another host floods meanwhile.
// BM_Memoire: the same flood into a page that never acknowledges:
// retained + assembly bytes sampled every 10 ms (max), peak RSS growth;
// then the page acknowledges, and the screen it rebuilds from its channel
// must equal the host's (a fresh view's snapshot screen): time to equal.
// BM_Frappe/<vue>/<flot>: 500 characters 20 ms apart into an idle bash,
// from the input (raw frame, or `saisir`) to its echo at the reader:
// median, p99; with flot=1 another view floods meanwhile.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/hote_banc.h"
#include "desktop/vue/clavier.h"
#include "desktop/vue/rattacher.h"
#include "desktop/vue/vue.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"
#include "session/hote/demarrage_hote.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
// The shell is only ever asked to print this through `FIN-DU''-BANC`, so the marker appears in its
// output but never in the typed command line.
constexpr std::string_view kMarque = "FIN-DU-BANC";

// A host process of its own for each instance: forked, running `executer_hote` with an interactive
// bash and the full engine, and killed when the instance goes.
struct Hote {
    pid_t pid = -1;
    std::string nom_canal;
    std::string session;

    Hote() {
        static int n = 0;
        // A name unique per bench process and per instance, e.g. pid 4242 and third host give
        // "banc-vue-4242-2".
        session = "banc-vue-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
        OptionsHote o;
        o.session = session;
        o.commande = "bash --norc --noprofile -i";
        o.modele = "complet";
        if (const char* j = std::getenv("QV_BANC_JOURNAL")) o.journal = std::string(j) + "-" + session + ".jsonl";
        pid = ::fork();
        // The child leaves through `_exit` with the host's result, so it never runs the parent's
        // destructors or atexit handlers.
        if (pid == 0) ::_exit(executer_hote(o));
        nom_canal = *nom_canal_hote(sid_utilisateur()->sid, session);
        // Polls every 10 ms, at most 500 times (about 5 s), until the host's channel opens;
        // construction goes on even if it never does.
        for (int i = 0; i < 500 && !ouvrir_canal(nom_canal).ok(); ++i) std::this_thread::sleep_for(10ms);
    }
    // SIGKILL, then `waitpid` so the host leaves no zombie.
    ~Hote() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

std::string fichier(bool sgr) { return banc::fichier_banc(sgr); }

// Checks the predicate every 200 µs and gives false only once the deadline has passed with the
// predicate still false; a predicate already true returns at once.
bool attendre(const std::function<bool()>& p, std::chrono::seconds d = 60s) {
    auto limite = Horloge::now() + d;
    while (!p()) {
        if (Horloge::now() > limite) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Scans output for the marker and for echoed characters.
class Suivi {
public:
    // Called from reader threads; counts markers and notes the first echo of the awaited
    // character.
    void octets(std::string_view o) {
        std::lock_guard<std::mutex> g(verrou_);
        // A marker cut across two messages, then those inside this one.
        std::string bord = queue_ + std::string(o.substr(0, kMarque.size() - 1));
        // `queue_` holds at most `kMarque.size() - 1` bytes and the prefix taken from `o` is as
        // long, so a marker found here must straddle the two messages. Example: the last message
        // ended "FIN-DU" and this one starts "-BANC".
        if (bord.find(kMarque) != std::string::npos) ++marques;
        for (auto p = o.find(kMarque); p != std::string_view::npos; p = o.find(kMarque, p + 1)) ++marques;
        // Keeps the last `kMarque.size() - 1` bytes of `o`, or all of `o` when it is no longer
        // than the marker; the next line trims the total back to that length.
        queue_.append(o.substr(o.size() > kMarque.size() ? o.size() - kMarque.size() + 1 : 0));
        if (queue_.size() >= kMarque.size()) queue_.erase(0, queue_.size() - kMarque.size() + 1);
        const char c = attendu_.load();
        // Any occurrence of the awaited character in the message counts as its echo; clearing
        // `attendu_` makes `echo()` report the time.
        if (c != 0 && o.find(c) != std::string_view::npos) {
            echo_ = Horloge::now();
            attendu_ = 0;
        }
    }
    void attendre_echo(char c) { attendu_ = c; }
    // Empty while an echo is still awaited; otherwise the last recorded echo time, which is a
    // default time point before any echo.
    std::optional<Horloge::time_point> echo() {
        std::lock_guard<std::mutex> g(verrou_);
        if (attendu_.load() != 0) return std::nullopt;
        return echo_;
    }
    // Atomic so the benchmark thread can read it without taking the lock.
    std::atomic<std::uint64_t> marques{0};

private:
    std::mutex verrou_;
    std::string queue_;
    std::atomic<char> attendu_{0};
    Horloge::time_point echo_;
};

// The raw client: hello, attach, then every output frame.
class ClientBrut {
public:
    // Speaks the host protocol directly: HELLO, one reply read and ignored, then ATTACH from
    // sequence 0 asking to be the writer.
    explicit ClientBrut(const std::string& nom) {
        canal_ = std::make_shared<Canal>(std::move(*ouvrir_canal(nom)));
        (void)ecrire_trame(*canal_, EtiquetteTrame::HELLO, "{\"protocol_min\":1,\"client_kind\":\"ui\"}");
        (void)lire_trame(*canal_);
        (void)ecrire_trame(*canal_, EtiquetteTrame::ATTACH, "{\"last_seq\":0,\"mode\":\"writer_request\"}");
        fil_ = std::thread([this] {
            for (;;) {
                auto t = lire_trame(*canal_);
                if (!t.ok() || !*t) return;
                // Only OUTPUT frames reach the tracker, minus the first 8 bytes of their payload.
                if ((*t)->etiquette == EtiquetteTrame::OUTPUT) suivi.octets(std::string_view((*t)->charge).substr(8));
            }
        });
        // Gives the attach time to take effect before the caller types.
        std::this_thread::sleep_for(300ms);
    }
    ~ClientBrut() {
        // Cancels the channel before the join; the reader thread only leaves its loop when a read
        // fails or ends.
        annuler_canal(*canal_);
        fil_.join();
    }
    void taper(const std::string& t) { (void)ecrire_trame(*canal_, EtiquetteTrame::INPUT, t); }
    Suivi suivi;

private:
    std::shared_ptr<Canal> canal_;
    std::thread fil_;
};

// The page's side: decodes nothing, acknowledges like the page (or never).
class PageBanc : public CanalVue {
public:
    // A thread wakes every 10 ms and, when acknowledging, hands the bytes and messages counted
    // since the last tick to `accuser`, with the epoch they belong to.
    PageBanc(std::shared_ptr<Vues> vues, bool accuse, bool decode = false)
        : vues_(std::move(vues)), accuse_(accuse), decode_(decode) {
        fil_ = std::thread([this] {
            while (!fin_) {
                std::this_thread::sleep_for(10ms);
                // Without acknowledgement the counters keep growing, so the first tick after
                // `accuser_desormais` reports everything received so far at once.
                if (!accuse_) continue;
                std::uint64_t o, m, e;
                {
                    std::lock_guard<std::mutex> g(verrou_);
                    o = std::exchange(octets_, 0);
                    m = std::exchange(messages_, 0);
                    e = epoque_;
                }
                // Nothing is sent before the `attache` message has given the view id, or when
                // nothing new arrived.
                if (vue_ && (o || m)) (void)accuser(*vues_, vue_, e, o, m);
            }
        });
    }
    ~PageBanc() override {
        fin_ = true;
        fil_.join();
    }
    // A single page per registry, so a fixed id is enough.
    std::uint64_t id() const override { return 1; }
    bool envoyer_octets(std::span<const std::uint8_t> o) override {
        const std::string_view v(reinterpret_cast<const char*>(o.data()), o.size());
        suivi.octets(v);
        std::lock_guard<std::mutex> g(verrou_);
        // The screen model exists only after a snapshot on a decoding page; before that, bytes are
        // counted but not decoded.
        if (modele_) alimenter_moteur(*modele_, v);
        octets_ += o.size();
        messages_ += 1;
        return true;
    }
    bool envoyer_json(std::string_view j) override {
        std::lock_guard<std::mutex> g(verrou_);
        // Parsed without exceptions: bad JSON gives a discarded value, so every lookup below falls
        // back to its default.
        const auto m = nlohmann::json::parse(j, nullptr, false);
        auto nombre = [&](const char* cle, std::uint64_t defaut) {
            auto it = m.find(cle);
            return it != m.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : defaut;
        };
        // A new epoch drops what was counted under the old one, so one acknowledgement never mixes
        // epochs.
        if (auto it = m.find("epoque");
            it != m.end() && it->is_number_unsigned() && it->get<std::uint64_t>() != epoque_) {
            epoque_ = it->get<std::uint64_t>();
            octets_ = messages_ = 0;
        }
        // `value` needs an object, hence the check.
        const auto type = m.is_object() ? m.value("type", std::string()) : std::string();
        if (type == "attache") vue_ = static_cast<std::uint32_t>(nombre("vue", 0));
        if (type == "trou") ++trous;
        if (decode_ && type == "snapshot") {
            // As the page does: a fresh screen of the header's size.
            const auto cols = nombre("cols", 80);
            const auto rows = nombre("rows", 24);
            // Each snapshot replaces the model with a fresh one of the header's size, 80×24 when
            // the header lacks a size.
            modele_.emplace(creer_moteur(true, Taille{static_cast<uint16_t>(cols), static_cast<uint16_t>(rows)}));
        }
        if (type == "controle") {
            auto d = m.find("donnees");
            if (d != m.end() && d->is_object() && d->value("action", std::string()) == "grant") accorde = true;
        }
        // Every JSON message counts as one message in the next acknowledgement, whatever its type.
        messages_ += 1;
        return true;
    }
    void accuser_desormais() { accuse_ = true; }
    // Text and fingerprint of the rebuilt screen ("" before any snapshot).
    std::pair<std::string, std::uint64_t> ecran() {
        std::lock_guard<std::mutex> g(verrou_);
        if (!modele_) return {"", 0};
        return {texte_ecran_moteur(*modele_), empreinte_ecran_moteur(*modele_)};
    }
    Suivi suivi;
    std::atomic<std::uint64_t> trous{0};
    std::atomic<bool> accorde{false};
    // Zero until the `attache` message arrives.
    std::atomic<std::uint32_t> vue_{0};

private:
    std::shared_ptr<Vues> vues_;
    std::atomic<bool> accuse_;
    const bool decode_;
    std::optional<Moteur> modele_;
    std::atomic<bool> fin_{false};
    std::thread fil_;
    std::mutex verrou_;
    // The epoch starts at 1 and follows the `epoque` field of incoming messages.
    std::uint64_t octets_ = 0, messages_ = 0, epoque_ = 1;
};

// A view with its own `Vues` registry and bench page; `id` stays 0 when `rattacher` fails, which
// callers check.
struct VueBanc {
    std::shared_ptr<Vues> vues = std::make_shared<Vues>();
    std::shared_ptr<PageBanc> page;
    std::uint32_t id = 0;
    VueBanc(const Hote& h, bool accuse, bool decode = false, bool ecrivain = true)
        : page(std::make_shared<PageBanc>(vues, accuse, decode)) {
        auto r = rattacher(*vues, h.session, ecrivain, page);
        if (r.ok()) id = *r;
        // A writer waits up to 10 s for the grant; a timeout is not reported.
        if (ecrivain) attendre([&] { return page->accorde.load(); }, 10s);
    }
    void taper(const std::string& t) { (void)saisir(*vues, id, t); }
    // "{}" when the flow state cannot be read, so every counter read from it is then 0.
    std::string bilan() { return etat_flux(*vues, id).valeur_ou(std::string("{}")); }
};

// A missing key gives 0.
std::uint64_t nombre(const std::string& json, const char* cle) { return extraire_nombre_json(json, cle).value_or(0); }

// Another view on a host of its own, printing the base64 file over and over
// until it goes.
struct Deluge {
    // Declared before `vue` so the host exists when the view attaches to it, and is destroyed
    // after the view.
    Hote hote;
    VueBanc vue{hote, true};
    explicit Deluge(const std::string& f) {
        // Echo off, so the loop's command line does not join the flood.
        vue.taper("stty -echo\r");
        std::this_thread::sleep_for(200ms);
        vue.taper("while :; do cat " + f + "; done\r");
        std::this_thread::sleep_for(500ms);
    }
};

// The number after a /proc/self/status key, in kB (`stoull` skips the spaces and stops at " kB");
// 0 when the key is absent.
std::uint64_t kio_statut(const char* cle) {
    std::ifstream f("/proc/self/status");
    std::string l;
    while (std::getline(f, l))
        if (l.rfind(cle, 0) == 0) return std::stoull(l.substr(std::string(cle).size()));
    return 0;
}

void BM_Debit(benchmark::State& state) {
    const bool sgr = state.range(0) != 0;
    const bool par_vue = state.range(1) != 0;
    const std::string f = fichier(sgr);
    std::unique_ptr<Deluge> deluge;
    // The flooding host is forked before the measured one.
    if (state.range(2) != 0) deluge = std::make_unique<Deluge>(fichier(false));
    Hote hote;
    std::unique_ptr<ClientBrut> brut;
    std::unique_ptr<VueBanc> vue;
    Suivi* suivi;
    std::function<void(const std::string&)> taper;
    if (par_vue) {
        vue = std::make_unique<VueBanc>(hote, true);
        if (!vue->id) return state.SkipWithError("rattacher");
        suivi = &vue->page->suivi;
        taper = [&](const std::string& t) { vue->taper(t); };
    } else {
        brut = std::make_unique<ClientBrut>(hote.nom_canal);
        suivi = &brut->suivi;
        taper = [&](const std::string& t) { brut->taper(t); };
    }
    // Echo off, so the reader sees only the file and the marker.
    taper("stty -echo\r");
    std::this_thread::sleep_for(300ms);
    std::uint64_t tours = 0;
    for (auto _ : state) {
        ++tours;
        auto t0 = Horloge::now();
        taper("cat " + f + "; echo FIN-DU''-BANC\r");
        // One marker per round: round n ends when n markers have been seen, within 60 s.
        if (!attendre([&] { return suivi->marques >= tours; })) return state.SkipWithError("sortie incomplete");
        state.SetIterationTime(std::chrono::duration<double>(Horloge::now() - t0).count());
    }
    // 50 MiB per round (52,428,800 bytes), the file's size as the header gives it.
    state.SetBytesProcessed(static_cast<std::int64_t>(tours * (50u << 20)));
    if (vue) {
        const std::string b = vue->bilan();
        state.counters["octets_jetes"] = static_cast<double>(nombre(b, "octets_jetes"));
        state.counters["resyncs"] = static_cast<double>(nombre(b, "resynchronisations"));
        state.counters["trous"] = static_cast<double>(vue->page->trous.load());
    }
}
BENCHMARK(BM_Debit)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 1})
    ->ArgNames({"sgr", "vue", "flot"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The page decodes but does not acknowledge while the file is printed, so the host must retain
// what the page has not acknowledged.
void BM_Memoire(benchmark::State& state) {
    const std::string f = fichier(false);
    Hote hote;
    for (auto _ : state) {
        const std::uint64_t rss_avant = kio_statut("VmRSS:");
        VueBanc vue(hote, false, true);
        if (!vue.id) return state.SkipWithError("rattacher");
        vue.taper("stty -echo\r");
        std::this_thread::sleep_for(300ms);
        std::atomic<bool> fin{false};
        std::uint64_t max = 0;
        std::thread echantillons([&] {
            while (!fin) {
                const std::string b = vue.bilan();
                // The peak of retained plus assembly bytes, read by the main thread only after the
                // join.
                max = std::max(max, nombre(b, "retenus") + nombre(b, "assemblage"));
                std::this_thread::sleep_for(10ms);
            }
        });
        vue.taper("cat " + f + "; echo FIN-DU''-BANC\r");
        // The flood is over once the host has nothing more to number.
        std::this_thread::sleep_for(5s);
        fin = true;
        echantillons.join();
        // The host's screen as a fresh view receives it in its snapshot.
        VueBanc temoin(hote, true, true, false);
        std::pair<std::string, std::uint64_t> reference;
        attendre([&] { return !temoin.page->ecran().first.empty(); }, 10s);
        // Lets output that follows the snapshot settle before the reference is taken.
        std::this_thread::sleep_for(300ms);
        reference = temoin.page->ecran();
        const auto t0 = Horloge::now();
        vue.page->accuser_desormais();
        const bool egal = attendre([&] { return vue.page->ecran() == reference; }, 10s);
        const double ms_egal = std::chrono::duration<double, std::milli>(Horloge::now() - t0).count();
        // Caught up when the marker reached the page or its screen matches the reference.
        const bool rattrape = vue.page->suivi.marques >= 1 || vue.page->ecran() == reference;
        state.counters["retenus_max_mio"] = static_cast<double>(max) / (1 << 20);
        // VmHWM is the peak RSS in kB: e.g. 200,000 kB before and a 260,000 kB peak give 58.6 MiB.
        state.counters["rss_croissance_mio"] = static_cast<double>(kio_statut("VmHWM:") - rss_avant) / 1024;
        state.counters["rattrape"] = rattrape ? 1 : 0;
        state.counters["ecran_egal"] = egal ? 1 : 0;
        state.counters["ecran_egal_ms"] = egal ? ms_egal : -1;
        state.counters["octets_jetes"] = static_cast<double>(nombre(vue.bilan(), "octets_jetes"));
    }
}
BENCHMARK(BM_Memoire)->Unit(benchmark::kMillisecond)->Iterations(1);

// Echo stays on here: the echo is what is timed.
void BM_Frappe(benchmark::State& state) {
    const bool par_vue = state.range(0) != 0;
    std::unique_ptr<Deluge> deluge;
    if (state.range(1) != 0) deluge = std::make_unique<Deluge>(fichier(false));
    Hote hote;
    std::unique_ptr<ClientBrut> brut;
    std::unique_ptr<VueBanc> vue;
    if (par_vue)
        vue = std::make_unique<VueBanc>(hote, true);
    else
        brut = std::make_unique<ClientBrut>(hote.nom_canal);
    Suivi& suivi = par_vue ? vue->page->suivi : brut->suivi;
    std::this_thread::sleep_for(500ms);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            const char c = static_cast<char>('a' + i % 26);
            // Set before the character is sent, so an echo that arrives at once is not missed.
            suivi.attendre_echo(c);
            const auto t0 = Horloge::now();
            if (par_vue)
                vue->taper(std::string(1, c));
            else
                brut->taper(std::string(1, c));
            if (!attendre([&] { return suivi.echo().has_value(); }, 2s)) return state.SkipWithError("pas d'echo");
            ms.push_back(std::chrono::duration<double, std::milli>(*suivi.echo() - t0).count());
            std::this_thread::sleep_for(20ms);
            // After every 60th character the line is cleared, 8 times in 500, so bash never edits
            // a line longer than 60 characters.
            if (i % 60 == 59) {
                if (par_vue)
                    vue->taper("\x15");
                else
                    brut->taper("\x15");  // clear the line
                std::this_thread::sleep_for(50ms);
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    // With 500 samples these are `ms[250]` and `ms[495]`.
    state.counters["mediane_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(BM_Frappe)
    ->ArgNames({"vue", "flot"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
