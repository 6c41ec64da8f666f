#include "session/canal/trame.h"

namespace qv {

namespace {

Statut verifier_longueur(size_t n) {
    if (n > TAILLE_CHARGE_MAX) return echec("trame trop longue : " + std::to_string(n) + " octets");
    return {};
}

}  // namespace

Resultat<std::optional<Trame>> lire_trame(const Canal& canal) {
    uint8_t entete[TAILLE_ENTETE_TRAME];
    uint32_t lus = 0;
    while (lus < TAILLE_ENTETE_TRAME) {
        auto r = lire_canal(canal, entete + lus, TAILLE_ENTETE_TRAME - lus);
        if (!r.ok()) return echec(r.erreur());
        // An end anywhere in the header is a clean end: the peer stopped
        // between frames as far as we can tell.
        if (*r == 0) return std::optional<Trame>{};
        lus += *r;
    }
    uint32_t longueur =
        uint32_t{entete[1]} | uint32_t{entete[2]} << 8 | uint32_t{entete[3]} << 16 | uint32_t{entete[4]} << 24;
    // Checked before allocating, so a peer can never make us reserve more.
    if (longueur > TAILLE_CHARGE_MAX) return echec("frame_too_large");

    Trame t;
    t.etiquette = static_cast<EtiquetteTrame>(entete[0]);
    t.charge.resize(longueur);
    uint32_t recus = 0;
    while (recus < longueur) {
        auto r = lire_canal(canal, t.charge.data() + recus, longueur - recus);
        if (!r.ok()) return echec(r.erreur());
        if (*r == 0) return echec("canal fermé au milieu d'une trame");
        recus += *r;
    }
    return std::optional<Trame>(std::move(t));
}

Resultat<std::string> encoder_trame(EtiquetteTrame etiquette, std::string_view charge) {
    if (auto v = verifier_longueur(charge.size()); !v.ok()) return echec(v.erreur());
    const auto n = static_cast<uint32_t>(charge.size());
    std::string octets;
    octets.reserve(TAILLE_ENTETE_TRAME + n);
    octets.push_back(static_cast<char>(etiquette));
    for (int i = 0; i < 4; ++i) octets.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    octets.append(charge);
    return octets;
}

Statut ecrire_trame(const Canal& canal, EtiquetteTrame etiquette, std::string_view charge) {
    auto octets = encoder_trame(etiquette, charge);
    if (!octets.ok()) return echec(octets.erreur());
    // One buffer, one write: a frame is never interleaved by this writer.
    return ecrire_canal(canal, *octets);
}

}  // namespace qv
