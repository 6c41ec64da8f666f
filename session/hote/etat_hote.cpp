/*
 * Builds a session's shared host state and provides the helpers that run on it under the state
 * lock. These are broadcast and per-client queueing over h.clients, and the test that the audit
 * queue is full. Two helpers touch no state: one counts this process's open descriptors and the
 * other formats bytes as hex.
 */
#include "session/hote/etat_hote.h"

#include <filesystem>
#include <system_error>

namespace qv {

std::shared_ptr<EtatHote> creer_etat_hote(std::string session, GenreMoteur genre, bool observation_seule,
                                          std::uint64_t generation, std::uint64_t evenements_max,
                                          OptionsEssaiHote essai) {
    auto h = std::make_shared<EtatHote>();
    h->session = std::move(session);
    // The engine starts at TAILLE_INITIALE, the same default the console uses until a writer
    // resizes.
    h->moteur = creer_moteur(genre, TAILLE_INITIALE);
    h->bail = creer_etat_bail(observation_seule);
    h->generation = generation;
    h->evenements_max = evenements_max;
    // This is the one-shot cut delay that servir_gestionnaire takes and resets to 0, so only the
    // first manager link gets it.
    h->delai_coupure_ms = essai.couper_gestionnaire_ms;
    h->essai = std::move(essai);
    return h;
}

void diffuser(EtatHote& h, EtiquetteTrame etiquette, std::string_view charge, std::optional<std::uint32_t> sauf) {
    for (auto& [id, file] : h.clients) {
        // sauf leaves out one client, typically the one whose request caused the broadcast.
        if (sauf && id == *sauf) continue;
        mettre_trame_en_file(*file, etiquette, charge);
    }
}

void envoyer_a(EtatHote& h, std::uint32_t client, EtiquetteTrame etiquette, std::string_view charge) {
    auto it = h.clients.find(client);
    if (it != h.clients.end()) mettre_trame_en_file(*it->second, etiquette, charge);
}

bool audit_sature(const EtatHote& h) { return h.non_acquittes.size() >= h.evenements_max; }

std::uint32_t nombre_poignees() {
    std::error_code ec;
    std::uint32_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), fin; !ec && it != fin; it.increment(ec)) ++n;
    // An error at any step of the iteration yields 0 rather than a partial count.
    if (ec) return 0;
    // The iterator's own descriptor is not one the process holds.
    return n > 0 ? n - 1 : 0;
}

void formater_hex(std::string& sortie, std::string_view octets) {
    static constexpr char kHex[] = "0123456789abcdef";
    sortie.reserve(sortie.size() + 2 * octets.size());
    for (unsigned char c : octets) {
        // High nibble first: byte 0xA7 appends 'a' then '7'.
        sortie.push_back(kHex[c >> 4]);
        sortie.push_back(kHex[c & 15]);
    }
}

}  // namespace qv
