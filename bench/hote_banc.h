// What the host benchmarks share: a real host process forked from the
// benchmark, clients that attach to it, and readers that drain its output.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"
#include "session/hote/demarrage_hote.h"

namespace qv::banc {

using namespace std::chrono_literals;
constexpr std::string_view kMarque = "FIN-DU-BANC";

struct Hote {
    pid_t pid = -1;
    std::string nom_canal;
    std::string session;

    explicit Hote(const std::string& modele, std::string commande = "bash --norc --noprofile -i") {
        session = "banc-" + std::to_string(::getpid()) + "-" + std::to_string(compteur()++);
        OptionsHote o;
        o.session = session;
        o.commande = std::move(commande);
        o.modele = modele;
        pid = ::fork();
        if (pid == 0) ::_exit(executer_hote(o));
        nom_canal = *nom_canal_hote(sid_utilisateur()->sid, session);
    }
    ~Hote() {
        // Never kill(-1): a failed fork leaves no process of ours to stop.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    static int& compteur() {
        static int n = 0;
        return n;
    }
};

inline std::shared_ptr<Canal> connecter(const std::string& nom) {
    // A loaded machine may take a while to start the host.
    for (int i = 0; i < 3000; ++i) {
        auto c = ouvrir_canal(nom);
        if (c.ok()) return std::make_shared<Canal>(std::move(*c));
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// Hello and attach; returns the attach reply.
inline std::optional<Trame> attacher(const Canal& c, std::uint64_t last_seq, bool ecrivain) {
    (void)ecrire_trame(c, EtiquetteTrame::HELLO, "{\"protocol_min\":1,\"client_kind\":\"ui\"}");
    auto r = lire_trame(c);
    if (!r.ok() || !*r) return std::nullopt;
    (void)ecrire_trame(c, EtiquetteTrame::ATTACH,
                       "{\"last_seq\":" + std::to_string(last_seq) + ",\"mode\":\"" +
                           (ecrivain ? "writer_request" : "observer") + "\"}");
    for (;;) {
        auto t = lire_trame(c);
        if (!t.ok() || !*t) return std::nullopt;
        if ((*t)->etiquette == EtiquetteTrame::ATTACH_REPLY) return **t;
    }
}

// Reads OUTPUT until the marker has gone by `attendues` times.
class Lecteur {
public:
    Lecteur(std::shared_ptr<Canal> c) : canal_(std::move(c)), fil_([this] { boucle(); }) {}
    ~Lecteur() {
        annuler_canal(*canal_);
        fil_.join();
    }
    std::uint64_t vues() const { return vues_.load(); }
    std::uint64_t derniere_seq() const { return seq_.load(); }
    std::uint64_t octets() const { return octets_.load(); }
    // The oldest last_seq that a replay still covers: at most `morceaux`
    // chunks back, with the chunks after it holding at most `octets` bytes
    // (what the host retains). Chunks vary in size, so only the reader knows.
    std::uint64_t rejouable(std::uint64_t morceaux, std::uint64_t octets) const {
        std::lock_guard<std::mutex> g(verrou_);
        std::uint64_t total = 0, l = seq_.load();
        for (auto it = recents_.rbegin(); it != recents_.rend() && seq_.load() - it->first < morceaux; ++it) {
            if (total + it->second > octets) break;
            total += it->second;
            l = it->first - 1;
        }
        return l;
    }

private:
    void boucle() {
        std::string queue;
        for (;;) {
            auto t = lire_trame(*canal_);
            if (!t.ok() || !*t) return;
            if ((*t)->etiquette != EtiquetteTrame::OUTPUT) continue;
            std::uint64_t s = 0;
            for (int i = 7; i >= 0; --i) s = (s << 8) | static_cast<unsigned char>((*t)->charge[i]);
            seq_ = s;
            octets_ += (*t)->charge.size() - 8;
            {
                std::lock_guard<std::mutex> g(verrou_);
                recents_.emplace_back(s, (*t)->charge.size() - 8);
                if (recents_.size() > 4096) recents_.pop_front();
            }
            queue.append((*t)->charge, 8);
            for (auto p = queue.find(kMarque); p != std::string::npos; p = queue.find(kMarque, p + 1)) ++vues_;
            if (queue.size() > kMarque.size()) queue.erase(0, queue.size() - kMarque.size() + 1);
        }
    }
    std::shared_ptr<Canal> canal_;
    std::atomic<std::uint64_t> vues_{0};
    std::atomic<std::uint64_t> seq_{0};
    std::atomic<std::uint64_t> octets_{0};
    mutable std::mutex verrou_;
    std::deque<std::pair<std::uint64_t, std::size_t>> recents_;
    std::thread fil_;
};

inline void taper(const Canal& c, const std::string& texte) { (void)ecrire_trame(c, EtiquetteTrame::INPUT, texte); }

inline bool attendre(const std::function<bool()>& p, std::chrono::seconds d = 30s) {
    auto limite = std::chrono::steady_clock::now() + d;
    while (!p()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// 50 MiB of 76-column base64 lines, or of SGR-dense text, made once in /tmp
// and readable by every account (the window benchmarks run unprivileged).
inline std::string fichier_banc(bool sgr) {
    const std::size_t taille = 50u << 20;
    std::string chemin = std::string("/tmp/qv-banc-vue-") + (sgr ? "sgr" : "base64") + ".txt";
    std::ifstream existe(chemin, std::ios::ate);
    if (existe && static_cast<std::size_t>(existe.tellg()) >= taille) return chemin;
    std::ofstream f(chemin, std::ios::trunc);
    std::mt19937 alea(42);
    static constexpr char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t ecrit = 0, n = 0;
    while (ecrit < taille) {
        std::string ligne;
        if (sgr) {
            for (int i = 0; i < 10; ++i)
                ligne += "\033[1;3" + std::to_string((n + i) % 8) + ";4" + std::to_string((n + i + 3) % 8) + "mmot" +
                         std::to_string(i) + "\033[0m ";
        } else {
            for (int i = 0; i < 76; ++i) ligne += b64[alea() % 64];
        }
        ligne += "\n";
        f << ligne;
        ecrit += ligne.size();
        ++n;
    }
    return chemin;
}

}  // namespace qv::banc
