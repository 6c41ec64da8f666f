#include "session/client_hote/connexion_client.h"

#include <thread>

#include "session/canal/description_trame.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

Resultat<std::string, EchecPoignee> demander(const Canal& canal, EtiquetteTrame requete, std::string_view charge,
                                             EtiquetteTrame reponse, bool refus_possible) {
    if (auto e = ecrire_trame(canal, requete, charge); !e.ok())
        return echec(EchecPoignee{EchecPoignee::ecriture, e.erreur(), std::nullopt});
    auto lu = lire_trame(canal);
    if (!lu.ok()) return echec(EchecPoignee{EchecPoignee::lecture, lu.erreur(), std::nullopt});
    if (lu->has_value() && (*lu)->etiquette == reponse) return texte_utf8_valide((*lu)->charge);
    if (refus_possible && lu->has_value() && (*lu)->etiquette == EtiquetteTrame::ERROR)
        return echec(EchecPoignee{EchecPoignee::refus, texte_utf8_valide((*lu)->charge), std::nullopt});
    return echec(EchecPoignee{EchecPoignee::inattendue, {}, std::move(*lu)});
}

}  // namespace

Resultat<Canal, EchecCanal> ouvrir_canal_hote(const std::string& nom, std::chrono::steady_clock::duration attente,
                                              std::chrono::milliseconds pas) {
    const auto debut = std::chrono::steady_clock::now();
    for (;;) {
        auto ouvert = ouvrir_canal_client(nom);
        if (ouvert.ok()) return std::move(*ouvert);
        const uint32_t code = ouvert.erreur().code;
        if ((code != CODE_FICHIER_INTROUVABLE && code != CODE_TUBE_OCCUPE) ||
            std::chrono::steady_clock::now() - debut >= attente)
            return echec(ouvert.erreur());
        std::this_thread::sleep_for(pas);
    }
}

std::string decrire_echec_poignee(const EchecPoignee& e) {
    switch (e.genre) {
        case EchecPoignee::lecture: return decrire_echec_lecture(e.texte);
        case EchecPoignee::inattendue:
            if (!e.trame) return decrire_fin_flux();
            return decrire_trame_recue(static_cast<std::uint8_t>(e.trame->etiquette), e.trame->charge);
        case EchecPoignee::ecriture:
        case EchecPoignee::refus: break;
    }
    return e.texte;
}

Resultat<std::string, EchecPoignee> saluer_hote(const Canal& canal, const IdentiteClientHote& client) {
    return demander(canal, EtiquetteTrame::HELLO, texte_bonjour(client), EtiquetteTrame::HELLO_REPLY, true);
}

Resultat<std::string, EchecPoignee> attacher_hote(const Canal& canal, std::string_view session, std::uint64_t last_seq,
                                                  bool ecrivain) {
    return demander(canal, EtiquetteTrame::ATTACH, texte_attache(session, last_seq, ecrivain),
                    EtiquetteTrame::ATTACH_REPLY, false);
}

}  // namespace qv
