/*
 * Follows one host per detached thread. It reads the host's frames, appends each audited event to
 * evenements.jsonl before acknowledging it, and notes the end of the session. When the link drops,
 * it either reconnects through verifier_hote with a growing delay or calls terminer. terminer
 * classifies how the process ended, journals hote_termine or hote_perdu, removes the host from the
 * directory and hands the child to be reaped. ajouter_evenement serializes appends from all
 * threads under the events lock.
 */
#include "session/gestionnaire/surveillance.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "emulateur/utf8.h"
#include "plateforme/tube.h"
#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"
#include "session/gestionnaire/lancement_hote.h"
#include "session/gestionnaire/verification_hote.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// Filled while frames are read, then read by terminer to choose the event, cause and exit code.
struct Fin {
    bool fin_session = false;
    bool remplace = false;
    // The shell's own exit code, as the host reported it at the end of the
    // session: the host process itself always ends with 0 then.
    std::optional<std::uint64_t> code_shell;
};

// Alive only when both the pid and its start time still match.
bool vivant(const FicheSession& f) { return etat_processus(f.pid, f.start_time).genre == EtatProcessus::Vivant; }

// Waits for the end of the host, at most two seconds.
void attendre_fin_hote(HoteConnu& h) {
    // An owned child is waited on directly. Otherwise the pid is polled every 50 ms.
    if (h.processus && h.processus->valide()) {
        h.processus->attendre_fin(2000);
        return;
    }
    auto limite = std::chrono::steady_clock::now() + 2s;
    while (vivant(h.fiche) && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(50ms);
}

void terminer(EtatGestionnaire& etat, HoteConnu& h, Fin fin) {
    attendre_fin_hote(h);
    auto e = etat_processus(h.fiche.pid, h.fiche.start_time);
    std::string evenement = "hote_perdu";
    std::string cause;
    // Written raw into the JSON, so with no code known it stays a JSON null.
    std::string code = "null";
    // Example: an ended process kept with code 0 and no fin_session gives hote_termine. Code 3
    // gives hote_perdu, processus_termine, code 3. With fin_session and a shell code of 2, the
    // code logged is 2.
    switch (e.genre) {
        case EtatProcessus::Vivant: cause = "connexion_perdue"; break;
        case EtatProcessus::Inaccessible: cause = "indeterminee"; break;
        case EtatProcessus::TermineConserve:
            code = std::to_string(fin.fin_session && fin.code_shell ? *fin.code_shell : e.code);
            if (fin.fin_session || e.code == 0) {
                evenement = "hote_termine";
                cause = "fin_normale";
            } else {
                cause = "processus_termine";
            }
            break;
        case EtatProcessus::Disparu:
        case EtatProcessus::PidReutilise:
            if (fin.fin_session) {
                evenement = "hote_termine";
                cause = "fin_normale";
                if (fin.code_shell) code = std::to_string(*fin.code_shell);
            } else {
                cause = "processus_termine";
            }
            break;
    }
    etat.journaliser(evenement, membres_hote(h.fiche) + MembresJson()
                                                            .texte("cause", cause)
                                                            .brut("code_sortie", code)
                                                            .booleen("gestionnaire_remplace", fin.remplace)
                                                            .membres());
    // Removed from the directory before the child is left to be reaped.
    retirer_hote(etat, h.fiche.session);
    if (h.processus) laisser_enfant(std::move(*h.processus));
}

}  // namespace

std::optional<std::string> ligne_evenement_relaye(std::string_view session, std::string_view evenement) {
    // Parses without exceptions; anything but a JSON object gives none.
    const auto lu = nlohmann::ordered_json::parse(evenement, nullptr, false);
    if (lu.is_discarded() || !lu.is_object()) return std::nullopt;
    nlohmann::ordered_json ligne;
    // session is set first and any session member from the host is dropped, so the line always
    // names the manager's session.
    ligne["session"] = session;
    for (const auto& [cle, valeur] : lu.items())
        if (cle != "session") ligne[cle] = valeur;
    // Invalid UTF-8 in strings is replaced instead of making dump throw.
    return ligne.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Statut ajouter_evenement(EtatGestionnaire& etat, std::string_view ligne) {
    // The lock keeps lines from several host threads from interleaving. The loop handles partial
    // writes and EINTR.
    std::lock_guard g(etat.evenements.verrou);
    if (!etat.evenements.fd.valide()) return echec("evenements.jsonl non ouvert");
    while (!ligne.empty()) {
        auto n = ::write(etat.evenements.fd.get(), ligne.data(), ligne.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return echec(texte_erreur_systeme("WriteFile", errno));
        }
        ligne.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// `dernier` is the highest evt_seq already stored for this host.
void suivre_hote(std::shared_ptr<EtatGestionnaire> etat, HoteConnu h, std::uint64_t dernier) {
    Fin fin;
    for (;;) {
        // Reading: every audited event is stored before it is acknowledged.
        while (h.connexion) {
            auto r = lire_trame(*h.connexion);
            if (!r.ok() || !r->has_value()) break;
            const Trame& t = **r;
            if (t.etiquette == EtiquetteTrame::EVENT && !t.charge.empty() && t.charge[0] == '{') {
                const std::string texte = texte_utf8_valide(t.charge);
                const std::uint64_t evt = extraire_nombre_json(texte, "evt_seq").value_or(0);
                if (extraire_texte_json(texte, "evenement") == "fin_session") {
                    fin.fin_session = true;
                    fin.code_shell = extraire_nombre_json(texte, "code_sortie");
                }
                // Sent again by a host after a new link: acknowledged, not stored twice.
                if (auto ligne = ligne_evenement_relaye(h.fiche.session, texte); !ligne) {
                    etat->journaliser("evenement_illisible", MembresJson().texte("session", h.fiche.session).membres());
                } else if (!(evt >= 1 && evt <= dernier)) {
                    auto ecrit = ajouter_evenement(*etat, *ligne);
                    if (!ecrit.ok()) {
                        etat->journaliser(
                            "collecte_impossible",
                            MembresJson().texte("session", h.fiche.session).texte("message", ecrit.erreur()).membres());
                        // After a failed append, neither dernier nor the ack advances, so a resent
                        // copy would be stored.
                        continue;
                    }
                }
                dernier = std::max(dernier, evt);
                // An event without evt_seq is never acknowledged.
                if (evt != 0)
                    (void)ecrire_trame(*h.connexion, EtiquetteTrame::CONTROL,
                                       MembresJson().texte("action", "ack").nombre("evt_seq", evt).objet());
            } else if (t.etiquette == EtiquetteTrame::CONTROL &&
                       extraire_texte_json(t.charge, "action") == "manager_replaced") {
                fin.remplace = true;
                // The link is dropped before terminer, which logs gestionnaire_remplace as true.
                h.connexion.reset();
                terminer(*etat, h, fin);
                return;
            }
        }
        h.connexion.reset();
        // Reading stopped. The session ends here if the host announced its end or its process is
        // gone.
        if (fin.fin_session || !vivant(h.fiche)) {
            terminer(*etat, h, fin);
            return;
        }

        // Reconnecting. A host that still runs as the same process keeps its
        // place in the directory however long it takes to answer.
        bool relie = false;
        for (std::uint32_t essai = 1; !relie; ++essai) {
            // Waits 200 ms times the attempt number, capped at 25: 200 ms, 400 ms, and so on up to
            // 5 s from the 25th try.
            std::this_thread::sleep_for(std::chrono::milliseconds(200) * std::min<std::uint32_t>(essai, 25));
            auto v = verifier_hote(etat->identite.sid, h.fiche);
            if (v.ok()) {
                etat->journaliser("hote_reconnecte", MembresJson()
                                                         .texte("session", h.fiche.session)
                                                         .nombre("pid", h.fiche.pid)
                                                         .nombre("generation", h.fiche.generation)
                                                         .nombre("essai", essai)
                                                         .nombre("dernier_evt_seq", dernier)
                                                         .membres());
                h.connexion.emplace(std::move(v->canal));
                relie = true;
            } else if (v.erreur().cause == "identite_incoherente") {
                etat->journaliser("hote_perdu", membres_hote(h.fiche) + MembresJson()
                                                                            .texte("cause", "identite_incoherente")
                                                                            .texte("phase", "reconnexion")
                                                                            .texte("detail", v.erreur().detail)
                                                                            .membres());
                retirer_hote(*etat, h.fiche.session);
                if (h.processus) laisser_enfant(std::move(*h.processus));
                return;
            } else if (v.erreur().cause != "connexion_perdue" || !vivant(h.fiche)) {
                terminer(*etat, h, fin);
                return;
            }
        }
    }
}

void demarrer_surveillance(std::shared_ptr<EtatGestionnaire> etat, HoteConnu hote, std::uint64_t dernier_evt_seq) {
    // The detached thread holds its own shared_ptr, which keeps the manager state alive while it
    // runs.
    std::thread(suivre_hote, std::move(etat), std::move(hote), dernier_evt_seq).detach();
}

}  // namespace qv
