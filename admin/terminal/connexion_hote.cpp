#include "admin/terminal/connexion_hote.h"

#include <chrono>
#include <thread>
#include <vector>

#include "session/canal/canal.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/reception.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"

namespace qv {

std::atomic<bool> reveil_en_attente{false};
std::atomic<MesureVerrouLecteur> mesure_verrou_lecteur{nullptr};

namespace {

constexpr auto DELAI_OUVERTURE = std::chrono::seconds(5);
constexpr auto PAUSE_OUVERTURE = std::chrono::milliseconds(100);
constexpr auto ATTENTE_BATTEMENT = std::chrono::milliseconds(1000);
constexpr const char* HELLO =
    "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"ui\",\"client_version\":\"quor-admin\"}";

uint8_t tag(EtiquetteTrame e) { return static_cast<uint8_t>(e); }

void reveiller(const ReveilFenetre& fenetre) {
    if (!reveil_en_attente.exchange(true) && fenetre) fenetre();
}

std::string decrire_reponse(const std::optional<Trame>& trame) {
    if (!trame) return "canal fermé";
    return "trame " + std::to_string(static_cast<unsigned>(trame->etiquette));
}

uint64_t lire_u64(std::string_view o) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(o[static_cast<size_t>(i)]);
    return v;
}

std::string charge_taille(uint16_t colonnes, uint16_t lignes) {
    return "{\"cols\":" + std::to_string(colonnes) + ",\"rows\":" + std::to_string(lignes) + "}";
}

void envoyer_a_hote(std::shared_ptr<Canal> canal, ConsommateurEnvoi file, std::shared_ptr<std::atomic<bool>> fini) {
    for (;;) {
        auto r = file.recevoir(ATTENTE_BATTEMENT);
        if (auto* t = std::get_if<TrameSortante>(&r)) {
            if (!ecrire_trame(*canal, static_cast<EtiquetteTrame>(t->etiquette), t->charge).ok()) break;
        } else if (std::holds_alternative<ConsommateurEnvoi::Delai>(r)) {
            if (!ecrire_trame(*canal, EtiquetteTrame::HEARTBEAT, "{}").ok()) break;
        } else {
            break;
        }
    }
    fini->store(true);
}

// Handles one frame under the state lock; false when the reader ends.
bool traiter_trame(ConnexionHote& c, EtatConnexion& e, const Trame& trame, ContexteLecture& contexte) {
    switch (trame.etiquette) {
        case EtiquetteTrame::OUTPUT: {
            if (trame.charge.size() < 8) break;
            const uint64_t seq = lire_u64(trame.charge);
            const uint64_t precedente = e.derniere_seq;
            e.derniere_seq = seq;
            std::string_view octets = std::string_view(trame.charge).substr(8);
            if (e.instantane) {
                retenir_sortie(e, octets, contexte);
            } else if (precedente != 0 && seq != precedente + 1) {
                e.avis = AVIS_TROU;
                contexte.a_envoyer.push_back({tag(EtiquetteTrame::CONTROL), "{\"action\":\"resync\"}"});
            } else {
                suivre_marques_shell(e, octets, c.jeton);
            }
            break;
        }
        case EtiquetteTrame::CONTROL: {
            const std::string texte = texte_utf8_valide(trame.charge);
            auto action = extraire_texte_json(texte, "action");
            if (!action) break;
            if (*action == "grant") {
                e.clavier = true;
                e.generation_bail = extraire_nombre_json(texte, "generation").value_or(0);
                e.taille_envoyee = false;
                if (e.taille_connue) {
                    e.taille_envoyee = true;
                    e.colonnes_envoyees = e.colonnes;
                    e.lignes_envoyees = e.lignes;
                    contexte.a_envoyer.push_back({tag(EtiquetteTrame::RESIZE), charge_taille(e.colonnes, e.lignes)});
                }
            } else if (*action == "revoked" || *action == "released") {
                e.clavier = false;
            } else if (*action == "resized") {
                auto colonnes = extraire_nombre_json(texte, "cols");
                auto lignes = extraire_nombre_json(texte, "rows");
                if (!colonnes || !lignes) break;
                const uint16_t cb = borner_colonnes(*colonnes), lb = borner_lignes(*lignes);
                if (e.instantane) {
                    retenir_changement_taille(e, lb, cb);
                } else if (e.modele) {
                    redimensionner_modele(*e.modele, lb, cb);
                }
            } else if (*action == "request_pending") {
                e.avis = AVIS_DEMANDE_CONTROLE;
            }
            break;
        }
        case EtiquetteTrame::ERROR: {
            const std::string texte = texte_utf8_valide(trame.charge);
            auto code = extraire_texte_json(texte, "code");
            e.avis = "Action refusée par le terminal (" + std::string(code.value_or("inconnu")) + ")";
            e.code_refus = std::string(code.value_or("inconnu"));
            break;
        }
        case EtiquetteTrame::END: {
            const std::string texte = texte_utf8_valide(trame.charge);
            e.statut = StatutConnexion{StatutConnexion::Arrete, extraire_nombre_json(texte, "code_sortie"), {}};
            e.clavier = false;
            e.lecteur_termine = true;
            return false;
        }
        case EtiquetteTrame::SNAPSHOT_HEADER: recevoir_entete_instantane(e, trame.charge, contexte); break;
        case EtiquetteTrame::SNAPSHOT_DATA: recevoir_octets_instantane(e, trame.charge); break;
        case EtiquetteTrame::HISTORY: recevoir_page_historique(e, trame.charge, contexte); break;
        default: break;
    }
    appliquer_instantane_complet(e, contexte);
    return true;
}

struct Lecteur {
    TerminalAdmin connexion;
    ConsommateurEnvoi consommateur;
    ProducteurEnvoi producteur;
    ReveilFenetre fenetre;

    void echouer(std::string texte) {
        {
            std::lock_guard verrou(connexion->verrou_etat);
            connexion->etat.statut = StatutConnexion{StatutConnexion::Echec, std::nullopt, std::move(texte)};
            connexion->etat.lecteur_termine = true;
        }
        reveiller(fenetre);
    }

    Resultat<Canal, std::string> ouvrir() {
        auto sid = sid_utilisateur();
        if (!sid.ok()) return echec(sid.erreur());
        auto nom = nom_canal_hote(sid->sid, connexion->session);
        if (!nom.ok()) return echec(nom.erreur());
        const auto debut = std::chrono::steady_clock::now();
        for (;;) {
            auto canal = ouvrir_canal_client(*nom);
            if (canal.ok()) return std::move(*canal);
            const uint32_t code = canal.erreur().code;
            const bool encore = std::chrono::steady_clock::now() - debut < DELAI_OUVERTURE;
            if ((code == CODE_FICHIER_INTROUVABLE || code == CODE_TUBE_OCCUPE) && encore) {
                std::this_thread::sleep_for(PAUSE_OUVERTURE);
                continue;
            }
            if (code == CODE_FICHIER_INTROUVABLE) return echec("session introuvable (hôte absent)");
            return echec("connexion refusée (" + std::to_string(code) + ") : " + canal.erreur().texte);
        }
    }

    void executer() {
        auto ouvert = ouvrir();
        if (!ouvert.ok()) return echouer(ouvert.erreur());
        auto canal = std::make_shared<Canal>(std::move(*ouvert));

        if (auto s = ecrire_trame(*canal, EtiquetteTrame::HELLO, HELLO); !s.ok()) return echouer(s.erreur());
        auto reponse = lire_trame(*canal);
        if (!reponse.ok()) return echouer(reponse.erreur());
        ContexteLecture contexte{connexion->session, connexion->jeton, 0, {}};
        if (!*reponse) return echouer("réponse inattendue : " + decrire_reponse(*reponse));
        if ((*reponse)->etiquette == EtiquetteTrame::ERROR) {
            return echouer("refus : " + texte_utf8_valide((*reponse)->charge));
        }
        if ((*reponse)->etiquette != EtiquetteTrame::HELLO_REPLY) {
            return echouer("réponse inattendue : " + decrire_reponse(*reponse));
        }
        contexte.generation_hote =
            extraire_nombre_json(texte_utf8_valide((*reponse)->charge), "host_generation").value_or(0);

        const std::string attache =
            "{\"session\":\"" + connexion->session + "\",\"last_seq\":0,\"mode\":\"writer_request\"}";
        if (auto s = ecrire_trame(*canal, EtiquetteTrame::ATTACH, attache); !s.ok()) return echouer(s.erreur());
        auto rattache = lire_trame(*canal);
        if (!rattache.ok()) return echouer(rattache.erreur());
        if (!*rattache || (*rattache)->etiquette != EtiquetteTrame::ATTACH_REPLY) {
            return echouer("rattachement refusé : " + decrire_reponse(*rattache));
        }

        {
            std::lock_guard verrou(connexion->verrou_etat);
            connexion->etat.statut = StatutConnexion{StatutConnexion::Attache, std::nullopt, {}};
        }
        {
            auto fini = std::make_shared<std::atomic<bool>>(false);
            std::thread(envoyer_a_hote, canal, std::move(consommateur), fini).detach();
            std::lock_guard verrou(connexion->verrou_expediteur);
            connexion->expediteur_fini = fini;
        }
        reveiller(fenetre);
        auto reception = lancer_reception([canal] { return lire_trame(*canal); }, RECEPTION_MAX);
        boucle(*reception, contexte);
        reception->arreter();
    }

    void boucle(Reception& reception, ContexteLecture& contexte) {
        for (;;) {
            auto lu = reception.prendre();
            bool continuer;
            const MesureVerrouLecteur mesure = mesure_verrou_lecteur.load(std::memory_order_relaxed);
            {
                std::lock_guard verrou(connexion->verrou_etat);
                const auto pris = mesure ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
                EtatConnexion& e = connexion->etat;
                if (!lu.ok() || !*lu) {
                    if (!connexion->arret.load()) e.statut = StatutConnexion{StatutConnexion::Perdue, std::nullopt, {}};
                    e.clavier = false;
                    e.lecteur_termine = true;
                    continuer = false;
                } else {
                    continuer = traiter_trame(*connexion, e, **lu, contexte);
                    if (mesure) mesure(static_cast<uint8_t>((*lu)->etiquette), std::chrono::steady_clock::now() - pris);
                }
            }
            for (auto& t : contexte.a_envoyer) producteur.envoyer(std::move(t));
            contexte.a_envoyer.clear();
            reveiller(fenetre);
            if (!continuer) return;
        }
    }
};

}  // namespace

void suivre_marques_shell(EtatConnexion& etat, std::string_view octets, std::string_view jeton) {
    if (etat.modele) suivre_sortie(etat.shell, *etat.modele, octets, jeton);
}

TerminalAdmin demarrer_connexion_hote(std::string session, std::string nom, std::string profil, std::string jeton,
                                      ReveilFenetre fenetre) {
    auto connexion =
        std::make_shared<ConnexionHote>(std::move(session), std::move(nom), std::move(profil), std::move(jeton));
    auto [producteur, consommateur] = creer_file_envoi();
    ProducteurEnvoi second = producteur.dupliquer();
    connexion->envoi = std::move(producteur);
    std::thread([lecteur =
                     Lecteur{connexion, std::move(consommateur), std::move(second), std::move(fenetre)}]() mutable {
        lecteur.executer();
    }).detach();
    return connexion;
}

void mettre_en_file(ConnexionHote& c, uint8_t etiquette, std::string charge) {
    std::lock_guard verrou(c.verrou_envoi);
    c.envoi.envoyer({etiquette, std::move(charge)});
}

bool envoyer_saisie(ConnexionHote& c, std::string_view octets) {
    {
        std::lock_guard verrou(c.verrou_etat);
        if (!c.etat.clavier) return false;
        // sh writes no command-started mark: Enter stands for it.
        const Activite a = c.etat.shell.activite;
        if (c.profil == "cmd" && octets.find('\r') != std::string_view::npos &&
            (a == Activite::Inconnu || a == Activite::Pret || a == Activite::Termine)) {
            changer_activite(c.etat.shell, EvenementShell::CommandeLancee, false, std::chrono::steady_clock::now());
        }
    }
    for (size_t p = 0; p < octets.size(); p += SAISIE_PAR_TRAME) {
        mettre_en_file(c, tag(EtiquetteTrame::INPUT), std::string(octets.substr(p, SAISIE_PAR_TRAME)));
    }
    return true;
}

void signaler_taille(ConnexionHote& c, uint64_t colonnes, uint64_t lignes) {
    const uint16_t cb = borner_colonnes(colonnes), lb = borner_lignes(lignes);
    bool envoyer = false;
    {
        std::lock_guard verrou(c.verrou_etat);
        EtatConnexion& e = c.etat;
        e.taille_connue = true;
        e.colonnes = cb;
        e.lignes = lb;
        if (e.clavier && (!e.taille_envoyee || e.colonnes_envoyees != cb || e.lignes_envoyees != lb)) {
            e.taille_envoyee = true;
            e.colonnes_envoyees = cb;
            e.lignes_envoyees = lb;
            envoyer = true;
        }
    }
    if (envoyer) mettre_en_file(c, tag(EtiquetteTrame::RESIZE), charge_taille(cb, lb));
}

void demander_controle(ConnexionHote& c, bool demande) {
    if (demande) return mettre_en_file(c, tag(EtiquetteTrame::CONTROL), "{\"action\":\"request\"}");
    uint64_t generation;
    {
        std::lock_guard verrou(c.verrou_etat);
        generation = c.etat.generation_bail;
    }
    mettre_en_file(c, tag(EtiquetteTrame::CONTROL),
                   "{\"action\":\"release\",\"generation\":" + std::to_string(generation) + "}");
}

void detacher_connexion(ConnexionHote& c) {
    c.arret.store(true);
    mettre_en_file(c, tag(EtiquetteTrame::CONTROL), "{\"action\":\"detach\"}");
    ProducteurEnvoi lache;
    {
        std::lock_guard verrou(c.verrou_envoi);
        lache = std::move(c.envoi);
    }
}

std::string nom_affiche(ConnexionHote& c) {
    std::lock_guard verrou(c.verrou_nom);
    return c.nom;
}

void changer_nom_affiche(ConnexionHote& c, std::string nom) {
    std::lock_guard verrou(c.verrou_nom);
    c.nom = std::move(nom);
}

bool envoi_termine(ConnexionHote& c) {
    std::lock_guard verrou(c.verrou_expediteur);
    return !c.expediteur_fini || c.expediteur_fini->load();
}

}  // namespace qv
