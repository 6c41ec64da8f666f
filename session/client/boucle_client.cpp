#include "session/client/boucle_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "plateforme/taille.h"
#include "session/canal/membres_json.h"
#include "session/canal/reception.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"
#include "session/client/sortie_client.h"
#include "session/client_hote/assemblage_instantane.h"
#include "session/client_hote/messages_hote.h"
#include "session/client_hote/numerotation.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"

namespace qv {

namespace {

// What the reader keeps for itself between frames.
struct Lecteur {
    PartsLecteur parts;
    // The snapshot bytes of the last header, within the limits every client
    // keeps; history pages come only when the run asks for them.
    std::optional<AssemblageInstantane> instantane;

    void sortie(std::string_view charge);
    void controle(std::string_view charge);
    void erreur(std::string_view charge);
    void entete(std::string_view charge);
    void donnees_instantane(std::string_view charge);
};

void Lecteur::sortie(std::string_view charge) {
    const auto lue = lire_sortie(charge);
    if (!lue) return;
    const uint64_t seq = lue->seq;
    const std::string_view octets = lue->octets;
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
    const NoticeControle notice = lire_notice(charge);
    std::optional<std::string> reponse;
    {
        EtatClient& e = *parts.etat;
        std::lock_guard<std::mutex> garde(e.verrou);
        emettre_evenement_client(e, "controle", MembresJson().brut("donnees", json_hote(notice.texte)).membres());
        e.bail.suivre(notice);
        if (notice.action == "resized") {
            if (e.moteur && notice.colonnes && notice.lignes)
                redimensionner_moteur(*e.moteur,
                                      Taille{borner_dimension(*notice.colonnes), borner_dimension(*notice.lignes)});
        } else if (notice.action == "request_pending" && parts.reponse) {
            reponse = texte_reponse_demande(*parts.reponse, notice.pour.value_or(0), notice.generation.value_or(0));
        }
    }
    // The state lock is released first: another thread may hold the write
    // lock while it waits for the state.
    if (reponse) (void)envoyer_trame_client(*parts.connexion, EtiquetteTrame::CONTROL, *reponse);
}

void Lecteur::erreur(std::string_view charge) {
    std::string texte = texte_utf8_valide(charge);
    std::lock_guard<std::mutex> garde(parts.etat->verrou);
    emettre_evenement_client(*parts.etat, "erreur_hote", MembresJson().brut("donnees", json_hote(texte)).membres());
    parts.etat->erreur = std::move(texte);
}

void Lecteur::entete(std::string_view charge) {
    EnteteInstantaneLue lue = lire_entete_instantane(charge);
    EtatClient& e = *parts.etat;
    std::lock_guard<std::mutex> garde(e.verrou);
    e.derniere_seq = lue.seq_start;
    e.seq_start = lue.seq_start;
    const bool complet = lue.moteur == MOT_CLE_MOTEUR_COMPLET;
    const uint16_t lignes = borner_dimension(lue.lignes.value_or(30));
    const uint16_t colonnes = borner_dimension(lue.colonnes.value_or(120));
    e.moteur = creer_moteur(complet, Taille{colonnes, lignes});
    emettre_evenement_client(e, "snapshot", MembresJson().brut("entete", json_hote(lue.texte)).membres());
    // A snapshot larger than any client accepts is not gathered: the engine
    // stays blank until the live output reaches it.
    instantane.reset();
    if (lue.taille <= INSTANTANE_MAX) instantane.emplace(std::move(lue), LimitesAssemblage{});
}

void Lecteur::donnees_instantane(std::string_view charge) {
    if (!instantane) return;
    instantane->octets(charge);
    if (!instantane->octets_recus_complets()) return;
    const std::string& octets = instantane->octets_instantane();
    EtatClient& e = *parts.etat;
    std::lock_guard<std::mutex> garde(e.verrou);
    // A header always made the engine; guard anyway rather than trust it.
    std::string ecran;
    if (e.moteur) {
        alimenter_moteur(*e.moteur, octets);
        ecran = texte_ecran_moteur(*e.moteur);
    }
    emettre_evenement_client(e, "snapshot_applique",
                             MembresJson().nombre("octets", octets.size()).texte("texte", ecran).membres());
    e.texte += ecran;
    instantane.reset();
}

}  // namespace

std::string enregistrer_page(EtatClient& e, std::string_view charge) {
    const PageRecue recue = lire_page(charge);
    const std::string& entete = recue.entete;
    const std::string_view page = recue.corps;
    const bool identite = recue.session == e.session && recue.generation == e.generation_hote;
    const uint16_t colonnes = static_cast<uint16_t>(recue.colonnes.value_or(0) & 0xFFFF);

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
    std::string enregistrement = MembresJson()
                                     .brut("entete", json_hote(entete))
                                     .booleen("identite", identite)
                                     .nombre("seq_client", e.derniere_seq)
                                     .nombre("liens", liens)
                                     .brut("textes", "[" + citer_lignes(lignes) + "]")
                                     .objet();
    e.pages.push_back(enregistrement);
    EtatClient::ReponsePage r;
    r.identite = identite;
    r.debut = recue.debut;
    r.total = recue.total.value_or(0);
    // The count the lines decode to is the one that matters: a page the
    // header overstates must not be taken for whole.
    r.lignes = std::min<uint64_t>(recue.lignes, lignes.size());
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
            EtatClient& e = *lecteur.parts.etat;
            std::lock_guard<std::mutex> garde(e.verrou);
            // After our own detach the host closes the connection, maybe
            // while it still had output for us: that end is the one asked for.
            if (e.fin_demandee)
                e.fin_vue = true;
            else
                emettre_evenement_client(e, "connexion_perdue");
            return;
        }
        const Trame& trame = **lu;
        const std::string_view charge = trame.charge;
        switch (trame.etiquette) {
            case EtiquetteTrame::OUTPUT: lecteur.sortie(charge); break;
            case EtiquetteTrame::CONTROL: lecteur.controle(charge); break;
            case EtiquetteTrame::ERROR: lecteur.erreur(charge); break;
            case EtiquetteTrame::END: {
                std::lock_guard<std::mutex> garde(lecteur.parts.etat->verrou);
                lecteur.parts.etat->fin_session = code_de_fin(charge);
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
