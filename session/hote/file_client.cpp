#include "session/hote/file_client.h"

#include <chrono>
#include <span>
#include <vector>

namespace qv {

namespace {

constexpr auto kAttenteFinale = std::chrono::seconds(2);
constexpr auto kDelaiDerniereTrame = std::chrono::seconds(2);
// How long a failed write waits for the request loop to see the peer's own
// end of stream before it takes the peer for one that stopped listening.
constexpr auto kDelaiFinPair = std::chrono::seconds(1);

// Under the queue's lock.
void ejecter_sous_verrou(FileClient& f) {
    f.trames.clear();
    f.ferme = true;
    f.ejecte = true;
    annuler_canal(*f.canal);
    f.reveil.notify_all();
}

}  // namespace

TramePartagee trame_partagee(EtiquetteTrame etiquette, std::string_view charge) {
    auto t = std::make_shared<std::string>();
    t->reserve(TAILLE_ENTETE_TRAME + charge.size());
    t->push_back(static_cast<char>(etiquette));
    auto n = static_cast<std::uint32_t>(charge.size());
    for (int i = 0; i < 4; ++i) t->push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    t->append(charge);
    return t;
}

std::shared_ptr<FileClient> creer_file_client(std::shared_ptr<Canal> canal, std::size_t limite) {
    auto f = std::make_shared<FileClient>();
    f->canal = std::move(canal);
    f->limite = limite;
    return f;
}

void mettre_trame_en_file(FileClient& f, EtiquetteTrame etiquette, std::string_view charge) {
    if (charge.size() > TAILLE_CHARGE_MAX) return;
    mettre_trame_partagee_en_file(f, trame_partagee(etiquette, charge));
}

std::size_t mettre_trame_partagee_en_file(FileClient& f, TramePartagee trame) {
    if (!trame || trame->size() > TAILLE_ENTETE_TRAME + TAILLE_CHARGE_MAX) return 0;
    std::lock_guard<std::mutex> l(f.verrou);
    if (f.ferme) return 0;
    if (f.trames.size() < f.limite) {
        f.trames.push_back(std::move(trame));
        f.reveil.notify_all();
        return f.trames.size();
    }
    ejecter_sous_verrou(f);
    return 0;
}

void fermer_file(FileClient& f) {
    std::lock_guard<std::mutex> l(f.verrou);
    f.ferme = true;
    f.reveil.notify_all();
}

bool file_terminee(FileClient& f) {
    std::lock_guard<std::mutex> l(f.verrou);
    return f.trames.empty();
}

bool file_videe(FileClient& f) {
    std::lock_guard<std::mutex> l(f.verrou);
    return f.trames.empty() && !f.en_ecriture;
}

bool file_ejectee(FileClient& f) {
    std::lock_guard<std::mutex> l(f.verrou);
    return f.ejecte;
}

bool terminer_lecture(FileClient& f) {
    std::lock_guard<std::mutex> l(f.verrou);
    f.lecture_finie = true;
    f.reveil.notify_all();
    return f.ejecte;
}

void remplacer_par_derniere_trame(FileClient& f, EtiquetteTrame etiquette, std::string_view charge) {
    {
        std::lock_guard<std::mutex> l(f.verrou);
        f.trames.clear();
        if (!f.ferme) f.trames.push_back(trame_partagee(etiquette, charge));
        f.ferme = true;
        f.attente_finale = true;
        f.reveil.notify_all();
    }
    // The writer cuts the connection itself once the last frame has left; a
    // peer that stopped reading keeps that frame from ever leaving, and with
    // it the writer, the connection's thread and the connection. Past the
    // usual drain and linger the connection is cut regardless.
    if (!f.canal) return;
    std::thread([canal = f.canal] {
        std::this_thread::sleep_for(kDelaiDerniereTrame + kAttenteFinale);
        annuler_canal(*canal);
    }).detach();
}

void ejecter_file(FileClient& f) {
    std::lock_guard<std::mutex> l(f.verrou);
    ejecter_sous_verrou(f);
}

void vider_file_client(std::shared_ptr<FileClient> fp) {
    FileClient& f = *fp;
    std::unique_lock<std::mutex> l(f.verrou);
    for (;;) {
        f.reveil.wait(l, [&] { return !f.trames.empty() || f.ferme; });
        if (f.trames.empty()) break;  // closed and drained
        // Everything waiting (within bounds) leaves in one gathered write:
        // under a flood one system call carries many chunks.
        std::vector<TramePartagee> lot;
        std::size_t octets = 0;
        while (!f.trames.empty() && lot.size() < TRAMES_PAR_ECRITURE && octets < OCTETS_PAR_ECRITURE) {
            octets += f.trames.front()->size();
            lot.push_back(std::move(f.trames.front()));
            f.trames.pop_front();
        }
        f.en_ecriture = true;
        l.unlock();
        std::string_view morceaux[TRAMES_PAR_ECRITURE];
        for (std::size_t i = 0; i < lot.size(); ++i) morceaux[i] = *lot[i];
        Statut s = ecrire_canal_morceaux(*f.canal, std::span<const std::string_view>(morceaux, lot.size()));
        lot.clear();
        l.lock();
        f.en_ecriture = false;
        if (!s.ok()) {
            // A peer that closed its end makes the write fail and the request
            // loop end at the same moment: that is a plain departure, which
            // must release the lease, not suspend it. A peer we can no longer
            // write to whose connection stays open would stay registered and
            // deaf (possibly holding the lease): it leaves as an ejected one.
            f.trames.clear();
            f.ferme = true;
            if (!f.reveil.wait_for(l, kDelaiFinPair, [&] { return f.lecture_finie || f.ejecte; }))
                ejecter_sous_verrou(f);
            return;
        }
    }
    bool attendre = f.attente_finale && !f.ejecte;
    l.unlock();
    if (attendre) {
        std::this_thread::sleep_for(kAttenteFinale);
        annuler_canal(*f.canal);
    }
}

std::thread demarrer_ecrivain_file(std::shared_ptr<FileClient> file) {
    return std::thread(vider_file_client, std::move(file));
}

void terminer_ecrivain_file(FileClient& f, std::thread& ecrivain, std::chrono::milliseconds delai) {
    {
        std::unique_lock<std::mutex> l(f.verrou);
        f.ferme = true;
        f.reveil.notify_all();
        auto limite = std::chrono::steady_clock::now() + delai;
        while (!(f.trames.empty() && !f.en_ecriture) && !f.ejecte && std::chrono::steady_clock::now() < limite) {
            l.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            l.lock();
        }
        if (!f.attente_finale) annuler_canal(*f.canal);
    }
    if (ecrivain.joinable()) ecrivain.join();
}

}  // namespace qv
