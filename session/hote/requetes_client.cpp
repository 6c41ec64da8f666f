/*
 * Runs one client's request loop: traiter_requetes reads frames and dispatches each by tag to a
 * Boucle method. Each method takes the input lock, then the state lock, in the order etat_hote.h
 * sets. It checks the lease where writing is involved, acts on the shared host state, and answers
 * on this client's own FileClient. Console calls and waits for room in the shell's queue happen
 * with the state lock released. The loop returns a short reason text when the connection ends, a
 * detach arrives or an unknown tag is seen.
 */
#include "session/hote/requetes_client.h"

#include <limits>

#include "plateforme/taille.h"
#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"
#include "session/hote/admission.h"
#include "session/hote/application_bail.h"
#include "session/hote/controle.h"
#include "session/hote/lien_gestionnaire.h"

namespace qv {

namespace {

// How often input waiting for room looks whether its writer is still there.
constexpr std::chrono::milliseconds PAS_ENTREE_RETENUE{100};

std::string n(std::uint64_t v) { return std::to_string(v); }
const char* b(bool v) { return v ? "true" : "false"; }

// Per-connection context; premier_input_attendu makes the first accepted input be journaled only
// once.
struct Boucle {
    EtatHote& h;
    const Canal& canal;
    FileClient& file;
    std::uint32_t client;
    bool broker;
    bool premier_input_attendu = true;

    // Errors go only to this client's queue, never to the others.
    void erreur(std::string_view code) { mettre_trame_en_file(file, EtiquetteTrame::ERROR, texte_erreur(code)); }

    // Input that does not fit the shell's queue waits here for room, with
    // no host lock held, instead of being refused: this connection is not
    // read meanwhile, its socket fills and the client's writes block, so
    // what it sent arrives whole and in order. The wait looks again at the
    // lease and at the connection every step: a writer that lost the lease
    // gets "not_writer"; one whose connection was cut (gone, or ejected),
    // or that will send nothing more (a window that gives its paste up
    // ends its sending), makes the loop end, and the rest of its input is
    // never typed. False in that last case.
    bool entree(const std::string& octets) {
        for (;;) {
            {
                // Both locks are taken again on every pass, so a lease change made while this
                // input waited is seen before the next try.
                std::lock_guard<std::mutex> le(h.verrou_entree);
                std::unique_lock<std::mutex> l(h.verrou_etat);
                // A writer that lost the lease while waiting gets not_writer; its bytes are
                // dropped, but the connection stays open.
                if (!est_ecrivain(h.bail, client)) {
                    liberer_retenue();
                    l.unlock();
                    erreur("not_writer");
                    return true;
                }
                // The bytes reach the terminal from the input thread, in the
                // order accepted here.
                if (!h.entree || h.entree->deposer(octets)) {
                    liberer_retenue();
                    if (premier_input_attendu)
                        ecrire_journal(h.journal, "premier_input",
                                       MembresJson()
                                           .nombre("client", client)
                                           .nombre("generation", h.bail.courant->generation)
                                           .membres());
                    premier_input_attendu = false;
                    return true;
                }
                // Marks this client as held back so its silent heartbeats are not read as an
                // unresponsive writer.
                h.entree_retenue = client;
            }
            // Waits with no lock held. Example: limit 1 MiB with 900 KiB queued and a 200 KiB
            // paste; each 100 ms step retries once the thread has drained at least 76 KiB. The
            // loop only ends early when a step times out and the peer will send nothing more.
            if (!h.entree->attendre_place(octets.size(), PAS_ENTREE_RETENUE) && canal_pair_muet(canal)) {
                std::lock_guard<std::mutex> l(h.verrou_etat);
                liberer_retenue();
                return false;
            }
        }
    }

    // Under the state lock. The client was sending all along: its heartbeats
    // are behind the input it sent, so the watchdog counts its silence from
    // now.
    void liberer_retenue() {
        // Only the client holding the mark clears it.
        if (h.entree_retenue != client) return;
        h.entree_retenue.reset();
        if (auto it = h.battements.find(client); it != h.battements.end()) it->second = h.horloge();
    }

    void redimensionnement(const std::string& texte) {
        auto cols = extraire_nombre_json(texte, "cols");
        auto rows = extraire_nombre_json(texte, "rows");
        // Validity is computed before locking, but reported only after the lease check, so a
        // non-writer gets not_writer even for malformed sizes.
        bool valide = cols && rows && dimension_valide(*cols) && dimension_valide(*rows);
        // The input lock is held through the console resize, ordering it against input and lease
        // changes.
        std::lock_guard<std::mutex> le(h.verrou_entree);
        Taille taille;
        {
            std::lock_guard<std::mutex> l(h.verrou_etat);
            if (!est_ecrivain(h.bail, client)) return erreur("not_writer");
            if (!valide) return erreur("malformed");
            // dimension_valide has already checked both values before they are narrowed to 16
            // bits.
            taille = Taille{static_cast<std::uint16_t>(*cols), static_cast<std::uint16_t>(*rows)};
            h.alimentation.deposer_redimensionnement(taille);
            h.enregistrement.enregistrer_taille(taille, h.journal);
            diffuser(h, EtiquetteTrame::CONTROL, notification_controle::resized(taille.colonnes, taille.lignes));
        }
        // The console is resized after the state lock is released, since its own locks are never
        // taken under it; without a console the result is 0.
        std::int32_t hresult = h.console ? redimensionner_pseudo_console(*h.console, taille) : 0;
        ecrire_journal(h.journal, "redimensionnement",
                       MembresJson()
                           .nombre("client", client)
                           .nombre("cols", *cols)
                           .nombre("rows", *rows)
                           .entier("hresult", hresult)
                           .membres());
    }

    // False when the loop must end (detach).
    bool controle(const std::string& texte) {
        ActionControle a = lire_action_controle(texte);
        bool fermer = false;
        std::lock_guard<std::mutex> le(h.verrou_entree);
        {
            std::lock_guard<std::mutex> l(h.verrou_etat);
            IssueBail issue = issue_bail::Rien{};
            // Only request, consent and resume are refused while the audit queue is full; deny and
            // release go through so a lease can still be given up.
            auto sature = [&] { return audit_sature(h); };
            if (a.action == "request") {
                issue = sature() ? IssueBail(issue_bail::Refus{"audit_unavailable"})
                                 : demander_bail(h.bail, client, broker, h.horloge());
            } else if (a.action == "consent") {
                issue = sature() ? IssueBail(issue_bail::Refus{"audit_unavailable"})
                                 : consentir_bail(h.bail, client, a.pour, a.generation);
            } else if (a.action == "deny") {
                issue = refuser_demande_bail(h.bail, client, a.pour, a.generation);
            } else if (a.action == "release") {
                issue = liberer_bail(h.bail, client, a.generation);
            } else if (a.action == "resume") {
                // A broker may never type, whatever lease id it comes with.
                issue = sature() ? IssueBail(issue_bail::Refus{"audit_unavailable"})
                        : broker ? IssueBail(issue_bail::Refus{"writer_forbidden"})
                                 : reprendre_bail(h.bail, client, a.lease_id);
            } else if (a.action == "resync") {
                // Resync goes only to this client: a snapshot, then its view of the lease.
                InstantaneProduit inst = produire_instantane(h);
                envoyer_instantane(file, inst);
                mettre_trame_en_file(file, EtiquetteTrame::CONTROL, decrire_etat_bail(h.bail, client));
                ecrire_journal(h.journal, "resynchronisation",
                               MembresJson().nombre("client", client).nombre("seq_start", h.derniere_seq).membres());
            } else if (a.action == "close_session") {
                // Only the writer may close; the console itself is closed further down, after both
                // locks are released.
                if (est_ecrivain(h.bail, client)) {
                    ecrire_journal(h.journal, "fermeture_demandee", MembresJson().nombre("client", client).membres());
                    fermer = true;
                } else {
                    issue = issue_bail::Refus{"not_writer"};
                }
            } else if (a.action == "detach") {
                ecrire_journal(h.journal, "detache", MembresJson().nombre("client", client).membres());
                // Returning false here makes traiter_requetes end with client_parti.
                return false;
            } else {
                issue = issue_bail::Refus{"malformed"};
            }
            // Every action but detach passes through appliquer_issue_bail; resync and close leave
            // issue as Rien.
            appliquer_issue_bail(h, client, issue, "control:" + echapper_json(a.action));
        }
        if (fermer && h.console) fermer_pseudo_console(*h.console);
        return true;
    }

    void battement(const std::string& charge) {
        std::lock_guard<std::mutex> l(h.verrou_etat);
        // Recording the heartbeat time is what the watchdog reads.
        h.battements[client] = h.horloge();
        if (h.ecrivain_suspect == client) {
            h.ecrivain_suspect.reset();
            // The writer itself is left out of the broadcast; it gets its own heartbeat echoed
            // below.
            diffuser(h, EtiquetteTrame::CONTROL, notification_controle::writer_responsive(client), client);
            ecrire_evenement_audite(h, "ecrivain_repondant",
                                    MembresJson().texte("classe", "securite").nombre("client", client).membres());
        }
        mettre_trame_en_file(file, EtiquetteTrame::HEARTBEAT, charge);
    }

    void historique(const std::string& texte) {
        // A session or generation given and not matching is refused; an absent field passes.
        if (auto s = extraire_texte_json(texte, "session"); s && *s != h.session) return erreur("wrong_session");
        if (auto g = extraire_nombre_json(texte, "generation"); g && *g != h.generation)
            return erreur("stale_generation");
        // The page size defaults to TAILLE_PAGE_MAX and is clamped to 1..TAILLE_PAGE_MAX, so the
        // division below is never by zero.
        std::uint64_t taille = std::clamp<std::uint64_t>(extraire_nombre_json(texte, "size").value_or(TAILLE_PAGE_MAX),
                                                         1, TAILLE_PAGE_MAX);
        std::uint64_t page = extraire_nombre_json(texte, "page").value_or(0);
        // page * taille saturates instead of wrapping; such a start is past any total, so the
        // reply reports expire when the page is available.
        std::uint64_t debut = page > std::numeric_limits<std::uint64_t>::max() / taille
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : page * taille;
        std::uint64_t lignes = 0, total = 0, octets = 0;
        std::chrono::microseconds duree{};
        {
            std::lock_guard<std::mutex> l(h.verrou_etat);
            auto t0 = std::chrono::steady_clock::now();
            // The engine is read only after catching up its feed, as etat_hote.h requires.
            auto moteur_a_jour = h.alimentation.rattraper(h.moteur);
            std::optional<PageHistorique> p = page_historique_moteur(h.moteur, debut, taille);
            bool disponible = p.has_value();
            lignes = p ? p->lignes : 0;
            total = p ? p->total : 0;
            std::uint64_t cols = p ? p->colonnes : taille_moteur(h.moteur).colonnes;
            std::string_view corps = p ? std::string_view(p->octets) : std::string_view();
            octets = corps.size();
            std::string r = "{\"session\":\"" + echapper_json(h.session) + "\",\"generation\":" + n(h.generation) +
                            ",\"seq\":" + n(h.derniere_seq) + ",\"page\":" + n(page) + ",\"size\":" + n(taille) +
                            ",\"debut\":" + n(debut) + ",\"lignes\":" + n(lignes) + ",\"total\":" + n(total) +
                            ",\"cols\":" + n(cols) + ",\"disponible\":" + b(disponible) +
                            ",\"tronque\":" + b(disponible && total >= 10000) +
                            ",\"expire\":" + b(disponible && debut >= total) + ",\"taille\":" + n(octets) + "}";
            // The JSON header and the page bytes are split by a NUL byte, with taille giving the
            // body length.
            r.push_back('\0');
            r.append(corps);
            mettre_trame_en_file(file, EtiquetteTrame::HISTORY, r);
            // duree covers only the time under the state lock and is journaled as verrou_us once
            // the lock is released.
            duree = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        }
        ecrire_journal(h.journal, "page_historique",
                       MembresJson()
                           .nombre("client", client)
                           .nombre("page", page)
                           .nombre("size", taille)
                           .nombre("lignes", lignes)
                           .nombre("total", total)
                           .nombre("octets", octets)
                           .nombre("verrou_us", static_cast<std::uint64_t>(duree.count()))
                           .membres());
    }
};

}  // namespace

const char* traiter_requetes(std::shared_ptr<EtatHote> hp, const Canal& canal, FileClient& file, std::uint32_t client,
                             bool broker) {
    Boucle boucle{*hp, canal, file, client, broker};
    for (;;) {
        auto r = lire_trame(canal);
        // A failed read or an end of stream both end the loop as a lost client.
        if (!r.ok() || !*r) return "client_perdu";
        Trame& t = **r;
        switch (t.etiquette) {
            case EtiquetteTrame::INPUT:
                if (!boucle.entree(t.charge)) return "client_perdu";
                break;
            // Text-bearing frames go through texte_utf8_valide; INPUT and HEARTBEAT payloads are
            // passed on as raw bytes.
            case EtiquetteTrame::RESIZE: boucle.redimensionnement(texte_utf8_valide(t.charge)); break;
            case EtiquetteTrame::CONTROL:
                if (!boucle.controle(texte_utf8_valide(t.charge))) return "client_parti";
                break;
            case EtiquetteTrame::HEARTBEAT: boucle.battement(t.charge); break;
            case EtiquetteTrame::HISTORY: boucle.historique(texte_utf8_valide(t.charge)); break;
            // The error is queued before the loop ends, so the peer can still receive it while the
            // connection is closed.
            default: boucle.erreur("unknown_tag"); return "client_refuse_tag";
        }
    }
}

}  // namespace qv
