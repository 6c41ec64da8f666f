/*
 * Starts a session host as a child process and connects to its socket as its manager. lancer_hote
 * builds the host's arguments and environment, launches the child, then calls
 * connecter_hote_gestionnaire. That function retries opening the socket until the deadline, checks
 * that the server is the expected pid, and exchanges hellos under a Minuterie that cancels the
 * channel if the host stalls. If anything fails after the launch, laisser_enfant gives the child
 * to a detached thread that reaps it. On success, the reply's hote_pid and hote_creation complete
 * the session record, which is returned in HoteConnu with the channel and the child.
 */
#include "session/gestionnaire/lancement_hote.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "emulateur/utf8.h"
#include "plateforme/lancement.h"
#include "plateforme/tube.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"

namespace qv {

namespace {

using Horloge = std::chrono::steady_clock;

// Cancels the channel's blocking calls once the deadline passes, so that a
// server that accepts but never answers cannot hold the caller for ever.
class Minuterie {
public:
    // The thread waits on cv_ until `limite` or until the destructor sets fini_, and calls
    // annuler_canal only on timeout. The channel is held by reference, so it must outlive this
    // object.
    Minuterie(const Canal& canal, Horloge::time_point limite)
        : fil_([this, &canal, limite] {
              std::unique_lock l(m_);
              if (!cv_.wait_until(l, limite, [this] { return fini_; })) annuler_canal(canal);
          }) {}
    // fini_ is set under the lock, and the wait has a predicate, so a notify that comes before the
    // thread starts waiting is not lost. The join means the thread is over before the object goes.
    ~Minuterie() {
        {
            std::lock_guard g(m_);
            fini_ = true;
        }
        cv_.notify_all();
        fil_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool fini_ = false;
    // Declared last, so the mutex, condition and flag are built before the thread that uses them
    // starts.
    std::thread fil_;
};

// Gives the label and at most the first 32 payload bytes in decimal. For example, label 3 with
// payload "ab" gives "trame 3 [97,98]", and a longer payload ends with ",...".
std::string decrire_trame(const Trame& t) {
    std::string s = "trame " + std::to_string(static_cast<unsigned>(t.etiquette)) + " [";
    for (std::size_t i = 0; i < t.charge.size() && i < 32; ++i) {
        if (i > 0) s += ",";
        s += std::to_string(static_cast<unsigned char>(t.charge[i]));
    }
    if (t.charge.size() > 32) s += ",...";
    return s + "]";
}

}  // namespace

Resultat<LienHote> connecter_hote_gestionnaire(std::string_view sid, std::string_view session, std::uint32_t limite_s,
                                               std::optional<std::uint32_t> pid_attendu, ProcessusEnfant* enfant) {
    auto nom = nom_canal_hote(sid, session);
    if (!nom.ok()) return echec(nom.erreur());
    const auto debut = Horloge::now();
    const auto limite = debut + std::chrono::seconds(limite_s);
    std::optional<Canal> canal;
    for (;;) {
        auto c = ouvrir_canal_client(*nom);
        if (c.ok()) {
            canal.emplace(std::move(*c));
            break;
        }
        const auto& e = c.erreur();
        // Only "not found" and "busy" are retried, and only before the deadline. Any other error
        // is returned at once.
        bool reessayer = (e.code == CODE_FICHIER_INTROUVABLE || e.code == CODE_TUBE_OCCUPE) && Horloge::now() < limite;
        // Polls the child with a zero wait. If it has already ended, more retries cannot succeed,
        // so its exit code is reported instead.
        if (reessayer && enfant != nullptr && enfant->attendre_fin(0)) {
            auto code = enfant->code_sortie();
            return echec("hote arrêté au démarrage (code " + (code ? std::to_string(*code) : std::string("inconnu")) +
                         ")");
        }
        if (!reessayer) return echec(e.texte);
        // 100 ms between attempts, so the 10 s limit used by lancer_hote allows about a hundred
        // tries.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    if (pid_attendu) {
        auto pair = pair_tube(*canal);
        if (!pair.ok()) return echec(texte_erreur_systeme("serveur du canal", pair.erreur()));
        if (static_cast<std::uint32_t>(pair->pid) != *pid_attendu)
            return echec("serveur du canal : processus " + std::to_string(pair->pid) + " au lieu de " +
                         std::to_string(*pid_attendu));
    }

    // These are kept outside the block so that the Minuterie has joined its thread before the
    // results are used.
    std::optional<Trame> recue;
    std::string erreur;
    {
        // The exchange gets what is left of the limit, and at least a second.
        Minuterie minuterie(*canal, std::max(limite, Horloge::now() + std::chrono::seconds(1)));
        auto e = ecrire_trame(*canal, EtiquetteTrame::HELLO, HELLO_GESTIONNAIRE);
        if (!e.ok()) {
            erreur = e.erreur();
        } else {
            auto r = lire_trame(*canal);
            if (!r.ok())
                erreur = r.erreur();
            else if (!r->has_value())
                erreur = "réponse inattendue : fin du canal";
            else
                recue = std::move(**r);
        }
    }
    // The only path that leaves erreur empty also fills recue, so the dereference below relies on
    // that.
    if (!erreur.empty()) return echec(erreur);
    if (recue->etiquette != EtiquetteTrame::HELLO_REPLY) return echec("réponse inattendue : " + decrire_trame(*recue));
    // The reply payload is made valid UTF-8 before it is stored as text.
    return LienHote{std::move(*canal), texte_utf8_valide(recue->charge)};
}

void laisser_enfant(ProcessusEnfant enfant) {
    if (!enfant.valide() || enfant.attendre_fin(0)) return;  // its destructor reaps it
    // The thread owns the child, waits for it with no limit and reaps it. It is detached so that
    // the caller never blocks.
    std::thread([e = std::move(enfant)]() mutable {
        e.attendre_fin(-1);
        (void)e.recolter();
    }).detach();
}

Resultat<HoteConnu> lancer_hote(const std::string& programme_hote, const std::string& dossier, std::string_view sid,
                                std::string_view session, std::string_view commande, std::uint64_t generation,
                                const FicheSession& modele) {
    // A name the host would refuse is refused here, before any process runs.
    if (auto nom = verifier_nom_session(session); !nom.ok()) return echec(nom.erreur());
    // An empty programme_hote means this program's own executable path.
    auto programme = programme_hote.empty() ? chemin_programme() : Resultat<std::string>(programme_hote);
    if (!programme.ok()) return echec(programme.erreur());
    // The journal path is built from the folder and session. For example, "/d" and "s1" give
    // "/d/hote-s1.jsonl".
    std::vector<std::string> args = {*programme,     "hote",
                                     "--session",    std::string(session),
                                     "--commande",   std::string(commande),
                                     "--journal",    dossier + "/hote-" + std::string(session) + ".jsonl",
                                     "--generation", std::to_string(generation)};
    auto env = environnement_processus();
    // The caller's value is passed on when it is set and valid UTF-8. Otherwise the host gets "1".
    const char* ed2 = std::getenv("QV_ED2_SANS_HISTORIQUE");
    fixer_variable(env, "QV_ED2_SANS_HISTORIQUE",
                   ed2 != nullptr && utf8_valide(ed2) ? std::string_view(ed2) : std::string_view("1"));

    auto enfant = lancer_enfant(args, env);
    if (!enfant.ok()) return echec(enfant.erreur());
    const std::uint32_t pid = enfant->pid();

    // Ten seconds to connect, with the server required to be this child, and the child used to
    // stop waiting early.
    auto lien = connecter_hote_gestionnaire(sid, session, 10, pid, &*enfant);
    if (!lien.ok()) {
        laisser_enfant(std::move(*enfant));
        // A pid mismatch, found by its message prefix, means another process serves this session's
        // socket. It is reported as nom_deja_pris.
        if (lien.erreur().rfind("serveur du canal : processus", 0) == 0)
            return echec("nom_deja_pris : " + lien.erreur());
        return echec(lien.erreur());
    }
    auto hote_pid = extraire_nombre_json(lien->reponse, "hote_pid");
    // The hello reply must also name this child. A missing hote_pid counts as a mismatch.
    if (!hote_pid || *hote_pid != pid) {
        laisser_enfant(std::move(*enfant));
        return echec("nom_deja_pris : " + lien->reponse);
    }

    HoteConnu h;
    h.fiche = modele;
    h.fiche.session = std::string(session);
    h.fiche.pid = pid;
    // A reply without hote_creation leaves start_time at 0.
    h.fiche.start_time = extraire_nombre_json(lien->reponse, "hote_creation").value_or(0);
    h.fiche.generation = generation;
    h.connexion.emplace(std::move(lien->canal));
    h.processus.emplace(std::move(*enfant));
    return h;
}

}  // namespace qv
