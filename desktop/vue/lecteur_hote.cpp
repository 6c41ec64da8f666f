/*
 * Reads a view's host connection on one thread and turns its frames into messages on the view's
 * flux. A snapshot header starts an assembly; snapshot data and history pages fill it. Output and
 * control notices arriving meanwhile are held, and on completion everything is pushed in order
 * under one snapshot id. When a connection ends, the reader tries to resume with the last sequence
 * number and any kept lease id. When reading stops for good, it stores the view's final message,
 * wakes waiters and cancels the connection.
 */
#include "desktop/vue/lecteur_hote.h"

#include <algorithm>
#include <limits>

#include "desktop/flux/messages_canal.h"
#include "desktop/vue/rattacher.h"
#include "desktop/webvue/erreur_fatale.h"
#include "session/canal/noms_canal.h"
#include "session/client_hote/bail_client.h"
#include "session/client_hote/connexion_client.h"
#include "session/client_hote/messages_hote.h"
#include "session/client_hote/numerotation.h"

namespace qv {

namespace {

class Lecteur {
public:
    Lecteur(std::shared_ptr<Vue> vue, std::uint64_t generation, std::shared_ptr<RegistreBaux> baux)
        : vue_(std::move(vue)), v_(*vue_), generation_(generation), registre_(std::move(baux)), baux_(*registre_) {}

    // Reads until the connection ends, fails or the session ends.
    void lire() {
        for (;;) {
            // A read error or the absence of a frame ends this connection's reading.
            auto r = lire_trame(*v_.connexion);
            if (!r.ok() || !r->has_value()) return;
            // Counts the frames of the current connection; reprendre refuses to reconnect when
            // this is still zero.
            ++trames_lues_;
            Trame& t = **r;
            // The view's frame hook, when set, sees each frame before it is handled.
            if (v_.sonde_trame) v_.sonde_trame(t);
            switch (t.etiquette) {
                case EtiquetteTrame::OUTPUT: sous_verrou([&] { sortie(t.charge); }); break;
                case EtiquetteTrame::SNAPSHOT_HEADER: sous_verrou([&] { entete(t.charge); }); break;
                case EtiquetteTrame::SNAPSHOT_DATA: sous_verrou([&] { octets_instantane(t.charge); }); break;
                case EtiquetteTrame::HISTORY: sous_verrou([&] { page(t.charge); }); break;
                // CONTROL is not wrapped here: controle tracks the lease outside the flux lock and
                // takes that lock itself.
                case EtiquetteTrame::CONTROL: controle(t.charge); break;
                case EtiquetteTrame::ERROR: enfiler_message(v_, message_canal::erreur_hote(t.charge)); break;
                // The end of the session forgets the lease in both the client and the registry.
                // fin_session_ being set then makes reprendre refuse.
                case EtiquetteTrame::END:
                    bail_.oublier();
                    retirer_bail_session(baux_, v_.session);
                    fin_session_ = message_canal::fin_session(t.charge);
                    return;
                default: break;  // replies, heartbeat echoes, audited events
            }
        }
    }

    // After the connection ended: true when the view reads again on a new
    // one. Not after a detach or the end of the session, nor when the last
    // connection brought nothing (a host that takes connections and drops
    // them would make this loop).
    bool reprendre() {
        if (v_.arret || fin_session_ || trames_lues_ == 0) return false;
        // Reset so that a new connection which also brings nothing stops the next round.
        trames_lues_ = 0;
        auto moi = identite_processus();
        if (!moi.ok()) return false;
        auto nom = nom_canal_hote(moi->sid, v_.session);
        if (!nom.ok()) return false;
        // The loss is reported to the lease client before prendre_reprise gives the lease id to
        // offer.
        bail_.connexion_perdue();
        const std::optional<std::string> bail = bail_.prendre_reprise();
        auto r = reprendre_hote(*nom, CLIENT_VUE, v_.session, numeros_.derniere(), false, bail, ATTENTE_HOTE);
        if (!r.ok()) {
            // Records a missing host so that finir chooses the absent-host text.
            hote_absent_ = r.erreur().hote_absent;
            return false;
        }
        // A detach during the reconnection wait ends the view; the new connection is then not
        // installed.
        if (v_.arret) return false;
        {
            // The connection is replaced under the view's write lock.
            std::lock_guard<std::mutex> g(v_.verrou_ecriture);
            v_.connexion = std::make_shared<Canal>(std::move(r->canal));
        }
        // History page requests on the new connection carry the host's new generation.
        generation_ = r->generation_hote;
        sous_verrou([&] {
            // Pages asked on the lost connection will never come.
            abandonner_assemblage(assemblage_, flux(), "reconnexion");
            // Tells the page the last sequence number, whether a lease id was offered, and
            // r->attache.
            pousser_message(flux(), message_canal::reconnecte(numeros_.derniere(), bail.has_value(), r->attache));
        });
        return true;
    }

    // The end steps; run once, also when the reading failed on its way.
    void finir() {
        // fini_ makes a second call, such as the guard's after a normal end, do nothing.
        if (fini_) return;
        fini_ = true;
        std::string final;
        // The final message is chosen in priority order: session end, detach, absent host, then
        // plain lost connection.
        if (fin_session_)
            final = std::move(*fin_session_);
        else if (v_.arret)
            final = message_canal::detache();
        else if (hote_absent_)
            final = message_canal::connexion_perdue(TEXTE_HOTE_ABSENT);
        else
            final = message_canal::connexion_perdue();
        {
            std::lock_guard<std::mutex> g(v_.verrou_flux);
            // The assembly is dropped without the abandon messages, since the final message
            // follows.
            assemblage_.reset();
            v_.octets_assemblage = 0;
        }
        {
            std::lock_guard<std::mutex> g(v_.verrou_final);
            v_.message_final = std::move(final);
        }
        // Set after message_final is stored, so a woken waiter that sees the flag finds the
        // message.
        v_.lecteur_fini = true;
        v_.reveiller();
        // Nobody reads this connection any more: the host must see it end
        // rather than queue output for us until it drops us.
        annuler_canal(*v_.connexion);
    }

private:
    template <class F>
    void sous_verrou(F&& f) {
        std::optional<RequeteHistorique> a_demander;
        {
            std::lock_guard<std::mutex> g(v_.verrou_flux);
            f();
            v_.octets_assemblage = assemblage_ ? assemblage_->octets_tenus() : 0;
            a_demander = std::exchange(a_demander_, std::nullopt);
        }
        v_.reveil.notify_one();
        if (a_demander) {
            // A failed request is not fatal: the assembly then waits until it
            // is replaced, abandoned or the view ends.
            (void)envoyer_trame(v_, EtiquetteTrame::HISTORY,
                                texte_requete_page(v_.session, generation_, a_demander->page, a_demander->taille));
        }
    }

    Flux& flux() { return v_.flux; }

    LimitesAssemblage limites() const {
        const LimitesFlux& l = v_.flux.limites;
        return LimitesAssemblage{l.instantane_max, l.historique_max, l.sortie_retenue_max};
    }

    // Example: with the last sequence at 10, an output of seq 13 gives attendu 11, and trou(11,
    // 13) is pushed when suivre reports a gap. Then the output goes straight out when no assembly
    // is pending. It is held in the assembly of the same epoch, which is abandoned if it
    // overflows. It abandons an assembly of an older epoch and goes out.
    void sortie(std::string_view charge) {
        if (const auto lue = lire_sortie(charge)) {
            const std::uint64_t attendu = numeros_.derniere() + 1;
            if (numeros_.suivre(lue->seq)) pousser_message(flux(), message_canal::trou(attendu, lue->seq));
            if (!assemblage_) {
                ajouter_sortie(flux(), lue->octets);
            } else if (assemblage_->epoque == flux().epoque) {
                if (assemblage_->instantane.retenir(lue->octets) == AssemblageInstantane::Retenue::debordement)
                    abandonner_assemblage(assemblage_, flux(), "fragments_en_retard");
            } else {
                abandonner_assemblage(assemblage_, flux(), "perime");
                ajouter_sortie(flux(), lue->octets);
            }
        }
        verifier_completion();
    }

    void entete(std::string_view charge) {
        EnteteInstantaneLue lue = lire_entete_instantane(charge);
        // A new header always replaces a pending assembly, and numbering restarts at its
        // seq_start.
        abandonner_assemblage(assemblage_, flux(), "remplace");
        numeros_.repartir(lue.seq_start);
        flux().etat = EtatFlux::normal;
        // A snapshot over instantane_max is counted as abandoned and takes an overflow step
        // without starting an assembly.
        if (lue.taille > flux().limites.instantane_max) {
            flux().assemblages_abandonnes += 1;
            pousser_message(flux(), message_canal::snapshot_trop_grand(lue.taille));
            etape_debordement(flux());
            return;
        }
        assemblage_.emplace(Assemblage{AssemblageInstantane(std::move(lue), limites()), {}, flux().epoque});
        // The first history request is only queued here; sous_verrou sends it after the lock.
        a_demander_ = assemblage_->instantane.premiere_requete();
        verifier_completion();
    }

    void octets_instantane(std::string_view charge) {
        // Without an assembly, stray snapshot bytes are dropped; page does the same for history
        // pages.
        if (!assemblage_) return;
        assemblage_->instantane.octets(charge);
        verifier_completion();
    }

    void page(std::string_view charge) {
        if (!assemblage_) return;
        // A page may lead to a request for the next one, queued like the first.
        if (auto suivante = assemblage_->instantane.page(lire_page(charge))) a_demander_ = suivante;
        verifier_completion();
    }

    void controle(std::string_view charge) {
        // The page never sees a lease id: the desktop keeps it to resume.
        NoticeControle notice = lire_notice(charge);
        // The lease registry follows grants and withdrawals before the notice reaches the stream.
        switch (bail_.suivre(notice)) {
            case BailClient::Changement::accorde:
                if (bail_.id()) capturer_bail(baux_, v_.session, v_.bail, *bail_.id());
                v_.tient_bail = true;
                break;
            case BailClient::Changement::retire:
                v_.tient_bail = false;
                oublier_bail(baux_, v_.session, v_.bail);
                break;
            case BailClient::Changement::aucun: break;
        }
        sous_verrou([&] {
            // The message carries the last sequence number and whether an assembly is pending.
            std::string message = message_canal::controle(numeros_.derniere(), assemblage_.has_value(), notice);
            if (!assemblage_) {
                pousser_message(flux(), std::move(message));
            } else if (assemblage_->epoque == flux().epoque) {
                if (notice.action == "resized") assemblage_->instantane.taille_changee();
                // A held notice keeps its position in the retained output, with at most
                // CONTROLES_RETENUS_MAX of them; one more abandons the assembly.
                if (assemblage_->controles.size() < CONTROLES_RETENUS_MAX) {
                    assemblage_->controles.emplace_back(assemblage_->instantane.sortie_retenue().size(),
                                                        std::move(message));
                } else {
                    abandonner_assemblage(assemblage_, flux(), "controles_en_retard");
                    pousser_message(flux(), std::move(message));
                }
            } else {
                abandonner_assemblage(assemblage_, flux(), "perime");
                pousser_message(flux(), std::move(message));
            }
        });
    }

    // A complete assembly is released only when its epoch is still the flux's and the flux is
    // normal. Otherwise it is abandoned as "perime".
    void verifier_completion() {
        if (!assemblage_ || !assemblage_->instantane.complet()) return;
        if (assemblage_->epoque != flux().epoque || flux().etat != EtatFlux::normal) {
            abandonner_assemblage(assemblage_, flux(), "perime");
            return;
        }
        Assemblage pris = std::move(*assemblage_);
        assemblage_.reset();
        AssemblageInstantane& a = pris.instantane;
        ChargementHistorique& h = a.historique();
        Flux& f = flux();
        // Order: the snapshot message, whose id tags every fragment; the history pages in reverse
        // of their stored order when coherent; then the snapshot bytes.
        const std::uint64_t id = pousser_message(f, message_canal::snapshot(a.entete(), h, f), true);
        if (h.coherent())
            for (auto it = h.pages().rbegin(); it != h.pages().rend(); ++it) pousser_fragment(f, std::move(*it), id);
        pousser_fragment(f, std::move(a.octets_instantane()), id);
        const std::string& retenue = a.sortie_retenue();
        std::size_t depuis = 0;
        // The retained output is cut at each held notice's position. Example: "abcdef" with
        // notices at 2 and 4 gives "ab", notice, "cd", notice, "ef".
        for (auto& [position, message] : pris.controles) {
            pousser_fragment(f, retenue.substr(depuis, position - depuis), id);
            pousser_message(f, std::move(message));
            depuis = position;
        }
        pousser_fragment(f, retenue.substr(depuis), id);
    }

    // Owns the view so the reference v_ stays valid; registre_ does the same for baux_.
    std::shared_ptr<Vue> vue_;
    Vue& v_;
    std::uint64_t generation_;
    std::shared_ptr<RegistreBaux> registre_;
    RegistreBaux& baux_;
    Numerotation numeros_;
    BailClient bail_;
    std::uint64_t trames_lues_ = 0;
    std::optional<Assemblage> assemblage_;
    // Set under the flux lock and sent by sous_verrou once the lock is released.
    std::optional<RequeteHistorique> a_demander_;
    std::optional<std::string> fin_session_;
    // The connection could not be taken up again: no host at the socket.
    bool hote_absent_ = false;
    bool fini_ = false;
};

// The end steps run however the reading ends, an exception included.
struct GardeLecteur {
    // Declared after the Lecteur in lire_hote, so it is destroyed first and finir runs while the
    // reader still exists.
    Lecteur& lecteur;
    ~GardeLecteur() { lecteur.finir(); }
};

}  // namespace

// Held notices are pushed first so none is lost, and the retained output counts as dropped bytes.
// The overflow step runs only if the flux was still normal.
void abandonner_assemblage(std::optional<Assemblage>& emplacement, Flux& flux, std::string_view raison) {
    if (!emplacement) return;
    Assemblage a = std::move(*emplacement);
    emplacement.reset();
    for (auto& [position, message] : a.controles) pousser_message(flux, std::move(message));
    flux.octets_jetes += a.instantane.sortie_retenue().size();
    flux.assemblages_abandonnes += 1;
    pousser_message(flux, message_canal::assemblage_abandonne(raison));
    if (flux.etat == EtatFlux::normal) etape_debordement(flux);
}

void lire_hote(std::shared_ptr<Vue> vue, std::uint64_t generation_hote, std::shared_ptr<RegistreBaux> baux) {
    Lecteur lecteur(std::move(vue), generation_hote, baux);
    GardeLecteur garde{lecteur};
    // Whatever failed, the view ends as a lost connection (the guard); the
    // failure itself goes to the process's hook, as any thread's does.
    (void)webvue::executer_garde([&] {
        // Reads, reconnects and reads again until reprendre refuses.
        do {
            lecteur.lire();
        } while (lecteur.reprendre());
    });
}

}  // namespace qv
