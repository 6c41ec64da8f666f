// Test fixtures for the host: a client that speaks the real protocol over a
// real socket, a host run in-process around its state (no shell) for the
// lease and link tests, and a host run as a real process on a real shell.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "essais/attendre.h"
#include "essais/canal_essai.h"
#include "essais/environnement_essai.h"
#include "session/canal/canal.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"
#include "session/hote/admission.h"
#include "session/hote/demarrage_hote.h"
#include "session/hote/etat_hote.h"

namespace qv::essais {

using namespace std::chrono_literals;

// Joins the prefix, the process id and a process-wide atomic counter, so names never repeat within
// one test program and differ between programs run side by side: the first call with "ep" in
// process 4242 gives "ep-4242-1", the next "ep-4242-2".
inline std::string nom_session_unique(const char* prefixe) {
    static std::atomic<int> compteur{0};
    return std::string(prefixe) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++compteur);
}

// Gives an empty string when nom_canal_hote fails, so a bad name surfaces as a failed open later.
inline std::string nom_canal_de(const std::string& session) {
    auto sid = sid_utilisateur();
    auto nom = nom_canal_hote(sid->sid, session);
    return nom.ok() ? *nom : std::string();
}

// Reads the first 8 payload bytes as a little-endian number: byte 7 is shifted in first and ends
// up most significant, so bytes 01 00 00 00 00 00 00 00 give 1. The payload must hold at least 8
// bytes.
inline std::uint64_t seq_de(const Trame& t) {
    std::uint64_t s = 0;
    for (int i = 7; i >= 0; --i) s = (s << 8) | static_cast<unsigned char>(t.charge[i]);
    return s;
}

// Matches a CONTROL frame whose JSON "action" equals the given text exactly.
inline bool est_controle(const Trame& t, std::string_view action) {
    return t.etiquette == EtiquetteTrame::CONTROL &&
           extraire_texte_json(t.charge, "action") == std::optional<std::string_view>(action);
}
// Matches an ERROR frame whose JSON "code" equals the given text exactly.
inline bool est_erreur(const Trame& t, std::string_view code) {
    return t.etiquette == EtiquetteTrame::ERROR &&
           extraire_texte_json(t.charge, "code") == std::optional<std::string_view>(code);
}

// Reads every frame on its own thread, so the host never sees a slow reader
// unless a test asks for one.
class ClientEssai {
public:
    // Offers protocol 1 as both minimum and maximum, so the host can only agree on version 1.
    static constexpr const char* kHello =
        "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"ui\",\"client_version\":\"essai\"}";

    // On failure canal_ stays null and erreur_ouverture keeps the reason; ouvert, envoyer and
    // lire_en_fond check canal_ before using it.
    explicit ClientEssai(const std::string& nom_canal, bool garder_sortie = true) : garder_sortie_(garder_sortie) {
        auto c = ouvrir_canal(nom_canal);
        if (!c.ok()) {
            erreur_ouverture = c.erreur().texte;
            return;
        }
        canal_ = std::make_shared<Canal>(std::move(*c));
    }
    ~ClientEssai() { fermer(); }

    bool ouvert() const { return canal_ != nullptr; }
    std::string erreur_ouverture;

    // With no channel, fin_ is set at once so every wait returns immediately instead of running
    // out its delay.
    void lire_en_fond() {
        if (!canal_) {
            fin_ = true;
            return;
        }
        lecteur_ = std::thread([this] {
            for (;;) {
                auto r = lire_trame(*canal_);
                // The lock is taken only after the read returns, so waiting threads are not held
                // up by a blocked read.
                std::lock_guard<std::mutex> l(verrou_);
                if (!r.ok() || !*r) {
                    fin_ = true;
                    cv_.notify_all();
                    return;
                }
                Trame t = std::move(**r);
                if (t.etiquette == EtiquetteTrame::OUTPUT) {
                    sequences.push_back(seq_de(t));
                    // Without garder_sortie_ only the 8-byte sequence prefix is kept, which bounds
                    // memory during heavy output; otherwise the text after the prefix is appended
                    // to texte_sortie for attendre_texte.
                    if (!garder_sortie_)
                        t.charge.resize(8);
                    else
                        texte_sortie.append(t.charge, 8, std::string::npos);
                }
                trames_.push_back(std::move(t));
                cv_.notify_all();
            }
        });
    }

    // ecriture_ serializes writers, so frames sent from several threads, such as input and
    // heartbeats, never interleave on the channel.
    Statut envoyer(EtiquetteTrame e, std::string_view charge) {
        if (!canal_) return echec(std::string("canal non ouvert : ") + erreur_ouverture);
        std::lock_guard<std::mutex> l(ecriture_);
        return ecrire_trame(*canal_, e, charge);
    }
    void controle(const std::string& json) { (void)envoyer(EtiquetteTrame::CONTROL, json); }

    // Hello and hello reply, read synchronously within `delai`; then the
    // reader starts.
    std::optional<Trame> saluer(std::string_view hello = kHello, std::chrono::milliseconds delai = 15s) {
        // The reply is read synchronously because the reader thread is not running yet; started
        // earlier, it would take the reply itself.
        if (!canal_ || !envoyer(EtiquetteTrame::HELLO, hello).ok()) return std::nullopt;
        auto r = lire_trame_dans(*canal_, delai);
        if (!r.ok() || !*r) {
            ADD_FAILURE() << "pas de réponse au salut : " << (r.ok() ? "fin du flux" : r.erreur());
            return std::nullopt;
        }
        // id comes from the reply's "client" field, 0 when that field is absent.
        if ((*r)->etiquette == EtiquetteTrame::HELLO_REPLY)
            id = static_cast<std::uint32_t>(extraire_nombre_json((*r)->charge, "client").value_or(0));
        return **r;
    }

    // Hello, attach, then the attach reply.
    bool attacher(std::uint64_t last_seq = 0, bool ecrivain = false, std::string_view hello = kHello) {
        // Order matters: hello and its synchronous reply, then the reader, then ATTACH, whose
        // reply the reader collects.
        auto r = saluer(hello);
        if (!r || r->etiquette != EtiquetteTrame::HELLO_REPLY) return false;
        lire_en_fond();
        std::string a = "{\"session\":\"x\",\"last_seq\":" + std::to_string(last_seq) + ",\"mode\":\"" +
                        (ecrivain ? "writer_request" : "observer") + "\"}";
        (void)envoyer(EtiquetteTrame::ATTACH, a);
        return attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::ATTACH_REPLY; }).has_value();
    }

    // The first frame from the cursor on that matches; the cursor moves past it.
    std::optional<Trame> attendre(const std::function<bool(const Trame&)>& pred,
                                  std::chrono::milliseconds delai = 15s) {
        // Scans from curseur_ onward; frames passed over here are never offered to a later
        // attendre, though trames() still returns them. Ends with nullopt once the reader has
        // stopped and nothing left matches.
        std::unique_lock<std::mutex> l(verrou_);
        auto limite = std::chrono::steady_clock::now() + delai;
        for (;;) {
            for (; curseur_ < trames_.size(); ++curseur_) {
                if (pred(trames_[curseur_])) return trames_[curseur_++];
            }
            if (fin_) return std::nullopt;
            // A timeout ends the wait only when no unscanned frame arrived meanwhile; otherwise
            // the loop scans those frames first.
            if (cv_.wait_until(l, limite) == std::cv_status::timeout && curseur_ >= trames_.size()) return std::nullopt;
        }
    }
    std::optional<Trame> attendre_controle(std::string_view action, std::chrono::milliseconds d = 15s) {
        return attendre([&](const Trame& t) { return est_controle(t, action); }, d);
    }
    std::optional<Trame> attendre_erreur(std::string_view code, std::chrono::milliseconds d = 15s) {
        return attendre([&](const Trame& t) { return est_erreur(t, code); }, d);
    }
    // False both on timeout and when the stream ends without the text appearing.
    bool attendre_texte(const std::string& motif, std::chrono::milliseconds delai = 15s) {
        std::unique_lock<std::mutex> l(verrou_);
        return cv_.wait_for(l, delai, [&] { return texte_sortie.find(motif) != std::string::npos || fin_; }) &&
               texte_sortie.find(motif) != std::string::npos;
    }
    // True once an OUTPUT frame numbered seq or later has been read.
    bool attendre_sequence(std::uint64_t seq, std::chrono::milliseconds delai = 15s) {
        // Only the last sequence is compared, since OUTPUT frames are recorded in arrival order.
        std::unique_lock<std::mutex> l(verrou_);
        auto atteinte = [&] { return !sequences.empty() && sequences.back() >= seq; };
        return cv_.wait_for(l, delai, [&] { return atteinte() || fin_; }) && atteinte();
    }
    bool attendre_fin(std::chrono::milliseconds delai = 15s) {
        std::unique_lock<std::mutex> l(verrou_);
        return cv_.wait_for(l, delai, [&] { return fin_; });
    }
    // Returns copies taken under the lock, so callers can go through them while the reader keeps
    // appending.
    std::vector<Trame> trames() {
        std::lock_guard<std::mutex> l(verrou_);
        return trames_;
    }
    std::vector<std::uint64_t> copie_sequences() {
        std::lock_guard<std::mutex> l(verrou_);
        return sequences;
    }
    std::string copie_texte() {
        std::lock_guard<std::mutex> l(verrou_);
        return texte_sortie;
    }

    // Cancelling unblocks the reader's pending read so the join returns; the reset comes after the
    // join because the reader thread dereferences canal_.
    void fermer() {
        if (canal_) annuler_canal(*canal_);
        if (lecteur_.joinable()) lecteur_.join();
        canal_.reset();
    }
    // Requires an open channel: dereferences canal_ without a check.
    const Canal& canal() const { return *canal_; }

    std::uint32_t id = 0;

private:
    bool garder_sortie_;
    std::shared_ptr<Canal> canal_;
    std::thread lecteur_;
    std::mutex ecriture_;
    std::mutex verrou_;
    std::condition_variable cv_;
    std::vector<Trame> trames_;
    // Index into trames_ of the next frame attendre will examine.
    std::size_t curseur_ = 0;
    // Set by the reader when the stream ends or fails; guarded by verrou_.
    bool fin_ = false;
    std::vector<std::uint64_t> sequences;
    std::string texte_sortie;
};

// Gives an empty string when the file cannot be opened.
inline std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Removed with the test program's own folder.
inline std::string dossier_temporaire() { return dossier_temporaire_essai("quor-hote-essai"); }

// A host without a shell: its state, a listening name and an accept thread
// that hands each connection to servir_client. Output is injected with
// comptabiliser_sortie.
class HoteEnProcessus {
public:
    explicit HoteEnProcessus(std::uint64_t evenements_max = 10000, bool observation_seule = false,
                             OptionsEssaiHote essai = {}, GenreMoteur genre = GenreMoteur::Simple) {
        session = nom_session_unique("ep");
        h = creer_etat_hote(session, genre, observation_seule, 7, evenements_max, essai);
        auto sid = sid_utilisateur();
        h->utilisateur = *sid;
        h->nom_canal = nom_canal_de(session);
        h->texte_identite = ",\"session\":\"" + session + "\"";
        chemin_journal = dossier_temporaire() + "/journal.jsonl";
        h->journal = ouvrir_journal(chemin_journal);
        auto inst = creer_canal_serveur(h->nom_canal, sid->sid, true);
        // When the server channel cannot be created, no accept thread starts, and h is left set up
        // but unreachable.
        if (!inst.ok()) return;
        premiere_ = std::make_shared<Canal>(std::move(*inst));
        courante_ = premiere_;
        accepteur_ = std::thread([this, sid = sid->sid] {
            std::uint32_t n = 0;
            std::shared_ptr<Canal> instance = premiere_;
            for (;;) {
                if (!attendre_connexion(*instance).ok()) return;
                // Each accepted instance is served on a detached thread; client numbers start at 1
                // and grow by one per connection.
                std::thread(servir_client, h, instance, ++n).detach();
                // The stop and the next instance are decided under one lock:
                // an instance made after the destructor cancelled the last
                // one would wait for a client forever, and the join with it.
                std::lock_guard<std::mutex> l(verrou_);
                if (arret_) return;
                auto r = creer_canal_serveur(h->nom_canal, sid, false);
                if (!r.ok()) return;
                instance = std::make_shared<Canal>(std::move(*r));
                courante_ = instance;
            }
        });
    }
    // arret_ is set and the current instance cancelled under the lock the accept loop checks, so
    // the loop either sees the stop or has its new instance cancelled; then the join can finish.
    ~HoteEnProcessus() {
        {
            std::lock_guard<std::mutex> l(verrou_);
            arret_ = true;
            if (courante_) annuler_canal(*courante_);
        }
        if (accepteur_.joinable()) accepteur_.join();
    }

    void sortie(std::string_view octets) {
        // verrou_etat guards the shared state that the client threads also use.
        std::lock_guard<std::mutex> l(h->verrou_etat);
        comptabiliser_sortie(*h, octets);
    }

    std::string journal() { return lire_fichier(chemin_journal); }

    std::shared_ptr<EtatHote> h;
    std::string session;
    std::string chemin_journal;

private:
    std::shared_ptr<Canal> premiere_;
    std::shared_ptr<Canal> courante_;
    std::mutex verrou_;
    bool arret_ = false;  // under verrou_
    std::thread accepteur_;
};

// A real host process on a real shell, forked from the test.
struct HoteProcessus {
    pid_t pid = -1;
    std::string session;
    std::string nom_canal;
    std::string journal;
    std::optional<int> code;

    // The child runs the host and leaves by _exit with its return code, skipping the parent's exit
    // handlers and test teardown. o.journal must be set, as options does.
    static HoteProcessus lancer(OptionsHote o) {
        HoteProcessus p;
        p.session = o.session;
        p.journal = *o.journal;
        p.pid = ::fork();
        if (p.pid == 0) ::_exit(executer_hote(o));
        p.nom_canal = nom_canal_de(o.session);
        return p;
    }
    // Defaults to the "simple" model and a log named after the unique session inside the given
    // folder; tests change any of these before lancer.
    static OptionsHote options(const std::string& dossier, const std::string& commande) {
        OptionsHote o;
        o.session = nom_session_unique("pr");
        o.commande = commande;
        o.journal = dossier + "/hote-" + o.session + ".jsonl";
        o.modele = "simple";
        return o;
    }
    // Waits until the log shows "demarrage" or the process has exited; true only if the host is
    // still running at that point.
    bool demarre() {
        return attendre_que(
                   [&] { return lire_fichier(journal).find("\"demarrage\"") != std::string::npos || fini(); }) &&
               !fini();
    }
    // With delai 0 this checks once; otherwise it polls every 10 ms until the deadline. A signal
    // death maps to 128 plus the signal, so SIGKILL gives 137. The cached code keeps an already
    // reaped pid from being waited on again.
    bool fini(std::chrono::milliseconds delai = 0ms) {
        if (code) return true;
        auto limite = std::chrono::steady_clock::now() + delai;
        do {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return true;
            }
            if (delai.count() > 0) std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < limite);
        return false;
    }
    // A host still running is killed and reaped, waiting up to 5 s.
    ~HoteProcessus() {
        if (pid > 0 && !code) {
            ::kill(pid, SIGKILL);
            fini(5s);
        }
    }
    HoteProcessus() = default;
    HoteProcessus(HoteProcessus&& a) noexcept
        : pid(a.pid),
          session(std::move(a.session)),
          nom_canal(std::move(a.nom_canal)),
          journal(std::move(a.journal)),
          code(a.code) {
        // The moved-from object gets pid -1, so its destructor neither kills nor waits on the
        // child.
        a.pid = -1;
    }
};

}  // namespace qv::essais
