/*
 * Drives the page-by-page history fetch. Each reply is checked against the awaited request and
 * turned into an offset of the snapshot's lines; it is then kept or it ends the fetch. The next
 * request starts exactly where the kept lines stop.
 */
#include "session/client_hote/historique_client.h"

#include <algorithm>

namespace qv {

RequeteHistorique requete_a_partir_de(std::uint64_t decalage, std::uint64_t plafond) {
    // Example: offset 1200 with a ceiling of 500 gives page 3 of 400 lines; offset 0 gives page 0
    // of 500; a prime such as 1201 falls back to one-line pages.
    if (plafond <= 1) return {decalage, 1};
    for (std::uint64_t taille = plafond; taille > 1; --taille)
        if (decalage % taille == 0) return {decalage / taille, taille};
    return {decalage, 1};
}

ChargementHistorique::ChargementHistorique(std::uint64_t seq_start, std::optional<std::uint64_t> lignes_instantane,
                                           std::uint64_t octets_max)
    : seq_start_(seq_start), lignes_instantane_(lignes_instantane), octets_max_(octets_max) {}

RequeteHistorique ChargementHistorique::commencer() { return *demander(0); }

std::optional<RequeteHistorique> ChargementHistorique::demander(std::uint64_t ligne) {
    if (requetes_ >= REQUETES_HISTORIQUE_MAX || position_ >= LIGNES_HISTORIQUE_MAX) {
        fini_ = tronque_ = true;
        return std::nullopt;
    }
    attendue_ = requete_a_partir_de(ligne);
    ++requetes_;
    return attendue_;
}

std::optional<std::uint64_t> ChargementHistorique::decalage_de(const PageRecue& p) const {
    // A page taken at the snapshot's own seq has no lines pushed in.
    if (p.seq && *p.seq == seq_start_) return 0;
    if (!p.seq || !lignes_instantane_ || taille_changee_ || p.tronque || !p.total || *p.total < *lignes_instantane_)
        return std::nullopt;
    // A total of 1300 against a snapshot count of 1200 means 100 lines were pushed in at the
    // screen side.
    return *p.total - *lignes_instantane_;
}

std::optional<RequeteHistorique> ChargementHistorique::recevoir(const PageRecue& p) {
    // A reply with no page number is taken as page 0.
    if (fini_ || p.page.value_or(0) != attendue_.page) return std::nullopt;
    if (p.taille_page && *p.taille_page != attendue_.taille) return std::nullopt;

    const std::optional<std::uint64_t> decalage = decalage_de(p);
    const std::uint64_t total = p.total.value_or(0);
    if (!decalage) {
        coherent_ = false;
        fini_ = true;
        if (position_ + p.lignes < total) tronque_ = true;
        return std::nullopt;
    }
    // The lines moved since this request left: ask again where they are now.
    if (*decalage != decalage_) {
        decalage_ = *decalage;
        // All snapshot lines are already fetched, so nothing is left to ask at the new offset.
        if (position_ >= total - std::min(total, decalage_)) {
            fini_ = true;
            return std::nullopt;
        }
        return demander(decalage_ + position_);
    }
    if (!p.disponible) {
        // Only the first reply's unavailability means the host keeps no history; a later one just
        // ends the fetch.
        if (requetes_ == 1) disponible_ = false;
        fini_ = true;
        return std::nullopt;
    }
    // A page that does not start where the history so far stops would
    // leave a hole: the history ends before it.
    if (p.debut != decalage_ + position_) {
        fini_ = tronque_ = true;
        return std::nullopt;
    }
    if (!p.corps.empty()) {
        if (octets_ + p.corps.size() > octets_max_) {
            fini_ = tronque_ = limite_ = true;
            return std::nullopt;
        }
        pages_.emplace_back(p.corps);
        octets_ += p.corps.size();
        lignes_ += p.lignes;
        if (p.tronque) tronque_ = true;
    }
    // The snapshot's history length: the reply's total minus the lines pushed in since.
    const std::uint64_t fin = total - std::min(total, *decalage);
    total_ = fin;
    position_ += p.lignes;
    if (position_ >= fin) {
        fini_ = true;
        return std::nullopt;
    }
    if (p.lignes == 0) {
        // Not one line came though more exist: asking again would loop.
        fini_ = tronque_ = true;
        return std::nullopt;
    }
    return demander(decalage_ + position_);
}

}  // namespace qv
