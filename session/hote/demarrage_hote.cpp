#include "session/hote/demarrage_hote.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "plateforme/tube.h"
#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"
#include "session/canal/noms_canal.h"
#include "session/hote/admission.h"
#include "session/hote/application_bail.h"
#include "session/hote/lien_gestionnaire.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// A client this many frames behind makes the output reader fill its frames,
// waiting at most this long for each.
constexpr std::size_t RETARD_REMPLISSAGE = LIMITE_FILE_CLIENT / 8;
constexpr auto ATTENTE_REMPLISSAGE = 10ms;

void erreur_demarrage(JournalHote& j, const std::string& message) {
    ecrire_journal(j, "erreur", MembresJson().texte("message", message).membres());
}

// Failures of accept come in bursts (a full descriptor table, say); one line
// a second keeps the journal readable and its size bounded.
class JournalLimite {
public:
    void erreur(JournalHote& j, const std::string& message) {
        auto maintenant = std::chrono::steady_clock::now();
        if (dernier_ && maintenant - *dernier_ < 1s) {
            ++tus_;
            return;
        }
        MembresJson membres;
        membres.texte("message", message);
        if (tus_) membres.nombre("repetitions", tus_);
        ecrire_journal(j, "erreur", membres.membres());
        dernier_ = maintenant;
        tus_ = 0;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> dernier_;
    std::uint64_t tus_ = 0;
};

[[noreturn]] void boucle_acceptation(std::shared_ptr<EtatHote> h, std::string sid, std::optional<Canal> instance) {
    // The name, its lock and the listening socket stay ours for the host's
    // whole life: were the last connection to end while no instance waits,
    // the socket file would go, clients in the backlog would be reset and a
    // second host could take the name.
    const std::shared_ptr<const void> garde = garder_nom_canal(*instance);
    std::uint32_t compteur = 0;
    JournalLimite journal_attente;
    for (;;) {
        if (!instance) {
            auto r = creer_canal_serveur(h->nom_canal, sid, false);
            if (!r.ok()) {
                ecrire_journal(h->journal, "instance_indisponible",
                               MembresJson().nombre("code_win32", r.erreur().code).membres());
                std::this_thread::sleep_for(200ms);
                continue;
            }
            instance.emplace(std::move(*r));
        }
        Statut s = attendre_connexion(*instance);
        if (s.ok()) {
            ++compteur;
            auto canal = std::make_shared<Canal>(std::move(*instance));
            instance.reset();
            std::thread(servir_client, h, std::move(canal), compteur).detach();
            continue;
        }
        journal_attente.erreur(h->journal, s.erreur());
        deconnecter_canal(*instance);
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace

std::size_t comptabiliser_sortie(EtatHote& h, std::string_view morceau) {
    std::uint64_t numero = ++h.derniere_seq;
    h.enregistrement.enregistrer_octets(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(morceau.data()), morceau.size()),
        h.journal);
    // One frame for everyone: the clients' queues, the retained output (a
    // replay sends it as it stands) and the engine's feed share the buffer.
    // The bound counts shell bytes only.
    auto trame_construite = std::make_shared<std::string>();
    std::string& t = *trame_construite;
    t.reserve(ENTETE_TRAME_SORTIE + morceau.size());
    t.push_back(static_cast<char>(EtiquetteTrame::OUTPUT));
    const auto longueur = static_cast<std::uint32_t>(8 + morceau.size());
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<char>((longueur >> (8 * i)) & 0xff));
    for (int i = 0; i < 8; ++i) t.push_back(static_cast<char>((numero >> (8 * i)) & 0xff));
    t.append(morceau);
    TramePartagee trame = std::move(trame_construite);
    std::size_t plus_longue = 0;
    for (auto& [id, file] : h.clients) plus_longue = std::max(plus_longue, mettre_trame_partagee_en_file(*file, trame));
    h.alimentation.deposer_sortie(trame);
    h.sortie_retenue.emplace_back(numero, std::move(trame));
    h.octets_retenus += morceau.size();
    while (h.octets_retenus > LIMITE_SORTIE_RETENUE) {
        h.octets_retenus -= h.sortie_retenue.front().second.octets();
        h.sortie_retenue.pop_front();
    }
    return plus_longue;
}

void lire_sortie_console(std::shared_ptr<EtatHote> h, SortieConsole sortie) {
    // What the pty holds when the reader comes round is joined into one
    // chunk, read 4096 bytes at a time, up to what one OUTPUT frame carries.
    // The clients' queues are bounded in frames: a flooding shell must fill
    // its frames, or a reader that is not scheduled for a few tens of
    // milliseconds is ejected. A quiet shell still gets one small frame per
    // echo, sent at once.
    //
    // When the reader outruns the shell, what it drains in one pass is one
    // write of the shell's, a few KiB. So while some client is well behind,
    // the reader waits a little for more and fills its frames: the clients'
    // bound then holds a second or more of a flood, not a few tens of
    // milliseconds, and a reader that a busy machine leaves unscheduled for
    // a while catches up instead of being cut off.
    std::vector<char> tampon(TAILLE_MORCEAU_MAX);
    std::size_t retard = 0;
    for (;;) {
        // Never more than the bound queued for the engine: a slow engine
        // slows the shell down rather than growing the host.
        h->alimentation.attendre_place();
        std::size_t lu = sortie.lire(tampon.data(), TAILLE_LECTURE_CONSOLE);
        if (lu == 0) break;
        const bool remplir = retard >= RETARD_REMPLISSAGE;
        const auto limite = std::chrono::steady_clock::now() + ATTENTE_REMPLISSAGE;
        while (lu < tampon.size()) {
            int attente_ms = 0;
            if (remplir) {
                const auto reste =
                    std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
                attente_ms = static_cast<int>(std::max<std::int64_t>(0, reste.count()));
            }
            std::size_t encore = sortie.lire_si_pret(tampon.data() + lu,
                                                     std::min(TAILLE_LECTURE_CONSOLE, tampon.size() - lu), attente_ms);
            if (encore == 0) break;
            lu += encore;
        }
        std::lock_guard<std::mutex> l(h->verrou_etat);
        retard = comptabiliser_sortie(*h, std::string_view(tampon.data(), lu));
    }
}

void attendre_shell(std::shared_ptr<PseudoConsole> console) {
    if (attendre_fin_shell(*console, ATTENTE_INFINIE)) fermer_pseudo_console(*console);
}

void terminer_session(std::thread lecteur, std::shared_ptr<EtatHote> h) {
    if (lecteur.joinable()) lecteur.join();
    fermer_pseudo_console(*h->console);
    // No shell will read what is queued; a writer whose input waits for
    // room goes on and sees the end.
    if (h->entree) h->entree->arreter();
    attendre_fin_shell(*h->console, 5000);
    std::uint32_t code = code_sortie_processus(*h->console);
    std::vector<std::shared_ptr<FileClient>> files;
    {
        std::lock_guard<std::mutex> l(h->verrou_etat);
        std::string fin = MembresJson().nombre("code_sortie", code).objet();
        for (auto& [id, file] : h->clients) {
            mettre_trame_en_file(*file, EtiquetteTrame::END, fin);
            fermer_file(*file);
            files.push_back(file);
        }
        h->charge_fin = fin;
        ecrire_evenement_audite(
            *h, "fin_session",
            MembresJson().nombre("code_sortie", code).nombre("derniere_seq", h->derniere_seq).membres());
        if (h->lien) {
            fermer_file(*h->lien->file);
            files.push_back(h->lien->file);
        }
    }
    auto debut = std::chrono::steady_clock::now();
    for (;;) {
        bool toutes = true;
        for (auto& f : files) toutes = toutes && file_terminee(*f);
        if (toutes || std::chrono::steady_clock::now() - debut >= 2s) break;
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
    // _exit runs no destructor: the name goes with the host, explicitly.
    liberer_noms_tubes();
    ::_exit(0);
}

int executer_hote(const OptionsHote& o) {
    ::signal(SIGPIPE, SIG_IGN);
    JournalHote journal = ouvrir_journal(o.journal.value_or(""));
    // Ctrl+C and friends end the host the ordinary way, its name with it.
    if (::signal(SIGINT, SIG_DFL) == SIG_ERR) ecrire_journal(journal, "ctrl_c_non_retabli", "");
    liberer_noms_tubes_sur_signal();

    auto utilisateur = sid_utilisateur();
    if (!utilisateur.ok()) {
        erreur_demarrage(journal, utilisateur.erreur());
        return 2;
    }
    auto nom = nom_canal_hote(utilisateur->sid, o.session);
    if (!nom.ok()) {
        erreur_demarrage(journal, nom.erreur());
        return 2;
    }
    auto premiere = creer_canal_serveur(*nom, utilisateur->sid, true);
    if (!premiere.ok()) {
        const EchecCanal& e = premiere.erreur();
        bool pris = e.code == 5 || e.code == 231;
        ecrire_journal(journal, "canal_refuse",
                       MembresJson()
                           .nombre("code_win32", e.code)
                           .booleen("nom_deja_pris", pris)
                           .texte("message", e.texte)
                           .membres());
        return 3;
    }
    EnregistrementSortie enregistrement;
    if (o.essai.enregistrement) {
        auto r = creer_enregistrement(*o.essai.enregistrement);
        if (!r.ok()) {
            erreur_demarrage(journal, r.erreur());
            return 2;
        }
        enregistrement = std::move(*r);
    }
    auto console = lancer_dans_pseudo_console(charger_api_pseudo_console(), o.commande, TAILLE_INITIALE, true);
    if (!console.ok()) {
        erreur_demarrage(journal, console.erreur());
        return 2;
    }
    std::shared_ptr<PseudoConsole> pc = *console;

    IdentiteProcessus moi = heure_creation_processus();
    std::string identite = MembresJson()
                               .texte("session", o.session)
                               .nombre("hote_pid", moi.pid)
                               .nombre("hote_creation", moi.creation)
                               .nombre("shell_pid", pc->pid_shell())
                               .nombre("shell_creation", pc->creation_shell())
                               .membres();
    ecrire_journal(journal, "demarrage",
                   identite + MembresJson()
                                  .texte("canal", *nom)
                                  .booleen("observation_seule", o.observation_seule)
                                  .nombre("poignees", nombre_poignees())
                                  .membres());

    auto h = creer_etat_hote(o.session, genre_moteur(o.modele).value_or(GenreMoteur::Simple), o.observation_seule,
                             o.generation, o.evenements_max, o.essai);
    h->journal = std::move(journal);
    h->utilisateur = *utilisateur;
    h->texte_identite = identite;
    h->nom_canal = *nom;
    h->console = pc;
    h->enregistrement = std::move(enregistrement);
    EtatHote* brut = h.get();
    h->entree =
        std::make_unique<FileEntree>([pc](std::string_view octets) { return ecrire_pseudo_console(*pc, octets); },
                                     [brut](const std::string& texte) { erreur_demarrage(brut->journal, texte); });
    h->enregistrement.enregistrer_taille(TAILLE_INITIALE, h->journal);

    std::optional<SortieConsole> sortie = prendre_sortie_console(*pc);
    h->alimentation.demarrer(h, h->moteur);
    std::thread lecteur(lire_sortie_console, h, std::move(*sortie));
    std::thread(attendre_shell, pc).detach();
    std::thread(terminer_session, std::move(lecteur), h).detach();
    std::thread(surveiller_ecrivain, h).detach();
    boucle_acceptation(h, utilisateur->sid, std::move(*premiere));
}

int executer_hote_arguments(const std::vector<std::string>& args, const std::string& modele) {
    return executer_hote(lire_options_hote(args, modele));
}

}  // namespace qv
