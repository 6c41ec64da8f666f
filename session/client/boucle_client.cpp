#include "session/client/boucle_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"
#include "session/canal/reception.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"
#include "session/client/sortie_client.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"

namespace qv {

namespace {

// Sizes from the host are clamped before they reach an engine: a hostile or
// confused host must not make us allocate a huge screen.
uint16_t borner_taille(uint64_t v) { return static_cast<uint16_t>(std::clamp<uint64_t>(v, 1, 1000)); }

uint64_t lire_u64_le(std::string_view o) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(o[i]);
    return v;
}

// What the reader keeps for itself between frames.
struct Lecteur {
    PartsLecteur parts;
    std::optional<std::string> tampon_instantane;
    uint64_t taille_attendue = 0;

    void sortie(std::string_view charge);
    void controle(std::string_view charge);
    void erreur(std::string_view charge);
    void entete(std::string_view charge);
    void donnees_instantane(std::string_view charge);
};

void Lecteur::sortie(std::string_view charge) {
    if (charge.size() <= 7) return;
    const uint64_t seq = lire_u64_le(charge);
    const std::string_view octets = charge.substr(8);
    EtatClient& e = *parts.etat;
    std::lock_guard<std::mutex> garde(e.verrou);
    if (seq != e.derniere_seq + 1) ++e.trous;
    e.derniere_seq = seq;
    ++e.trames;
    // Each frame is decoded by itself; the engine gets the bytes intact, so a
    // character cut between two frames is whole on the screen.
    e.texte += texte_utf8_valide(octets);
    if (e.moteur) alimenter_moteur(*e.moteur, octets);
}

void Lecteur::controle(std::string_view charge) {
    const std::string texte = texte_utf8_valide(charge);
    std::optional<std::string> reponse;
    {
        EtatClient& e = *parts.etat;
        std::lock_guard<std::mutex> garde(e.verrou);
        emettre_evenement_client(e, "controle", ",\"donnees\":" + texte);
        const auto action = extraire_texte_json(texte, "action");
        if (!action) return;
        if (*action == "grant") {
            e.role = "writer";
            e.generation = extraire_nombre_json(texte, "generation").value_or(0);
        } else if (*action == "released" || *action == "revoked") {
            e.role = "observer";
        } else if (*action == "resized") {
            const auto cols = extraire_nombre_json(texte, "cols");
            const auto rows = extraire_nombre_json(texte, "rows");
            if (e.moteur && cols && rows)
                redimensionner_moteur(*e.moteur, Taille{borner_taille(*cols), borner_taille(*rows)});
        } else if (*action == "request_pending" && parts.reponse) {
            reponse = MembresJson()
                          .texte("action", *parts.reponse)
                          .nombre("pour", extraire_nombre_json(texte, "pour").value_or(0))
                          .nombre("generation", extraire_nombre_json(texte, "generation").value_or(0))
                          .objet();
        }
    }
    // The state lock is released first: another thread may hold the write
    // lock while it waits for the state.
    if (reponse) (void)envoyer_trame_client(*parts.connexion, EtiquetteTrame::CONTROL, *reponse);
}

void Lecteur::erreur(std::string_view charge) {
    std::string texte = texte_utf8_valide(charge);
    std::lock_guard<std::mutex> garde(parts.etat->verrou);
    emettre_evenement_client(*parts.etat, "erreur_hote", ",\"donnees\":" + texte);
    parts.etat->erreur = std::move(texte);
}

void Lecteur::entete(std::string_view charge) {
    const std::string texte = texte_utf8_valide(charge);
    EtatClient& e = *parts.etat;
    std::lock_guard<std::mutex> garde(e.verrou);
    const uint64_t seq = extraire_nombre_json(texte, "seq_start").value_or(0);
    e.derniere_seq = seq;
    e.seq_start = seq;
    const bool complet = extraire_texte_json(texte, "moteur") == MOT_CLE_MOTEUR_COMPLET;
    const uint16_t lignes = borner_taille(extraire_nombre_json(texte, "rows").value_or(30));
    const uint16_t colonnes = borner_taille(extraire_nombre_json(texte, "cols").value_or(120));
    e.moteur = creer_moteur(complet, Taille{colonnes, lignes});
    taille_attendue = extraire_nombre_json(texte, "taille").value_or(0);
    tampon_instantane.emplace();
    emettre_evenement_client(e, "snapshot", ",\"entete\":" + texte);
}

void Lecteur::donnees_instantane(std::string_view charge) {
    if (!tampon_instantane) return;
    tampon_instantane->append(charge);
    if (tampon_instantane->size() < taille_attendue) return;
    EtatClient& e = *parts.etat;
    std::lock_guard<std::mutex> garde(e.verrou);
    // A header always made the engine; guard anyway rather than trust it.
    std::string ecran;
    if (e.moteur) {
        alimenter_moteur(*e.moteur, *tampon_instantane);
        ecran = texte_ecran_moteur(*e.moteur);
    }
    emettre_evenement_client(e, "snapshot_applique",
                             MembresJson().nombre("octets", tampon_instantane->size()).texte("texte", ecran).membres());
    e.texte += ecran;
    tampon_instantane.reset();
}

}  // namespace

std::string enregistrer_page(EtatClient& e, std::string_view charge) {
    const size_t zero = charge.find('\0');
    const std::string entete = texte_utf8_valide(charge.substr(0, zero));
    const std::string_view page = zero == std::string_view::npos ? std::string_view{} : charge.substr(zero + 1);

    const auto session = extraire_texte_json(entete, "session");
    const auto generation = extraire_nombre_json(entete, "generation");
    const bool identite = session && *session == e.session && generation && *generation == e.generation_hote;
    const uint16_t colonnes = static_cast<uint16_t>(extraire_nombre_json(entete, "cols").value_or(0) & 0xFFFF);

    std::vector<std::string> lignes;
    uint64_t liens = 0;
    if (!page.empty() && colonnes != 0 && identite) {
        // A two-row full model pushes every line of the page into its history.
        auto temporaire = creer_modele_terminal(2, colonnes);
        alimenter_modele(*temporaire, page);
        auto historique = texte_historique(*temporaire);
        lignes = std::move(historique.lignes);
        liens = historique.cellules_avec_lien;
    }
    std::string enregistrement = "{\"entete\":" + entete + ",\"identite\":" + (identite ? "true" : "false") +
                                 ",\"seq_client\":" + std::to_string(e.derniere_seq) +
                                 ",\"liens\":" + std::to_string(liens) + ",\"textes\":[" + citer_lignes(lignes) + "]}";
    e.pages.push_back(enregistrement);
    EtatClient::ReponsePage r;
    r.identite = identite;
    r.debut = extraire_nombre_json(entete, "debut").value_or(0);
    r.total = extraire_nombre_json(entete, "total").value_or(0);
    // The count the lines decode to is the one that matters: a page the
    // header overstates must not be taken for whole.
    r.lignes = std::min<uint64_t>(extraire_nombre_json(entete, "lignes").value_or(0), lignes.size());
    if (identite)
        for (uint64_t j = 0; j < r.lignes; ++j) e.lignes_pages.insert_or_assign(r.debut + j, lignes[j]);
    e.reponses_pages.push_back(r);
    return enregistrement;
}

void boucle_client(PartsLecteur parts) {
    Lecteur lecteur;
    lecteur.parts = std::move(parts);
    // Read ahead of the handling (the engine, the text kept), so that a host
    // at full speed does not cut this client off; a freeze stops the reading.
    auto reception = lancer_reception([connexion = lecteur.parts.connexion] { return lire_trame(connexion->canal); },
                                      OCTETS_LUS_EN_AVANCE,
                                      [gel = lecteur.parts.gel] {
                                          while (gel && gel->load())
                                              std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                      });
    struct Arret {
        Reception& r;
        ~Arret() { r.arreter(); }
    } arret{*reception};
    for (;;) {
        auto lu = reception->prendre();
        if (!lu.ok() || !lu->has_value()) {
            std::lock_guard<std::mutex> garde(lecteur.parts.etat->verrou);
            emettre_evenement_client(*lecteur.parts.etat, "connexion_perdue");
            return;
        }
        const Trame& trame = **lu;
        const std::string_view charge = trame.charge;
        switch (trame.etiquette) {
            case EtiquetteTrame::OUTPUT: lecteur.sortie(charge); break;
            case EtiquetteTrame::CONTROL: lecteur.controle(charge); break;
            case EtiquetteTrame::ERROR: lecteur.erreur(charge); break;
            case EtiquetteTrame::END: {
                const std::string texte = texte_utf8_valide(charge);
                std::lock_guard<std::mutex> garde(lecteur.parts.etat->verrou);
                lecteur.parts.etat->fin_session = extraire_nombre_json(texte, "code_sortie");
                return;
            }
            case EtiquetteTrame::SNAPSHOT_HEADER: lecteur.entete(charge); break;
            case EtiquetteTrame::SNAPSHOT_DATA: lecteur.donnees_instantane(charge); break;
            case EtiquetteTrame::HISTORY: {
                std::lock_guard<std::mutex> garde(lecteur.parts.etat->verrou);
                enregistrer_page(*lecteur.parts.etat, charge);
                break;
            }
            default: break;  // heartbeat echoes and the rest: nothing to do
        }
    }
}

}  // namespace qv
