/*
 * Feeds terminal output and resizes to the engine. It does so at once while no feeding thread runs
 * and an immediate engine exists; otherwise it queues them for the feeding thread. appliquer
 * drains the queue in whole batches under the engine lock. rattraper lets a reader drain it and
 * keep the engine. A byte count, updated under the queue lock, drives the condition that
 * attendre_place blocks on.
 */
#include "session/hote/alimentation_modele.h"

#include <string_view>
#include <thread>
#include <utility>

namespace qv {

void AlimentationModele::deposer_sortie(TramePartagee trame) {
    // Queueing happens whenever the thread runs or no immediate engine was given. Without a
    // thread, only rattraper drains such a queue.
    if (!en_fond_ && immediat_) {
        std::lock_guard<std::mutex> lm(verrou_moteur_);
        alimenter_moteur(*immediat_, std::string_view(*trame).substr(ENTETE_TRAME_SORTIE));
        return;
    }
    std::lock_guard<std::mutex> l(verrou_file_);
    // Only output counts toward the limit; resizes add no bytes.
    octets_ += trame->size();
    file_.push_back({std::move(trame)});
    reveil_.notify_one();
}

void AlimentationModele::deposer_redimensionnement(Taille taille) {
    if (!en_fond_ && immediat_) {
        std::lock_guard<std::mutex> lm(verrou_moteur_);
        redimensionner_moteur(*immediat_, taille);
        return;
    }
    std::lock_guard<std::mutex> l(verrou_file_);
    file_.push_back({nullptr, taille});
    reveil_.notify_one();
}

void AlimentationModele::appliquer(Moteur& moteur) {
    for (;;) {
        std::deque<Element> lot;
        {
            std::lock_guard<std::mutex> l(verrou_file_);
            if (file_.empty()) return;
            // Swapping takes the whole queue, so feeding runs without the queue lock while new
            // deposits keep arriving. The loop repeats until a check finds the queue empty.
            lot.swap(file_);
        }
        std::size_t octets = 0;
        for (const Element& e : lot) {
            if (e.trame) {
                alimenter_moteur(moteur, std::string_view(*e.trame).substr(ENTETE_TRAME_SORTIE));
                octets += e.trame->size();
            } else {
                redimensionner_moteur(moteur, e.taille);
            }
        }
        std::lock_guard<std::mutex> l(verrou_file_);
        // The bytes are released only after they are fed, then every waiting reader is woken.
        octets_ -= octets;
        place_.notify_all();
    }
}

std::unique_lock<std::mutex> AlimentationModele::rattraper(Moteur& moteur) {
    std::unique_lock<std::mutex> l(verrou_moteur_);
    appliquer(moteur);
    return l;
}

void AlimentationModele::attendre_place() {
    std::unique_lock<std::mutex> l(verrou_file_);
    place_.wait(l, [&] { return octets_ < LIMITE_FILE_MODELE; });
}

void AlimentationModele::demarrer(std::shared_ptr<void> proprietaire, Moteur& moteur) {
    en_fond_ = true;
    // The captured owner keeps the host state, and so the engine, alive for the thread's endless
    // life.
    std::thread([this, proprietaire = std::move(proprietaire), &moteur] { alimenter_en_fond(moteur); }).detach();
}

void AlimentationModele::alimenter_en_fond(Moteur& moteur) {
    for (;;) {
        {
            std::unique_lock<std::mutex> l(verrou_file_);
            // The queue lock is released before the engine lock is taken. This keeps the
            // engine-then-queue order that appliquer uses.
            reveil_.wait(l, [&] { return !file_.empty(); });
        }
        std::lock_guard<std::mutex> l(verrou_moteur_);
        appliquer(moteur);
    }
}

}  // namespace qv
