/*
 * Sends every engine operation to the model held in the Moteur's variant, either a full
 * ModeleTerminal or a ModeleSimpleSession. Each operation asks modele_terminal() first and falls
 * back to the simple model. construire_instantane joins the encoder's stream with a header filled
 * from the same size, screen and history queries, and pieces_instantane cuts that stream for
 * sending. A resize that lowers the cell count hands freed heap back to the system.
 */
#include "session/moteur/moteur.h"

#include <malloc.h>

#include "session/instantane/encodeur_complet.h"
#include "session/instantane/encodeur_simple.h"
#include "session/modele/modele_simple.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"

namespace qv {

std::optional<GenreMoteur> genre_moteur(std::string_view mot_cle) {
    if (mot_cle == MOT_CLE_MOTEUR_SIMPLE) return GenreMoteur::Simple;
    if (mot_cle == MOT_CLE_MOTEUR_COMPLET) return GenreMoteur::Complet;
    return std::nullopt;
}

std::string_view mot_cle_moteur(GenreMoteur genre) {
    return genre == GenreMoteur::Complet ? MOT_CLE_MOTEUR_COMPLET : MOT_CLE_MOTEUR_SIMPLE;
}

// Defined here, where both model headers are included, so the unique_ptr members are destroyed and
// moved with complete types.
Moteur::Complet::Complet() = default;
Moteur::Complet::Complet(Complet&&) noexcept = default;
Moteur::Complet& Moteur::Complet::operator=(Complet&&) noexcept = default;
Moteur::Complet::~Complet() = default;
Moteur::Simple::Simple() = default;
Moteur::Simple::Simple(Simple&&) noexcept = default;
Moteur::Simple& Moteur::Simple::operator=(Simple&&) noexcept = default;
Moteur::Simple::~Simple() = default;

GenreMoteur Moteur::genre() const {
    return std::holds_alternative<Complet>(variante) ? GenreMoteur::Complet : GenreMoteur::Simple;
}
ModeleTerminal* Moteur::modele_terminal() {
    auto* c = std::get_if<Complet>(&variante);
    return c ? c->modele.get() : nullptr;
}
const ModeleTerminal* Moteur::modele_terminal() const {
    auto* c = std::get_if<Complet>(&variante);
    return c ? c->modele.get() : nullptr;
}
ModeleSimpleSession* Moteur::modele_simple() {
    auto* s = std::get_if<Simple>(&variante);
    return s ? s->modele.get() : nullptr;
}
const ModeleSimpleSession* Moteur::modele_simple() const {
    auto* s = std::get_if<Simple>(&variante);
    return s ? s->modele.get() : nullptr;
}

namespace {

// Only for an engine holding Simple; each caller reaches it after modele_terminal() returned
// nullptr.
ModeleSimpleSession& simple(Moteur& m) { return *m.modele_simple(); }

}  // namespace

Moteur creer_moteur(bool complet, Taille taille) {
    const uint16_t lignes = taille.lignes, colonnes = taille.colonnes;
    Moteur m;
    if (complet) {
        Moteur::Complet c;
        c.modele = creer_modele_terminal(lignes, colonnes);
        m.variante = std::move(c);
    } else {
        Moteur::Simple s;
        s.modele = std::make_unique<ModeleSimpleSession>(lignes, colonnes);
        m.variante = std::move(s);
    }
    return m;
}

void alimenter_moteur(Moteur& m, std::string_view octets) {
    if (ModeleTerminal* t = m.modele_terminal()) {
        alimenter_modele(*t, octets);
    } else {
        alimenter_moteur_simple(simple(m), octets);
    }
}

void redimensionner_moteur(Moteur& m, Taille taille) {
    const Taille ancienne = taille_moteur(m);
    if (ModeleTerminal* t = m.modele_terminal()) {
        redimensionner_modele(*t, taille.lignes, taille.colonnes);
    } else {
        redimensionner_moteur_simple(simple(m), taille.lignes, taille.colonnes);
    }
    // A screen made smaller freed its cells in the middle of the heap, where
    // the allocator keeps them: give them back to the system, so that a
    // session once shown on a huge window does not keep its cost.
    const Taille nouvelle = taille_moteur(m);
    // Products are widened to 64 bits, and the size read back after the resize is used rather than
    // the one asked for. Going from 200×60 = 12000 cells to 80×24 = 1920 trims; growing or keeping
    // the count does not.
    if (static_cast<uint64_t>(nouvelle.lignes) * nouvelle.colonnes <
        static_cast<uint64_t>(ancienne.lignes) * ancienne.colonnes)
        ::malloc_trim(0);
}

Taille taille_moteur(const Moteur& m) {
    if (const ModeleTerminal* t = m.modele_terminal())
        return {static_cast<uint16_t>(t->emulateur.colonnes()), static_cast<uint16_t>(t->emulateur.lignes())};
    return {static_cast<uint16_t>(m.modele_simple()->colonnes()), static_cast<uint16_t>(m.modele_simple()->lignes())};
}
bool ecran_alternatif_moteur(const Moteur& m) {
    if (const ModeleTerminal* t = m.modele_terminal()) return ecran_alternatif(*t);
    return m.modele_simple()->ecran_alternatif();
}

uint64_t lignes_historique(const Moteur& m) {
    const ModeleTerminal* t = m.modele_terminal();
    return t ? historique_principal(*t) : 0;
}

ResultatInstantane encoder_instantane(Moteur& m) {
    FluxInstantane f =
        m.modele_terminal() ? encoder_instantane_complet(*m.modele_terminal()) : encoder_instantane_simple(simple(m));
    // Moves the bytes and limitations out of the encoder's result without copying.
    return {std::move(f.octets), std::move(f.limitations)};
}

Instantane construire_instantane(Moteur& m, uint64_t seq_start) {
    // Encoding comes first; the header fields below read the same engine state, and `taille` is
    // the stream's byte length.
    ResultatInstantane r = encoder_instantane(m);
    Instantane i;
    EnteteInstantane& e = i.entete;
    const bool complet = m.genre() == GenreMoteur::Complet;
    e.seq_start = seq_start;
    const Taille taille = taille_moteur(m);
    e.cols = taille.colonnes;
    e.rows = taille.lignes;
    e.alt_active = ecran_alternatif_moteur(m);
    e.scrollback_lines = lignes_historique(m);
    e.taille = r.octets.size();
    e.serializer_version = complet ? 3 : 2;
    e.serialiseur = complet ? SERIALISEUR_COMPLET : SERIALISEUR_SIMPLE;
    e.moteur = mot_cle_moteur(m.genre());
    // Only the full model records unknown modes; the simple header leaves the field as
    // constructed.
    if (complet) e.modes_inconnus = m.modele_terminal()->suivi.modes_inconnus;
    e.limitations = std::move(r.limitations);
    i.octets = std::move(r.octets);
    return i;
}

std::vector<std::string_view> pieces_instantane(std::string_view octets) {
    std::vector<std::string_view> pieces;
    // Views into `octets`, which must outlive them: 150000 bytes give 65536, 65536 and 18928.
    for (size_t i = 0; i < octets.size(); i += TAILLE_PIECE_INSTANTANE) {
        pieces.push_back(octets.substr(i, TAILLE_PIECE_INSTANTANE));
    }
    return pieces;
}

std::optional<PageHistorique> page_historique_moteur(Moteur& m, uint64_t debut, uint64_t nombre, size_t limite) {
    ModeleTerminal* t = m.modele_terminal();
    if (!t) return std::nullopt;
    return preparer_page_historique(*t, debut, nombre, limite);
}

std::string texte_ecran_moteur(const Moteur& m) {
    if (const ModeleTerminal* t = m.modele_terminal()) return texte_ecran(*t);
    // The simple engine has no canonical description, so its plain contents and formatted contents
    // stand in for the text and the hash.
    return m.modele_simple()->contenu();
}
uint64_t empreinte_ecran_moteur(const Moteur& m) {
    if (const ModeleTerminal* t = m.modele_terminal()) return empreinte_ecran(*t);
    return fnv1a_64(m.modele_simple()->contenu_formate());
}

}  // namespace qv
