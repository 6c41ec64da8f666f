/*
 * Keeps the manager link and the audited-event backlog together. ecrire_evenement_audite numbers
 * each event, queues it on the current link and keeps it in non_acquittes. servir_gestionnaire
 * installs a new link under the state lock, retires the previous one and replays the lost-events
 * notice and every unacknowledged event. It then reads acknowledgements that drop events up to the
 * acknowledged number. The link field is cleared on exit only if no newer link has replaced it.
 */
#include "session/hote/lien_gestionnaire.h"

#include <chrono>
#include <limits>
#include <thread>

#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"
#include "session/hote/controle.h"

namespace qv {

namespace {

constexpr std::uint64_t kMargeFileGestionnaire = 16;

void couper_canal_gestionnaire(std::shared_ptr<Canal> canal, std::uint64_t delai_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delai_ms));
    annuler_canal(*canal);
}

}  // namespace

// Saturating sum: evenements_max 10000 gives 10016, and a bound within 16 of SIZE_MAX gives
// SIZE_MAX instead of wrapping.
std::size_t capacite_file_gestionnaire(std::uint64_t evenements_max) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::size_t>::max();
    if (evenements_max > kMax - kMargeFileGestionnaire) return static_cast<std::size_t>(kMax);
    return static_cast<std::size_t>(evenements_max + kMargeFileGestionnaire);
}

void ecrire_evenement_audite(EtatHote& h, std::string_view evenement, std::string_view membres) {
    // The journal gets the event even when it is then counted as lost.
    EnregistrementJournal enr = ecrire_journal(h.journal, evenement, membres);
    // A dropped event takes no number, so evt_seq stays gapless for the manager.
    if (h.non_acquittes.size() >= h.evenements_max) {
        h.evenements_perdus += 1;
        return;
    }
    h.compteur_evenements += 1;
    std::string texte = "{\"evt_seq\":" + std::to_string(h.compteur_evenements) +
                        ",\"generation_hote\":" + std::to_string(h.generation) + ",";
    // Skips the record's first character so its remaining text continues the object opened above,
    // after evt_seq and generation_hote.
    texte.append(enr, 1, std::string::npos);
    // With no link the event is still kept and is sent when a manager connects.
    if (h.lien) mettre_trame_en_file(*h.lien->file, EtiquetteTrame::EVENT, texte);
    h.non_acquittes.push_back({h.compteur_evenements, std::move(texte)});
}

void servir_gestionnaire(std::shared_ptr<EtatHote> hp, std::shared_ptr<Canal> canal, std::uint32_t client) {
    EtatHote& h = *hp;
    std::shared_ptr<FileClient> file;
    {
        std::lock_guard<std::mutex> l(h.verrou_etat);
        // Sized from the bound so replaying a full backlog plus the notice does not eject the new
        // link.
        file = creer_file_client(canal, capacite_file_gestionnaire(h.evenements_max));
        std::shared_ptr<FileClient> ancienne = h.lien ? h.lien->file : nullptr;
        h.lien = LienGestionnaire{client, file};
        // The replaced link gets one last frame and the linger close; its own loop ends when its
        // connection is cut.
        if (ancienne)
            remplacer_par_derniere_trame(*ancienne, EtiquetteTrame::CONTROL, notification_controle::manager_replaced());
        if (h.delai_coupure_ms != 0) {
            std::uint64_t delai = h.delai_coupure_ms;
            h.delai_coupure_ms = 0;
            // The delay is zeroed first, so this timed cut happens at most once per host.
            std::thread(couper_canal_gestionnaire, canal, delai).detach();
        }
        if (h.evenements_perdus != 0) {
            std::string avis = MembresJson()
                                   .nombre("evt_seq", 0)
                                   .nombre("generation_hote", h.generation)
                                   .texte("evenement", "evenements_perdus")
                                   .nombre("nombre", h.evenements_perdus)
                                   .objet();
            mettre_trame_en_file(*file, EtiquetteTrame::EVENT, avis);
            h.evenements_perdus = 0;
        }
        // Replays in numbering order, as non_acquittes only grows at its back.
        for (const auto& e : h.non_acquittes) mettre_trame_en_file(*file, EtiquetteTrame::EVENT, e.texte);
        ecrire_journal(
            h.journal, "gestionnaire_connecte",
            MembresJson().nombre("client", client).nombre("evenements_en_file", h.non_acquittes.size()).membres());
    }
    // The writer starts after the lock is released, with the queue already filled by the replay.
    std::thread ecrivain = demarrer_ecrivain_file(file);

    const char* fin = "gestionnaire_parti";
    for (;;) {
        auto r = lire_trame(*canal);
        if (!r.ok() || !*r) break;
        const Trame& t = **r;
        if (t.etiquette != EtiquetteTrame::CONTROL) {
            fin = "gestionnaire_refuse_tag";
            break;
        }
        auto action = extraire_texte_json(t.charge, "action");
        if (!action || *action != "ack" || h.essai.ignorer_ack) continue;
        // Acknowledgements are cumulative: ack 5 drops events 1 through 5. A missing evt_seq reads
        // as 0 and drops nothing, since numbering starts at 1.
        std::uint64_t n = extraire_nombre_json(t.charge, "evt_seq").value_or(0);
        std::lock_guard<std::mutex> l(h.verrou_etat);
        std::erase_if(h.non_acquittes, [n](const EvenementAudite& e) { return e.evt_seq <= n; });
    }

    (void)terminer_lecture(*file);
    {
        std::lock_guard<std::mutex> l(h.verrou_etat);
        // A newer manager may already own the link; only this client's own entry is cleared.
        if (h.lien && h.lien->client == client) h.lien.reset();
    }
    terminer_ecrivain_file(*file, ecrivain);
    annuler_canal(*canal);
    ecrire_journal(h.journal, fin, MembresJson().nombre("client", client).membres());
}

}  // namespace qv
