#include "admin/terminal/connexion_hote.h"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "plateforme/taille.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"
#include "session/canal/reception.h"
#include "session/canal/trame.h"
#include "session/client_hote/connexion_client.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

namespace {

constexpr auto DELAI_OUVERTURE = std::chrono::seconds(5);
constexpr auto ATTENTE_BATTEMENT = std::chrono::milliseconds(1000);
const IdentiteClientHote BONJOUR{"ui", "quor-admin"};

uint8_t tag(EtiquetteTrame e) { return static_cast<uint8_t>(e); }

void reveiller(const ReveilFenetre& fenetre) {
    if (fenetre) fenetre();
}

std::string decrire_reponse(const std::optional<Trame>& trame) {
    if (!trame) return "canal fermé";
    return "trame " + std::to_string(static_cast<unsigned>(trame->etiquette));
}

// An unexpected reply, as the terminal's status names it.
std::string decrire_poignee(const EchecPoignee& e) { return decrire_reponse(e.trame); }

// The socket the sender writes on. The reader puts a new one in place when
// it takes a lost connection up again; a sender whose write failed waits
// for it, or for the reader to give up.
struct CanalCourant {
    std::mutex verrou;
    std::condition_variable change;
    std::shared_ptr<Canal> canal;
    uint64_t numero = 0;
    bool abandon = false;

    void remplacer(std::shared_ptr<Canal> nouveau) {
        {
            std::lock_guard l(verrou);
            canal = std::move(nouveau);
            ++numero;
        }
        change.notify_all();
    }
    void abandonner() {
        {
            std::lock_guard l(verrou);
            abandon = true;
        }
        change.notify_all();
    }
};

// Handles one frame under the state lock; false when the reader ends.
bool traiter_trame(ConnexionHote& c, EtatConnexion& e, const Trame& trame, ContexteLecture& contexte) {
    switch (trame.etiquette) {
        case EtiquetteTrame::OUTPUT: {
            const auto lue = lire_sortie(trame.charge);
            if (!lue) break;
            const bool trou = e.numeros.suivre(lue->seq);
            if (e.instantane) {
                retenir_sortie(e, lue->octets, contexte);
            } else if (trou) {
                e.avis = AVIS_TROU;
                contexte.a_envoyer.push_back({tag(EtiquetteTrame::CONTROL), texte_action("resync")});
            } else {
                suivre_marques_shell(e, lue->octets, c.jeton);
            }
            break;
        }
        case EtiquetteTrame::CONTROL: {
            const NoticeControle notice = lire_notice(trame.charge);
            if (e.bail.suivre(notice) == BailClient::Changement::accorde) {
                // The host takes the writer's size: this window's, from now.
                e.taille_envoyee = false;
                if (auto t = taille_a_envoyer(e)) contexte.a_envoyer.push_back(std::move(*t));
            } else if (notice.action == "resized") {
                if (!notice.colonnes || !notice.lignes) break;
                const uint16_t cb = borner_dimension(*notice.colonnes, COLONNES_MIN_MODELE),
                               lb = borner_dimension(*notice.lignes);
                if (e.instantane) {
                    retenir_changement_taille(e, lb, cb);
                } else if (e.modele) {
                    redimensionner_modele(*e.modele, lb, cb);
                }
            } else if (notice.action == "request_pending") {
                e.avis = AVIS_DEMANDE_CONTROLE;
            }
            break;
        }
        case EtiquetteTrame::ERROR: {
            const std::string code = code_d_erreur(trame.charge).value_or("inconnu");
            e.avis = "Action refusée par le terminal (" + code + ")";
            e.code_refus = code;
            break;
        }
        case EtiquetteTrame::END: {
            e.statut = StatutConnexion{StatutConnexion::Arrete, code_de_fin(trame.charge), {}};
            e.bail.oublier();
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

}  // namespace

struct LecteurConnexion {
    // The sender thread's body. An input frame is written with its socket
    // marked, where a detach finds it; one taken once the connection is let
    // go is dropped.
    static void envoyer_a_hote(std::weak_ptr<ConnexionHote> connexion, std::shared_ptr<CanalCourant> courant,
                               ConsommateurEnvoi file, std::shared_ptr<std::atomic<bool>> fini) {
        std::shared_ptr<Canal> canal;
        uint64_t numero = 0;
        {
            std::lock_guard l(courant->verrou);
            canal = courant->canal;
            numero = courant->numero;
        }
        // The frame goes on the new connection when the old one was lost.
        // `marque`: the terminal whose input this is; false when it failed.
        auto ecrire = [&](EtiquetteTrame etiquette, std::string_view charge, ConnexionHote* marque) {
            for (;;) {
                if (marque) {
                    std::lock_guard l(marque->verrou_saisie_);
                    if (marque->arret_.load()) return true;
                    marque->canal_saisie_ = canal;
                }
                const bool ecrit = ecrire_trame(*canal, etiquette, charge).ok();
                if (marque) {
                    std::lock_guard l(marque->verrou_saisie_);
                    marque->canal_saisie_.reset();
                }
                if (ecrit) return true;
                std::unique_lock l(courant->verrou);
                courant->change.wait(l, [&] { return courant->abandon || courant->numero != numero; });
                if (courant->numero == numero) return false;
                canal = courant->canal;
                numero = courant->numero;
            }
        };
        auto saisie = [&](std::string_view charge) {
            // Held only while it writes: the window's terminal owns the
            // sending end, which keeps this thread going.
            const TerminalAdmin c = connexion.lock();
            return !c || ecrire(EtiquetteTrame::INPUT, charge, c.get());
        };
        for (;;) {
            auto r = file.recevoir(ATTENTE_BATTEMENT);
            if (auto* t = std::get_if<TrameSortante>(&r)) {
                const auto etiquette = static_cast<EtiquetteTrame>(t->etiquette);
                if (!(etiquette == EtiquetteTrame::INPUT ? saisie(t->charge) : ecrire(etiquette, t->charge, nullptr)))
                    break;
            } else if (std::holds_alternative<ConsommateurEnvoi::Delai>(r)) {
                if (!ecrire(EtiquetteTrame::HEARTBEAT, "{}", nullptr)) break;
            } else {
                break;
            }
        }
        fini->store(true);
    }

    TerminalAdmin connexion;
    ConsommateurEnvoi consommateur;
    ProducteurEnvoi producteur;
    ReveilFenetre fenetre;
    TerminalAdmin precedente;

    // The earlier connection's reader ends once the host has let it go
    // (lease included); a host that never does delays this one no longer
    // than the bound.
    void attendre_depart_precedente() {
        if (!precedente) return;
        const auto limite = std::chrono::steady_clock::now() + ATTENTE_DEPART_PRECEDENTE;
        while (!precedente->apercu().lecteur_termine && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        precedente.reset();
    }

    void echouer(std::string texte) {
        {
            std::lock_guard verrou(connexion->verrou_etat_);
            connexion->etat_.statut = StatutConnexion{StatutConnexion::Echec, std::nullopt, std::move(texte)};
            connexion->etat_.lecteur_termine = true;
        }
        reveiller(fenetre);
    }

    Resultat<Canal, std::string> ouvrir() {
        auto sid = sid_utilisateur();
        if (!sid.ok()) return echec(sid.erreur());
        auto nom = nom_canal_hote(sid->sid, connexion->session);
        if (!nom.ok()) return echec(nom.erreur());
        auto canal = ouvrir_canal_hote(*nom, DELAI_OUVERTURE);
        if (canal.ok()) return std::move(*canal);
        const uint32_t code = canal.erreur().code;
        // A missing host is retried: failing with it means it never came.
        if (code == CODE_FICHIER_INTROUVABLE) return echec(std::string(TEXTE_HOTE_ABSENT));
        return echec("connexion refusée (" + std::to_string(code) + ") : " + canal.erreur().texte);
    }

    void executer() {
        attendre_depart_precedente();
        auto ouvert = ouvrir();
        if (!ouvert.ok()) return echouer(ouvert.erreur());
        auto canal = std::make_shared<Canal>(std::move(*ouvert));

        auto bonjour = saluer_hote(*canal, BONJOUR);
        if (!bonjour.ok())
            return echouer(texte_echec_poignee(bonjour.erreur(), "réponse inattendue : ", decrire_poignee));
        ContexteLecture contexte{connexion->session, connexion->jeton, generation_de_bonjour(*bonjour), {}};
        auto attache = attacher_hote(*canal, connexion->session, 0, true);
        if (!attache.ok())
            return echouer(texte_echec_poignee(attache.erreur(), "rattachement refusé : ", decrire_poignee));

        {
            std::lock_guard verrou(connexion->verrou_etat_);
            connexion->etat_.statut = StatutConnexion{StatutConnexion::Attache, std::nullopt, {}};
        }
        auto courant = std::make_shared<CanalCourant>();
        courant->canal = canal;
        {
            auto fini = std::make_shared<std::atomic<bool>>(false);
            std::thread(envoyer_a_hote, connexion, courant, std::move(consommateur), fini).detach();
            std::lock_guard verrou(connexion->verrou_expediteur_);
            connexion->expediteur_fini_ = fini;
        }
        reveiller(fenetre);
        for (;;) {
            auto reception = lancer_reception([canal] { return lire_trame(*canal); }, RECEPTION_MAX);
            const bool perdue = boucle(*reception, contexte);
            reception->arreter();
            if (!perdue) break;
            auto nouveau = reprendre(contexte);
            if (!nouveau) break;
            canal = std::move(nouveau);
            courant->remplacer(canal);
        }
        courant->abandonner();
    }

    // A connection lost while the session runs (the host cuts off a reader
    // that fell behind) is taken up again after the last number shown, with
    // the lease when this terminal held it; the terminal never reads as
    // stopped while its shell runs. None when the host cannot be reached:
    // the connection is then lost for good, and when no host answers at all
    // the status says so: the session is gone.
    std::shared_ptr<Canal> reprendre(ContexteLecture& contexte) {
        uint64_t derniere = 0;
        std::optional<std::string> bail;
        {
            std::lock_guard verrou(connexion->verrou_etat_);
            derniere = connexion->etat_.numeros.derniere();
            bail = connexion->etat_.bail.prendre_reprise();
        }
        std::optional<Reprise> r;
        std::string absent;
        if (auto sid = sid_utilisateur(); sid.ok() && trames_lues_ > 0 && !connexion->arret_.load()) {
            if (auto nom = nom_canal_hote(sid->sid, connexion->session); nom.ok()) {
                auto repris = reprendre_hote(*nom, BONJOUR, connexion->session, derniere, true, bail, DELAI_OUVERTURE);
                if (repris.ok())
                    r = std::move(*repris);
                else if (repris.erreur().hote_absent)
                    absent = repris.erreur().texte;
            }
        }
        trames_lues_ = 0;
        bool resync = false;
        {
            std::lock_guard verrou(connexion->verrou_etat_);
            EtatConnexion& e = connexion->etat_;
            if (!r || connexion->arret_.load()) {
                if (!connexion->arret_.load())
                    e.statut = StatutConnexion{StatutConnexion::Perdue, std::nullopt, std::move(absent)};
                e.lecteur_termine = true;
            } else {
                contexte.generation_hote = r->generation_hote;
                e.avis = AVIS_RECONNEXION;
                // Pages asked on the lost connection never come: a new
                // snapshot replaces that assembly.
                if (e.instantane) {
                    e.instantane.reset();
                    resync = true;
                }
            }
        }
        if (resync) producteur.envoyer({tag(EtiquetteTrame::CONTROL), texte_action("resync")});
        reveiller(fenetre);
        if (!r || connexion->arret_.load()) return nullptr;
        return std::make_shared<Canal>(std::move(r->canal));
    }

    // Handles frames until the reading ends; true when the connection was
    // lost while the session runs (neither its end nor a detach).
    bool boucle(Reception& reception, ContexteLecture& contexte) {
        for (;;) {
            auto lu = reception.prendre();
            bool continuer;
            bool perdue = false;
            {
                std::lock_guard verrou(connexion->verrou_etat_);
                EtatConnexion& e = connexion->etat_;
                if (!lu.ok() || !*lu) {
                    perdue = !connexion->arret_.load();
                    e.bail.connexion_perdue();
                    if (!perdue) e.lecteur_termine = true;
                    continuer = false;
                } else {
                    ++trames_lues_;
                    continuer = traiter_trame(*connexion, e, **lu, contexte);
                    for (std::string_view morceau : decouper_saisie(e.reponses))
                        contexte.a_envoyer.push_back({tag(EtiquetteTrame::INPUT), std::string(morceau)});
                    e.reponses.clear();
                }
            }
            for (auto& t : contexte.a_envoyer) producteur.envoyer(std::move(t));
            contexte.a_envoyer.clear();
            reveiller(fenetre);
            if (!continuer) return perdue;
        }
    }

    // Frames read on the current connection: one that brought none is not
    // taken up again (a host that takes connections and drops them).
    uint64_t trames_lues_ = 0;
};

void suivre_marques_shell(EtatConnexion& etat, std::string_view octets, std::string_view jeton) {
    if (!etat.modele) return;
    // A pty answers no query: the window that types into the shell answers
    // in a terminal's place, the others keep quiet so the shell hears once.
    suivre_sortie(etat.shell, *etat.modele, octets, jeton, etat.bail.ecrivain() ? &etat.reponses : nullptr);
}

TerminalAdmin demarrer_connexion_hote(std::string session, std::string nom, std::string profil, std::string jeton,
                                      ReveilFenetre fenetre, TerminalAdmin precedente) {
    auto connexion =
        std::make_shared<ConnexionHote>(std::move(session), std::move(nom), std::move(profil), std::move(jeton));
    auto [producteur, consommateur] = creer_file_envoi();
    ProducteurEnvoi second = producteur.dupliquer();
    connexion->envoi_ = std::move(producteur);
    std::thread([lecteur = LecteurConnexion{connexion, std::move(consommateur), std::move(second), std::move(fenetre),
                                            std::move(precedente)}]() mutable {
        lecteur.executer();
    }).detach();
    return connexion;
}

void mettre_en_file(ConnexionHote& c, uint8_t etiquette, std::string charge) {
    std::lock_guard verrou(c.verrou_envoi_);
    c.envoi_.envoyer({etiquette, std::move(charge)});
}

bool envoyer_saisie(ConnexionHote& c, std::string_view octets) {
    {
        std::lock_guard verrou(c.verrou_etat_);
        if (!c.etat_.bail.ecrivain()) return false;
        // sh writes no command-started mark: Enter stands for it.
        const Activite a = c.etat_.shell.activite;
        if (c.profil == "cmd" && octets.find('\r') != std::string_view::npos &&
            (a == Activite::Inconnu || a == Activite::Pret || a == Activite::Termine)) {
            changer_activite(c.etat_.shell, EvenementShell::CommandeLancee, false, std::chrono::steady_clock::now());
        }
    }
    for (std::string_view morceau : decouper_saisie(octets))
        mettre_en_file(c, tag(EtiquetteTrame::INPUT), std::string(morceau));
    return true;
}

void signaler_taille(ConnexionHote& c, uint64_t colonnes, uint64_t lignes) {
    std::optional<TrameSortante> trame;
    {
        std::lock_guard verrou(c.verrou_etat_);
        EtatConnexion& e = c.etat_;
        e.taille_connue = true;
        e.colonnes = borner_dimension(colonnes, COLONNES_MIN_MODELE);
        e.lignes = borner_dimension(lignes);
        trame = taille_a_envoyer(e);
    }
    if (trame) mettre_en_file(c, trame->etiquette, std::move(trame->charge));
}

void demander_controle(ConnexionHote& c, bool demande) {
    if (demande) return mettre_en_file(c, tag(EtiquetteTrame::CONTROL), texte_action("request"));
    uint64_t generation;
    {
        std::lock_guard verrou(c.verrou_etat_);
        generation = c.etat_.bail.generation();
    }
    mettre_en_file(c, tag(EtiquetteTrame::CONTROL), texte_liberation(generation));
}

void detacher_connexion(ConnexionHote& c) {
    {
        // A paste on its way may wait on a program that reads nothing, with
        // the detach behind it: the sending ends instead, which the host
        // takes as this connection's departure (the lease goes with it) and
        // the rest of the paste is never typed.
        std::lock_guard verrou(c.verrou_saisie_);
        c.arret_.store(true);
        if (c.canal_saisie_) finir_envoi_canal(*c.canal_saisie_);
    }
    mettre_en_file(c, tag(EtiquetteTrame::CONTROL), texte_action("detach"));
    ProducteurEnvoi lache;
    {
        std::lock_guard verrou(c.verrou_envoi_);
        lache = std::move(c.envoi_);
    }
}

std::string nom_affiche(ConnexionHote& c) {
    std::lock_guard verrou(c.verrou_nom_);
    return c.nom_;
}

void changer_nom_affiche(ConnexionHote& c, std::string nom) {
    std::lock_guard verrou(c.verrou_nom_);
    c.nom_ = std::move(nom);
}

bool envoi_termine(ConnexionHote& c) {
    std::lock_guard verrou(c.verrou_expediteur_);
    return !c.expediteur_fini_ || c.expediteur_fini_->load();
}

namespace {

ApercuConnexion copier_apercu(const EtatConnexion& e) {
    ApercuConnexion a;
    a.statut = e.statut;
    a.shell.activite = e.shell.activite;
    a.shell.activite_precedente = e.shell.activite_precedente;
    a.shell.debut_commande = e.shell.debut_commande;
    a.shell.dernier_numero = e.shell.dernier_numero;
    a.clavier = e.bail.ecrivain();
    a.lecteur_termine = e.lecteur_termine;
    a.avis = e.avis;
    a.code_refus = e.code_refus;
    if (e.modele) {
        a.modele = true;
        a.lignes_historique = e.modele->emulateur.lignes_historique();
    }
    return a;
}

}  // namespace

ApercuConnexion ConnexionHote::apercu(const std::function<void(const ModeleTerminal&)>& ecran) {
    std::lock_guard verrou(verrou_etat_);
    if (ecran && etat_.modele) ecran(*etat_.modele);
    return copier_apercu(etat_);
}

void ConnexionHote::marquer_vu() {
    std::lock_guard verrou(verrou_etat_);
    if (etat_.shell.activite == Activite::Termine) etat_.shell.activite = Activite::Pret;
}

void ConnexionHote::changer_avis(std::optional<std::string> avis) {
    std::lock_guard verrou(verrou_etat_);
    etat_.avis = std::move(avis);
}

bool ConnexionHote::clavier_ou_avis(std::string avis) {
    std::lock_guard verrou(verrou_etat_);
    if (etat_.bail.ecrivain()) return true;
    etat_.avis = std::move(avis);
    return false;
}

ApercuConnexion ConnexionHote::apercu_avant_arret() {
    std::lock_guard verrou(verrou_etat_);
    if (etat_.statut.genre == StatutConnexion::Attache && etat_.bail.ecrivain()) etat_.code_refus.reset();
    return copier_apercu(etat_);
}

std::vector<std::string> ConnexionHote::historique_commandes(size_t n) {
    std::vector<std::string> r;
    std::lock_guard verrou(verrou_etat_);
    const auto& h = etat_.shell.historique;
    for (auto it = h.rbegin(); it != h.rend() && r.size() < n; ++it) r.push_back(*it);
    return r;
}

}  // namespace qv
