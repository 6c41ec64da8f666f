/*
 * Implements both ends of the hand-off over a local channel. transmettre_profil connects as a
 * client, sends an 8-byte header and the payload, and waits for one answer byte.
 * RecepteurRelais::creer takes the first server instance and starts a detached accept loop. That
 * loop keeps one listening instance ahead and serves each connection on its own detached thread. A
 * served request waits on the shared Etat until installer_rappel stores a callback or the
 * request's deadline passes, and LimiteTemps bounds every exchange.
 */
#include "admin/demarrage/relais.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "plateforme/identite.h"

namespace qv {

namespace {

// Cancels a connection when a deadline passes before it is released, so
// that a silent peer never holds the other side beyond its limit.
class LimiteTemps {
public:
    LimiteTemps(std::shared_ptr<Canal> canal, std::chrono::milliseconds delai) : etat_(std::make_shared<Partage>()) {
        // The watcher thread holds its own references to the shared state and the channel, so both
        // stay valid after the LimiteTemps is gone.
        std::thread([etat = etat_, canal = std::move(canal), delai] {
            std::unique_lock verrou(etat->mutex);
            // With the predicate, wait_for returns false only when the delay ran out while `fini`
            // was still false; only then is the channel cancelled.
            if (!etat->cond.wait_for(verrou, delai, [&] { return etat->fini; })) annuler_canal(*canal);
        }).detach();
    }
    ~LimiteTemps() {
        {
            // `fini` is set under the mutex, so the watcher cannot check the predicate, miss the
            // notification and then wait for the full delay.
            std::lock_guard verrou(etat_->mutex);
            etat_->fini = true;
        }
        etat_->cond.notify_all();
    }
    LimiteTemps(const LimiteTemps&) = delete;
    LimiteTemps& operator=(const LimiteTemps&) = delete;

private:
    struct Partage {
        std::mutex mutex;
        std::condition_variable cond;
        bool fini = false;
    };
    std::shared_ptr<Partage> etat_;
};

// A read of 0 bytes means the peer closed, and the result is false. Callers ask for at most 32
// bytes, so the uint32_t cast never truncates.
bool lire_exactement(const Canal& canal, char* tampon, size_t n) {
    size_t lu = 0;
    while (lu < n) {
        auto r = lire_canal(canal, tampon + lu, static_cast<uint32_t>(n - lu));
        if (!r.ok() || *r == 0) return false;
        lu += *r;
    }
    return true;
}

// The value is little-endian: the bytes 56 51 00 00 give 0x5156.
uint32_t lire_u32(const char* p) {
    const auto* o = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(o[0]) | static_cast<uint32_t>(o[1]) << 8 | static_cast<uint32_t>(o[2]) << 16 |
           static_cast<uint32_t>(o[3]) << 24;
}

void ecrire_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// Shared by the accept loop, every serving thread and the RecepteurRelais. The mutex guards
// `rappel`, and `cond` wakes the requests waiting for it.
struct RecepteurRelais::Etat {
    std::string nom;
    std::string sid;
    std::mutex mutex;
    std::condition_variable cond;
    RappelRelais rappel;
};

std::string nom_canal_fenetre(std::string_view sid) { return "\\\\.\\pipe\\quor." + std::string(sid) + ".adm.fenetre"; }

std::string encoder_relais(uint32_t etiquette, std::string_view charge) {
    std::string s;
    ecrire_u32(s, etiquette);
    ecrire_u32(s, static_cast<uint32_t>(charge.size()));
    s += charge;
    return s;
}

bool transmettre_profil(std::string_view sid, const std::optional<std::string>& profil,
                        std::chrono::milliseconds delai) {
    // The time limit counts from before the connection, so opening uses up part of `delai`. For
    // example, with 5000 ms and an open that takes 300 ms, 4700 ms remain for the write and the
    // answer.
    const auto debut = std::chrono::steady_clock::now();
    auto ouvert = ouvrir_canal_client(nom_canal_fenetre(sid));
    if (!ouvert.ok()) return false;
    auto canal = std::make_shared<Canal>(std::move(*ouvert));
    auto reste =
        delai - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut);
    if (reste <= std::chrono::milliseconds(0)) return false;
    LimiteTemps limite(canal, reste);
    // With no profile the payload is empty and the length field is 0.
    if (!ecrire_canal(*canal, encoder_relais(ETIQUETTE_RELAIS, profil.value_or(""))).ok()) return false;
    char reponse = 0;
    if (!lire_exactement(*canal, &reponse, 1)) return false;
    // Any answer byte other than 1 counts as a refusal.
    return reponse == 1;
}

namespace {

void servir_demande(std::shared_ptr<RecepteurRelais::Etat> etat, std::shared_ptr<Canal> canal) {
    // The wait for the callback shares the request's one deadline with the reads, so the whole
    // request never exceeds DELAI_RELAIS.
    const auto limite_demande = std::chrono::steady_clock::now() + DELAI_RELAIS;
    LimiteTemps limite(canal, DELAI_RELAIS);
    char entete[8];
    if (!lire_exactement(*canal, entete, sizeof entete)) return;
    const uint32_t etiquette = lire_u32(entete);
    const uint32_t longueur = lire_u32(entete + 4);
    uint8_t reponse = 0;
    // For a wrong tag or a length over 32, the payload is never read and the answer is 0.
    if (etiquette == ETIQUETTE_RELAIS && longueur <= TAILLE_RELAIS_MAX) {
        std::string charge(longueur, '\0');
        if (longueur > 0 && !lire_exactement(*canal, charge.data(), longueur)) return;
        RappelRelais rappel;
        {
            std::unique_lock verrou(etat->mutex);
            etat->cond.wait_until(verrou, limite_demande, [&] { return static_cast<bool>(etat->rappel); });
            // The callback is copied under the lock and called outside it, so installer_rappel
            // never has to wait for a request being handled.
            rappel = etat->rappel;
        }
        // No window within the request's time: no answer, the other
        // instance then starts on its own.
        if (!rappel) return;
        reponse = rappel(charge);
    }
    const char octet = static_cast<char>(reponse);
    (void)ecrire_canal(*canal, std::string_view(&octet, 1));
}

void boucle_accueil(std::shared_ptr<RecepteurRelais::Etat> etat, Canal premiere) {
    Canal courante = std::move(premiere);
    for (;;) {
        // A failed wait is retried on the same instance after 100 ms.
        if (!attendre_connexion(courante).ok()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // The next instance is made while this one still holds the name, so
        // that the name is never free for another process to take.
        std::optional<Canal> suivante;
        for (;;) {
            auto r = creer_canal_serveur(etat->nom, etat->sid, false);
            if (r.ok()) {
                suivante.emplace(std::move(*r));
                break;
            }
            // Every slot busy: the ones in use free up within 5 s.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Each connection gets its own thread, so a silent client cannot stop new connections from
        // being accepted.
        std::thread(servir_demande, etat, std::make_shared<Canal>(std::move(courante))).detach();
        courante = std::move(*suivante);
    }
}

}  // namespace

Resultat<std::shared_ptr<RecepteurRelais>, EchecCanal> RecepteurRelais::creer(std::string_view sid) {
    auto etat = std::make_shared<Etat>();
    etat->nom = nom_canal_fenetre(sid);
    etat->sid = std::string(sid);
    auto premiere = creer_canal_serveur(etat->nom, etat->sid, true);
    if (!premiere.ok()) return echec(std::move(premiere).erreur());
    // The accept loop holds its own reference to the state and runs for the rest of the process's
    // life.
    std::thread(boucle_accueil, etat, std::move(*premiere)).detach();
    return std::make_shared<RecepteurRelais>(etat);
}

void RecepteurRelais::installer_rappel(RappelRelais rappel) {
    {
        std::lock_guard verrou(etat_->mutex);
        etat_->rappel = std::move(rappel);
    }
    // The notification comes after the lock is released and wakes every request waiting for a
    // callback.
    etat_->cond.notify_all();
}

}  // namespace qv
