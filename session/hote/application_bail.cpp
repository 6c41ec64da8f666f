/*
 * Turns each lease outcome into CONTROL notifications, ERROR frames and audited events, through
 * one visitor with a handler for each outcome kind. Two watchers run alongside. One flags a writer
 * whose heartbeats have stopped, under the state lock. The other waits for a suspended writer's
 * process to end and then releases that suspension under both locks.
 */
#include "session/hote/application_bail.h"

#include <thread>

#include "session/hote/controle.h"
#include "session/hote/lien_gestionnaire.h"

namespace qv {

namespace {

namespace nc = notification_controle;
using namespace issue_bail;

// With a check every 250 ms, a silent writer is flagged between 6 and about 6.25 seconds after its
// last heartbeat.
constexpr auto kSilenceSuspect = std::chrono::seconds(6);
constexpr auto kPeriodeSurveillance = std::chrono::milliseconds(250);

std::string n(std::uint64_t v) { return std::to_string(v); }
// Every audited event from this file carries the security class.
const char* kClasse = ",\"classe\":\"securite\"";

// acteur is the client whose action produced the outcome, and it receives Refus errors and pending
// notices. cause is added to the JSON as given.
struct Application {
    EtatHote& h;
    std::uint32_t acteur;
    std::string_view cause;

    void controle(std::uint32_t a, const std::string& texte) { envoyer_a(h, a, EtiquetteTrame::CONTROL, texte); }
    void tous_sauf(std::uint32_t x, const std::string& texte) { diffuser(h, EtiquetteTrame::CONTROL, texte, x); }
    std::string cause_json() const { return ",\"cause\":\"" + std::string(cause) + "\""; }

    void operator()(const Accorde& a) {
        const Bail& b = a.bail;
        // The revocation names the new writer and a generation one below the grant's, for example
        // 4 when generation 5 is granted.
        if (a.revoque) controle(*a.revoque, nc::revoked(b.ecrivain, b.generation - 1));
        controle(b.ecrivain, nc::grant(b.id, b.generation));
        tous_sauf(b.ecrivain, nc::writer_changed(b.ecrivain, b.generation));
        ecrire_evenement_audite(h, "bail_accorde",
                                std::string(kClasse) + ",\"client\":" + n(b.ecrivain) +
                                    ",\"generation\":" + n(b.generation) +
                                    ",\"revoque\":" + (a.revoque ? n(*a.revoque) : "null") + cause_json());
    }
    void operator()(const EnAttente& e) {
        // With no current lease, the pending notice reports generation 0.
        std::uint64_t g = h.bail.courant ? h.bail.courant->generation : 0;
        // The lease holder learns who asks, and the asker learns whom it waits on.
        controle(e.ecrivain, nc::request_pending(acteur, g));
        controle(acteur, nc::pending(e.ecrivain));
        ecrire_evenement_audite(h, "demande_ecriture",
                                std::string(kClasse) + ",\"client\":" + n(acteur) + ",\"ecrivain\":" + n(e.ecrivain));
    }
    void operator()(const Refusee& r) {
        controle(r.client, nc::denied());
        ecrire_evenement_audite(h, "demande_refusee",
                                std::string(kClasse) + ",\"client\":" + n(r.client) + ",\"par\":" + n(acteur));
    }
    void operator()(const Libere& l) {
        controle(l.ancien.ecrivain, nc::released(l.ancien.generation));
        // A null writer tells every other client that nobody holds the lease now. Each cancelled
        // request is told separately.
        tous_sauf(l.ancien.ecrivain, nc::writer_changed(std::nullopt, l.ancien.generation));
        for (std::uint32_t c : l.annules) controle(c, nc::request_cancelled());
        ecrire_evenement_audite(h, "bail_libere",
                                std::string(kClasse) + ",\"client\":" + n(l.ancien.ecrivain) +
                                    ",\"generation\":" + n(l.ancien.generation) + cause_json() +
                                    ",\"demandes_annulees\":" + n(l.annules.size()));
    }
    void operator()(const Suspendu& s) {
        // Only the others are told. The absent writer itself receives nothing.
        tous_sauf(s.bail.ecrivain, nc::writer_absent(s.bail.ecrivain, s.bail.generation));
        ecrire_evenement_audite(h, "bail_suspendu",
                                std::string(kClasse) + ",\"client\":" + n(s.bail.ecrivain) +
                                    ",\"generation\":" + n(s.bail.generation) + cause_json());
    }
    void operator()(const Refus& r) {
        // A refusal reaches only the actor, as an ERROR frame rather than a CONTROL one.
        envoyer_a(h, acteur, EtiquetteTrame::ERROR, texte_erreur(r.code));
        ecrire_evenement_audite(
            h, "controle_refuse",
            std::string(kClasse) + ",\"client\":" + n(acteur) + ",\"code\":\"" + r.code + "\"" + cause_json());
    }
    // Nothing to notify or audit.
    void operator()(const Rien&) {}
};

}  // namespace

void appliquer_issue_bail(EtatHote& h, std::uint32_t acteur, const IssueBail& issue, std::string_view cause) {
    std::visit(Application{h, acteur, cause}, issue);
}

void verifier_ecrivain(EtatHote& h, InstantMonotone maintenant) {
    if (!h.bail.courant || h.bail.suspendu) return;
    const Bail& b = *h.bail.courant;
    // A writer already marked suspect is not reported again while the mark stays.
    if (h.ecrivain_suspect == b.ecrivain) return;
    // Input waiting for the shell holds back everything the writer sent
    // after it, its heartbeats included: that is the shell's slowness.
    if (h.entree_retenue == b.ecrivain) return;
    auto it = h.battements.find(b.ecrivain);
    // A writer with no recorded heartbeat is never flagged.
    if (it == h.battements.end()) return;
    auto ecoule = maintenant - it->second;
    // For example, 6.5 s of silence is flagged with silence_ms 6500, while exactly 6 s is not.
    if (ecoule <= kSilenceSuspect) return;
    h.ecrivain_suspect = b.ecrivain;
    auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ecoule).count());
    // Everyone but the writer is warned, and the lease stays with the writer.
    diffuser(h, EtiquetteTrame::CONTROL, nc::writer_suspect(b.ecrivain, b.generation, ms), b.ecrivain);
    ecrire_evenement_audite(h, "ecrivain_suspect",
                            std::string(kClasse) + ",\"client\":" + n(b.ecrivain) + ",\"generation\":" +
                                n(b.generation) + ",\"silence_ms\":" + n(ms) + ",\"bail_conserve\":true");
}

void surveiller_ecrivain(std::shared_ptr<EtatHote> h) {
    for (;;) {
        std::this_thread::sleep_for(kPeriodeSurveillance);
        // The state lock is taken for each round, and the time comes from the host's clock.
        std::lock_guard<std::mutex> l(h->verrou_etat);
        verifier_ecrivain(*h, h->horloge());
    }
}

void surveiller_processus_client(std::shared_ptr<EtatHote> h, ProcessusEnfant processus, std::uint64_t generation,
                                 std::uint32_t client) {
    // Waits without holding any lock, so the lease stays suspended while the process lives.
    processus.attendre_fin(-1);
    std::lock_guard<std::mutex> le(h->verrou_entree);
    std::lock_guard<std::mutex> l(h->verrou_etat);
    // Passes the generation recorded at suspension to the release, and the outcome is applied with
    // this client as actor.
    IssueBail issue = liberer_bail_suspendu(h->bail, generation);
    appliquer_issue_bail(*h, client, issue, "processus_client_termine");
}

}  // namespace qv
