/*
 * Serves one accepted connection from start to end. The connection is admitted on its first frame
 * and the peer's identity. A manager is then handed to its own link; any other client must send an
 * attach and is sent replay or a snapshot while both host locks are held. The request loop
 * follows, and departure settles the lease, stops the writer thread and closes the channel. An
 * admission delay covers every step before the attach is read.
 */
#include "session/hote/admission.h"

#include <thread>

#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"
#include "session/hote/application_bail.h"
#include "session/hote/controle.h"
#include "session/hote/lien_gestionnaire.h"
#include "session/hote/requetes_client.h"

namespace qv {

namespace {

// Caps both the byte listing of a bad first frame and the escaped cause written to the journal.
constexpr std::size_t kLimiteCause = 120;

// Describes a rejected first frame for the journal: a read error, the end of the stream, or the
// tag followed by payload bytes in decimal. The listing stops once the text reaches kLimiteCause,
// so one byte may go past the cap.
std::string decrire_premiere_trame(const Resultat<std::optional<Trame>>& r) {
    if (!r.ok()) return r.erreur();
    if (!*r) return "fin du flux";
    const Trame& t = **r;
    std::string d = "etiquette " + std::to_string(static_cast<unsigned>(t.etiquette)) + " [";
    for (std::size_t i = 0; i < t.charge.size() && d.size() < kLimiteCause; ++i) {
        if (i) d += ',';
        d += std::to_string(static_cast<unsigned char>(t.charge[i]));
    }
    return d + "]";
}

// Writes the departure event with the handle count at that moment.
void journaliser_depart(EtatHote& h, const char* evenement, std::uint32_t client) {
    ecrire_journal(h.journal, evenement,
                   MembresJson().nombre("client", client).nombre("poignees", nombre_poignees()).membres());
}

}  // namespace

InstantaneProduit produire_instantane(EtatHote& h) {
    // The engine lock returned here is held until the function returns, so the snapshot reads the
    // engine exactly at derniere_seq.
    auto moteur_a_jour = h.alimentation.rattraper(h.moteur);
    Instantane i = construire_instantane(h.moteur, h.derniere_seq);
    return {texte_entete_instantane(i.entete), std::move(i.octets)};
}

void envoyer_instantane(FileClient& file, const InstantaneProduit& inst) {
    mettre_trame_en_file(file, EtiquetteTrame::SNAPSHOT_HEADER, inst.entete);
    for (std::string_view piece : pieces_instantane(inst.octets))
        mettre_trame_en_file(file, EtiquetteTrame::SNAPSHOT_DATA, piece);
}

// Replay needs a known position, no future position, no gap before the oldest retained chunk, and
// at most REJEU_MAX_MORCEAUX missed chunks. Example: with s=100 and the oldest retained chunk 60,
// last_seq=59 replays if 41 is within the limit, while 58 does not. With nothing retained, only
// last_seq == s passes. last_seq 0 always gets a snapshot.
bool rejeu_possible(const EtatHote& h, std::uint64_t last_seq) {
    std::uint64_t s = h.derniere_seq;
    std::uint64_t plus_ancien = h.sortie_retenue.empty() ? s + 1 : h.sortie_retenue.front().first;
    return last_seq != 0 && last_seq <= s && last_seq + 1 >= plus_ancien && s - last_seq <= REJEU_MAX_MORCEAUX;
}

namespace {

// The hello, the peer's identity and the hello reply. The client's kind once
// it is admitted and answered; none when it was refused or went away (the
// journal says why).
std::optional<std::string> admettre(EtatHote& h, Canal& canal, std::uint32_t client) {
    auto premiere = lire_trame(canal);
    // A read error, the end of the stream and any tag other than HELLO all lead to the same
    // refusal.
    if (!premiere.ok() || !*premiere || (*premiere)->etiquette != EtiquetteTrame::HELLO) {
        std::string cause = "premier message invalide : " + decrire_premiere_trame(premiere);
        ecrire_journal(h.journal, "client_refuse",
                       MembresJson()
                           .nombre("client", client)
                           .brut("cause", "\"" + echapper_json_limite(cause, kLimiteCause) + "\"")
                           .membres());
        return std::nullopt;
    }
    std::string hello = texte_utf8_valide((*premiere)->charge);
    auto identite = identifier_client(canal);
    if (!identite.ok()) {
        ecrire_journal(h.journal, "client_refuse",
                       MembresJson().nombre("client", client).texte("cause", identite.erreur()).membres());
        return std::nullopt;
    }
    bool meme_utilisateur = identite->sid_binaire == h.utilisateur.sid_binaire;
    // Clients need high integrity when calculer_elevation() is true, and medium integrity
    // otherwise. Being the same user is required in both cases.
    std::uint32_t integrite_min = calculer_elevation() ? INTEGRITE_HAUTE : INTEGRITE_MOYENNE;
    bool admis = meme_utilisateur && identite->integrite >= integrite_min;
    std::string genre = std::string(extraire_texte_json(hello, "client_kind").value_or(""));
    ecrire_journal(h.journal, admis ? "client_identifie" : "client_refuse",
                   MembresJson()
                       .nombre("client", client)
                       .texte("sid", identite->sid)
                       .nombre("integrite", identite->integrite)
                       .booleen("meme_utilisateur", meme_utilisateur)
                       .texte("client_kind", genre)
                       .membres());
    // Refused peers get an ERROR frame. A write failure there is ignored, since the connection is
    // dropped anyway.
    if (!admis) {
        (void)ecrire_trame(canal, EtiquetteTrame::ERROR, kErreurNonAutorise);
        return std::nullopt;
    }
    // This version check runs only after identity passes. A hello without protocol_min counts as 0
    // and is accepted.
    if (extraire_nombre_json(hello, "protocol_min").value_or(0) >= 2) {
        (void)ecrire_trame(canal, EtiquetteTrame::ERROR, kErreurVersion);
        return std::nullopt;
    }
    std::uint64_t seq;
    {
        // derniere_seq is read under the state lock. It may move on before the attach, which is
        // why attacher reads it again.
        std::lock_guard<std::mutex> l(h.verrou_etat);
        seq = h.derniere_seq;
    }
    std::string reponse =
        "{\"protocol\":1" + h.texte_identite +
        MembresJson().nombre("host_generation", h.generation).nombre("client", client).nombre("seq", seq).membres() +
        "}";
    // A client that cannot receive the reply is dropped as not admitted.
    if (!ecrire_trame(canal, EtiquetteTrame::HELLO_REPLY, reponse).ok()) return std::nullopt;
    return genre;
}

}  // namespace

namespace {

// Defaults mean a snapshot and an observer role.
struct DemandeAttache {
    std::uint64_t last_seq = 0;
    bool demande_ecriture = false;
};

// The frame after the hello: an attach, or the connection ends here.
std::optional<DemandeAttache> lire_attache(Canal& canal) {
    auto seconde = lire_trame(canal);
    // Anything but an ATTACH frame ends the connection, without a journal entry here.
    if (!seconde.ok() || !*seconde || (*seconde)->etiquette != EtiquetteTrame::ATTACH) return std::nullopt;
    std::string attache = texte_utf8_valide((*seconde)->charge);
    DemandeAttache d;
    // A missing last_seq becomes 0, which rejeu_possible always rejects, so that client gets a
    // snapshot.
    d.last_seq = extraire_nombre_json(attache, "last_seq").value_or(0);
    // Only the exact mode "writer_request" asks for the lease. Any other mode, or none, attaches
    // as an observer.
    d.demande_ecriture = extraire_texte_json(attache, "mode") == std::optional<std::string_view>("writer_request");
    return d;
}

// Under both locks: the attach reply, then the missed output or a snapshot,
// the registration, the writer request and the end already reached, so that
// no output chunk falls between what the client is sent and what it gets
// next. Starts the client's writer thread.
std::thread attacher(EtatHote& h, const std::shared_ptr<FileClient>& file, std::uint32_t client,
                     const DemandeAttache& d, bool broker) {
    // The input lock is taken before the state lock, in the same order as partir and
    // surveiller_processus_client.
    std::lock_guard<std::mutex> le(h.verrou_entree);
    {
        std::lock_guard<std::mutex> l(h.verrou_etat);
        // Times how long the state lock is held for this attach. The result is journaled as
        // verrou_us.
        auto t0 = std::chrono::steady_clock::now();
        std::uint64_t s = h.derniere_seq;
        bool rejeu = rejeu_possible(h, d.last_seq);
        const char* mode = rejeu ? "replay" : "snapshot";
        mettre_trame_en_file(*file, EtiquetteTrame::ATTACH_REPLY,
                             MembresJson()
                                 .texte("role", "observer")
                                 .texte("mode", mode)
                                 .nombre("last_seq", d.last_seq)
                                 .nombre("seq", s)
                                 .objet());
        std::size_t octets_instantane = 0;
        if (rejeu) {
            // Queues retained chunks numbered after last_seq, in retention order. For example,
            // last_seq=95 with s=100 queues 96 to 100.
            for (const auto& [numero, morceau] : h.sortie_retenue)
                if (numero > d.last_seq) mettre_trame_partagee_en_file(*file, morceau.trame);
        } else {
            InstantaneProduit inst = produire_instantane(h);
            octets_instantane = inst.octets.size();
            envoyer_instantane(*file, inst);
        }
        // The client is registered only after its catch-up and still under the state lock. The
        // next numbered chunk is therefore the first live one it receives.
        h.clients[client] = file;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        ecrire_journal(h.journal, "attache",
                       MembresJson()
                           .nombre("client", client)
                           .texte("mode", mode)
                           .nombre("last_seq", d.last_seq)
                           .nombre("seq_start", s)
                           .nombre("octets_snapshot", octets_instantane)
                           .nombre("verrou_us", static_cast<std::uint64_t>(us.count()))
                           .nombre("clients", h.clients.size())
                           .membres());
        if (d.demande_ecriture) {
            // While audit is saturated, a writer request is refused as audit_unavailable without
            // touching the lease.
            IssueBail issue = audit_sature(h) ? IssueBail(issue_bail::Refus{"audit_unavailable"})
                                              : demander_bail(h.bail, client, broker, h.horloge());
            appliquer_issue_bail(h, client, issue, "writer_request");
        }
        if (h.charge_fin) {
            // The session already ended: nothing more will come.
            mettre_trame_en_file(*file, EtiquetteTrame::END, *h.charge_fin);
            fermer_file(*file);
        }
    }
    // The writer thread is started after both locks are released.
    return demarrer_ecrivain_file(file);
}

// The client's process, when it can be followed: a writer whose process is
// stopped keeps its lease suspended instead of losing it.
std::optional<ProcessusEnfant> processus_client(const EtatHote& h, Canal& canal) {
    // A test setting turns off following the client's process.
    if (h.essai.sans_suivi_client) return std::nullopt;
    auto pid = pid_client_canal(canal);
    if (!pid.ok()) return std::nullopt;
    auto p = ProcessusEnfant::ouvrir(static_cast<pid_t>(*pid));
    if (!p.ok()) return std::nullopt;
    return std::move(*p);
}

// Under both locks: the client leaves the table and the lease. An ejected
// writer whose process is followed keeps its lease suspended while a
// watcher waits on that process. True when the client was ejected.
bool partir(const std::shared_ptr<EtatHote>& hp, FileClient& file, std::uint32_t client,
            std::optional<ProcessusEnfant> processus) {
    EtatHote& h = *hp;
    // Finishes reading before the locks are taken. The result says whether the client was ejected,
    // which picks between suspending and removing the lease.
    bool ejecte = terminer_lecture(file);
    std::lock_guard<std::mutex> le(h.verrou_entree);
    std::lock_guard<std::mutex> l(h.verrou_etat);
    h.clients.erase(client);
    h.battements.erase(client);
    if (h.ecrivain_suspect == client) h.ecrivain_suspect.reset();
    // Checked before the lease changes, so the current writer can be told that this client's
    // pending request is withdrawn.
    bool en_attente = est_en_attente(h.bail, client);
    bool suivi = processus.has_value();
    IssueBail issue = (ejecte && suivi) ? suspendre_bail(h.bail, client) : retirer_client_bail(h.bail, client);
    if (en_attente && h.bail.courant)
        envoyer_a(h, h.bail.courant->ecrivain, EtiquetteTrame::CONTROL,
                  notification_controle::request_withdrawn(client));
    // The watcher keeps the host state alive through hp. It carries the suspended lease's
    // generation, so it acts only on this suspension.
    if (auto* s = std::get_if<issue_bail::Suspendu>(&issue); s && suivi) {
        std::thread(surveiller_processus_client, hp, std::move(*processus), s->bail.generation, client).detach();
    }
    // Drops the process object, under the locks, whenever it was not moved into a watcher.
    processus.reset();
    // An ejected client whose process could not be followed loses the lease outright, and the
    // cause says so.
    const char* cause = !ejecte ? "deconnexion" : (suivi ? "ejection" : "ejection_processus_non_suivi");
    appliquer_issue_bail(h, client, issue, cause);
    return ejecte;
}

}  // namespace

void servir_client(std::shared_ptr<EtatHote> hp, std::shared_ptr<Canal> canal, std::uint32_t client) {
    EtatHote& h = *hp;
    // Arms the admission delay for this connection. fin disarms it and disconnects, and every
    // early return goes through fin.
    h.delais.armer(client, canal, h.delai_admission);
    auto fin = [&] {
        h.delais.desarmer(client);
        deconnecter_canal(*canal);
    };

    auto admis = admettre(h, *canal, client);
    if (!admis) return fin();
    const std::string& genre = *admis;
    if (genre == "manager") {
        // The manager link can last as long as the host, so the delay is disarmed before handing
        // over.
        h.delais.desarmer(client);
        servir_gestionnaire(hp, canal, client);
        return fin();
    }

    auto demande = lire_attache(*canal);
    // The delay covers the hello, the identity check and the attach read. It is disarmed whether
    // or not an attach came.
    h.delais.desarmer(client);
    if (!demande) return fin();
    const bool broker = genre == "broker";
    auto file = creer_file_client(canal);
    std::thread ecrivain = attacher(h, file, client, *demande, broker);
    // Opened while the client is surely alive: its pid cannot have been
    // reused yet.
    std::optional<ProcessusEnfant> processus = processus_client(h, *canal);

    // Runs until the client leaves. The returned name is the departure event, used unless the
    // client was ejected.
    const char* depart = traiter_requetes(hp, *canal, *file, client, broker);

    // The lease is settled first, then the writer thread is stopped and the channel closed, and
    // the journal entry comes last.
    bool ejecte = partir(hp, *file, client, std::move(processus));
    terminer_ecrivain_file(*file, ecrivain);
    deconnecter_canal(*canal);
    journaliser_depart(h, ejecte ? "client_ejecte" : depart, client);
}

}  // namespace qv
