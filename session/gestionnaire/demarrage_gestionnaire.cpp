/*
 * Starts the manager of one folder and keeps it running. The order of steps matters: the folder is
 * made private, its lock taken, the shared state and its logs opened, the manifest read, every
 * recorded host checked in parallel, the hosts asked for launched, the registry written to the
 * manifest, then one watcher per host and the detached control server started. Generations only
 * grow: the counter starts at the manifest's highest, is raised by each recorded entry, and each
 * launch takes the next number. The calling thread then sleeps for the run time, or forever when
 * it is 0.
 */
#include "session/gestionnaire/demarrage_gestionnaire.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "emulateur/utf8.h"
#include "plateforme/dossiers.h"
#include "plateforme/identite.h"
#include "plateforme/processus.h"
#include "plateforme/tube.h"
#include "session/canal/json_texte.h"
#include "session/canal/lignes.h"
#include "session/canal/membres_json.h"
#include "session/canal/noms_canal.h"
#include "session/canal/texte_utf8.h"
#include "session/gestionnaire/controle.h"
#include "session/gestionnaire/etat_gestionnaire.h"
#include "session/gestionnaire/lancement_hote.h"
#include "session/gestionnaire/surveillance.h"
#include "session/gestionnaire/verification_hote.h"

namespace qv {

namespace {

using Horloge = std::chrono::steady_clock;

// Gives an empty string for a missing file, an unreadable one or an empty one alike; it is used
// for the events log, where having none only means there is no event to resume after.
std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The whole file, or the errno that kept it from being read.
Resultat<std::string, int> lire_fichier_existant(const std::string& chemin) {
    // Unlike lire_fichier, this keeps the cause, so charger_manifeste can tell a missing manifest
    // (ENOENT) from one it could not read.
    int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return echec(errno);
    std::string texte;
    char tampon[65536];
    for (;;) {
        auto n = ::read(fd, tampon, sizeof tampon);
        if (n < 0) {
            // A read interrupted by a signal is retried instead of being reported as a failure.
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it.
            int e = errno;
            ::close(fd);
            return echec(e);
        }
        // A read of 0 bytes is end of file; the loop ends only here or on an error other than
        // EINTR.
        if (n == 0) break;
        texte.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return texte;
}

std::int64_t microsecondes_depuis(Horloge::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Horloge::now() - t).count();
}

}  // namespace

// Each line is read for its session, generation_hote and evt_seq, and a line lacking any of the
// three is skipped. Repeated keys keep the highest value: lines ("a",3,7), ("a",3,9) and ("a",3,5)
// leave ("a",3) -> 9. ("a",4) is a separate key, so one generation's numbers never carry over to
// another.
std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> derniers_evt_seq(std::string_view texte) {
    std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> derniers;
    for (std::string_view ligne : couper_lignes(texte)) {
        auto session = extraire_texte_json(ligne, "session");
        auto generation = extraire_nombre_json(ligne, "generation_hote");
        auto evt = extraire_nombre_json(ligne, "evt_seq");
        if (!session || !generation || !evt) continue;
        // operator[] starts a new entry at 0, so the first line's evt_seq always wins the max.
        auto& d = derniers[{std::string(*session), *generation}];
        d = std::max(d, *evt);
    }
    return derniers;
}

int executer_gestionnaire(const std::string& dossier, const std::vector<std::string>& lancer,
                          const std::string& commande_defaut, std::uint64_t duree_ms,
                          const std::optional<std::string>& instance_controle) {
    ParametresGestionnaire p;
    p.dossier = dossier;
    p.lancer = lancer;
    p.commande_defaut = commande_defaut;
    p.duree_ms = duree_ms;
    p.instance_controle = instance_controle;
    return executer_gestionnaire(p);
}

namespace {

// The folder's lock, held for the manager's whole life; -1 when another
// manager holds it. It dies with the process, so a killed manager never
// keeps the next one out.
int prendre_verrou(const std::string& dossier) {
    const std::string chemin = dossier + "/gestionnaire.verrou";
    int verrou = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a held lock fail at once instead of blocking, so a second manager gives up
    // rather than waiting.
    if (verrou >= 0 && ::flock(verrou, LOCK_EX | LOCK_NB) == 0) return verrou;
    // A failed open and a lock held elsewhere both give -1.
    if (verrou >= 0) ::close(verrou);
    return -1;
}

// The state, its journal, its control socket's name and its event file.
Resultat<std::shared_ptr<EtatGestionnaire>> preparer_etat(const ParametresGestionnaire& p) {
    auto etat = std::make_shared<EtatGestionnaire>();
    // The journal is opened first, so every later failure in this function can be logged through
    // erreur.
    etat->journal = ouvrir_journal(p.dossier + "/gestionnaire.jsonl");
    etat->dossier = p.dossier;
    etat->commande_defaut = p.commande_defaut;
    etat->programme_hote = p.programme_hote;
    etat->profils = contexte_profils(p.commande_defaut);
    // Logs the message as an erreur event, then returns it as the failure.
    auto erreur = [&](const std::string& message) {
        etat->journaliser("erreur", MembresJson().texte("message", message).membres());
        return echec(message);
    };
    etat->identite = identite_processus_courant();
    std::optional<std::string_view> instance;
    if (p.instance_controle) instance = *p.instance_controle;
    auto nom_controle = nom_canal_controle(etat->identite.sid, instance);
    if (!nom_controle.ok()) return erreur(nom_controle.erreur());
    etat->nom_canal_controle = *nom_controle;
    const std::string chemin_evenements = p.dossier + "/evenements.jsonl";
    // Opened for appending, so earlier runs' records stay and derniers_evt_seq can read them at
    // the next start.
    etat->evenements.fd =
        Descripteur(::open(chemin_evenements.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!etat->evenements.fd.valide()) return erreur(texte_erreur_systeme("CreateFileW", errno));
    return etat;
}

// The manifest as recorded. One that exists but cannot be read would be
// replaced by an empty one: it is moved aside first, so the directory it
// holds is never lost.
ManifesteLu charger_manifeste(EtatGestionnaire& etat, const std::string& dossier) {
    const std::string chemin = dossier + "/" + std::string(FICHIER_MANIFESTE);
    std::string texte;
    // A missing manifest (ENOENT) leaves texte empty and logs nothing.
    if (auto lu = lire_fichier_existant(chemin); lu.ok()) {
        texte = std::move(*lu);
    } else if (lu.erreur() != ENOENT) {
        const std::string de_cote = chemin + ".illisible";
        // If the rename fails, the file stays where it is and copie is logged as null.
        const bool garde = ::rename(chemin.c_str(), de_cote.c_str()) == 0;
        MembresJson membres;
        membres.texte("message", texte_erreur_systeme("ReadFile", lu.erreur()));
        if (garde) {
            membres.texte("copie", de_cote);
        } else {
            membres.brut("copie", "null");
        }
        etat.journaliser("manifeste_illisible", membres.membres());
    }
    // The text is parsed as read, or empty after a failure; names it refuses are only logged, one
    // event each.
    auto manifeste = lire_manifeste(texte);
    for (const auto& nom : manifeste.noms_refuses)
        etat.journaliser("entree_manifeste_refusee",
                         MembresJson().texte("session", nom).texte("cause", "nom_de_session_invalide").membres());
    return manifeste;
}

// Every recorded host is checked at once, so that a few silent hosts cannot
// hold back the control socket: each check has the same limit. The hosts
// found again, or still alive but slow to answer, are kept.
std::vector<HoteConnu> redecouvrir_hotes(EtatGestionnaire& etat, const ManifesteLu& manifeste,
                                         std::uint64_t& compteur) {
    // One slot per record, written only by its own thread.
    struct Verification {
        std::optional<Resultat<LienHote, EchecVerification>> resultat;
        std::int64_t duree_us = 0;
    };
    // Sized before any thread starts, so no slot moves while threads write.
    std::vector<Verification> verifications(manifeste.fiches.size());
    {
        std::vector<std::thread> fils;
        for (std::size_t i = 0; i < manifeste.fiches.size(); ++i) {
            // i is copied; etat, manifeste and verifications are taken by reference and outlive
            // the threads, which are all joined before this block closes.
            fils.emplace_back([&, i] {
                auto debut = Horloge::now();
                verifications[i].resultat.emplace(verifier_hote(etat.identite.sid, manifeste.fiches[i]));
                verifications[i].duree_us = microsecondes_depuis(debut);
            });
        }
        // After the joins every slot holds a result, so the dereference below is valid.
        for (auto& f : fils) f.join();
    }
    std::vector<HoteConnu> gardes;
    for (std::size_t i = 0; i < manifeste.fiches.size(); ++i) {
        const FicheSession& fiche = manifeste.fiches[i];
        // Raised for every record, whether it is kept or lost, so a later launch never reuses a
        // generation the manifest already held.
        compteur = std::max(compteur, fiche.generation);
        auto& r = *verifications[i].resultat;
        // Three outcomes: the host answered (kept with its connection); connexion_perdue while the
        // same pid and start time are alive (kept without one); anything else (logged as
        // hote_perdu and left out of gardes, so it drops out of the registry).
        if (r.ok()) {
            etat.journaliser(
                "hote_redecouvert",
                membres_hote(fiche) + MembresJson().entier("duree_us", verifications[i].duree_us).membres());
            gardes.push_back(HoteConnu{fiche, std::move(r->canal), std::nullopt});
        } else if (r.erreur().cause == "connexion_perdue" &&
                   etat_processus(fiche.pid, fiche.start_time).genre == EtatProcessus::Vivant) {
            // Still the same process, only slow to answer: it keeps its place
            // and its watcher goes on trying.
            etat.journaliser("hote_sans_reponse",
                             membres_hote(fiche) + MembresJson().texte("detail", r.erreur().detail).membres());
            gardes.push_back(HoteConnu{fiche, std::nullopt, std::nullopt});
        } else {
            etat.journaliser("hote_perdu", membres_hote(fiche) + MembresJson()
                                                                     .texte("cause", r.erreur().cause)
                                                                     .texte("phase", "redecouverte")
                                                                     .texte("detail", r.erreur().detail)
                                                                     .membres());
        }
    }
    return gardes;
}

// The sessions asked for with --lancer that are not running yet.
void lancer_demandes(EtatGestionnaire& etat, const ParametresGestionnaire& p, std::vector<HoteConnu>& gardes,
                     std::uint64_t& compteur) {
    for (const auto& nom : p.lancer) {
        bool connu = false;
        // Only sessions already kept or launched count: a name given twice is launched once,
        // unless its first launch failed.
        for (const auto& h : gardes) connu = connu || h.fiche.session == nom;
        if (connu) continue;
        // The generation is taken before the launch, so a failed launch still uses up a number.
        ++compteur;
        FicheSession modele;
        modele.profil = "defaut";
        modele.libelle = nom;
        auto h = lancer_hote(p.programme_hote, p.dossier, etat.identite.sid, nom, p.commande_defaut, compteur, modele);
        if (!h.ok()) {
            etat.journaliser("hote_non_lance",
                             MembresJson().texte("session", nom).texte("message", h.erreur()).membres());
            continue;
        }
        etat.journaliser("hote_lance", membres_hote(h->fiche));
        gardes.push_back(std::move(*h));
    }
}

// One watcher per host; a host found again resumes after the last event the
// journal of events holds for it.
void surveiller_hotes(const std::shared_ptr<EtatGestionnaire>& etat, std::vector<HoteConnu> gardes,
                      std::size_t redecouverts, const std::string& chemin_evenements) {
    // Read once for all hosts; with no events file the map is empty and every host starts from 0.
    const auto derniers = derniers_evt_seq(lire_fichier(chemin_evenements));
    for (std::size_t i = 0; i < gardes.size(); ++i) {
        std::uint64_t dernier = 0;
        // Only the first redecouverts entries come from the manifest; the launches after them
        // start from 0.
        if (i < redecouverts) {
            auto it = derniers.find({gardes[i].fiche.session, gardes[i].fiche.generation});
            if (it != derniers.end()) dernier = it->second;
        }
        demarrer_surveillance(etat, std::move(gardes[i]), dernier);
    }
}

}  // namespace

int executer_gestionnaire(const ParametresGestionnaire& p) {
    // A manager ended by a signal takes its control socket with it.
    liberer_noms_tubes_sur_signal();
    // The folder holds tokens and the directory: private to the user.
    if (auto d = creer_dossier_prive(p.dossier); !d.ok()) {
        std::cerr << "dossier " << p.dossier << " : " << d.erreur() << "\n";
        return 2;
    }
    // Taken before anything else is written in the folder, so two managers never share its logs or
    // manifest.
    const int verrou = prendre_verrou(p.dossier);
    if (verrou < 0) {
        std::cerr << "un gestionnaire est déjà actif sur " << p.dossier << "\n";
        return 4;
    }
    // On failure the lock is released; preparer_etat has already logged the reason.
    auto preparation = preparer_etat(p);
    if (!preparation.ok()) {
        ::close(verrou);
        return 2;
    }
    std::shared_ptr<EtatGestionnaire> etat = *preparation;

    const auto moi = heure_creation_processus();
    etat->journaliser("demarrage", MembresJson().nombre("pid", moi.pid).nombre("creation", moi.creation).membres());
    const auto t0 = Horloge::now();

    const ManifesteLu manifeste = charger_manifeste(*etat, p.dossier);
    // Starts at the manifest's highest generation; redecouvrir_hotes and lancer_demandes only
    // raise it.
    std::uint64_t compteur = manifeste.generation_max;
    std::vector<HoteConnu> gardes = redecouvrir_hotes(*etat, manifeste, compteur);
    // gardes holds the hosts found again first, so this count separates them from the launches
    // appended after.
    const std::size_t redecouverts = gardes.size();
    lancer_demandes(*etat, p, gardes, compteur);

    // No other thread exists yet, so the counter and registry are set without their locks; the
    // manifest write still takes the registry lock, as ecrire_manifeste_verrouille requires.
    etat->compteur_generation = compteur;
    for (const auto& h : gardes) etat->registre.push_back(h.fiche);
    {
        std::lock_guard g(etat->verrou_registre);
        (void)etat->ecrire_manifeste_verrouille();
    }
    etat->journaliser(
        "annuaire",
        MembresJson().nombre("hotes", etat->registre.size()).entier("duree_us", microsecondes_depuis(t0)).membres());

    // Watchers start only once the manifest lists every kept host, and before the control server
    // takes requests.
    surveiller_hotes(etat, std::move(gardes), redecouverts, p.dossier + "/evenements.jsonl");
    std::thread(servir_controle, etat).detach();

    // 0 means no end: the thread sleeps forever and the function never returns.
    if (p.duree_ms == 0) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(p.duree_ms));
    // Only arret is logged and the lock released; the watcher and control threads are not joined
    // here.
    etat->journaliser("arret", "");
    ::close(verrou);
    return 0;
}

}  // namespace qv
