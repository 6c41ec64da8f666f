/*
 * Keeps the single answer of a call in one shared Etat. Every copy of Reponse points at it, and
 * the atomic flag lets exactly one resoudre or rejeter through, from any thread. The Etat
 * destructor runs when the last copy goes and sends the rejection if no answer got through.
 */
#include "desktop/webvue/reponse.h"

#include <atomic>
#include <mutex>

namespace qv::webvue {

struct Reponse::Etat {
    Envoi envoi;
    std::atomic<bool> repondue{false};
    std::mutex verrou;
    std::string motif = "réponse abandonnée sans résultat";

    // exchange returns the old value, so only the first caller sees false and goes on to send.
    bool prendre() { return !repondue.exchange(true); }

    ~Etat() {
        if (!repondue.load() && envoi) {
            try {
                envoi(false, "erreur interne : " + motif);
            } catch (...) {
                // Nothing may escape a destructor; the call is then lost.
            }
        }
    }
};

Reponse::Reponse(Envoi envoi) : etat_(std::make_shared<Etat>()) { etat_->envoi = std::move(envoi); }

std::string texte_json(const nlohmann::json& valeur) {
    return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Reponse::resoudre(const nlohmann::json& valeur) {
    // A default-built Reponse has no Etat: its answers are dropped, and repondue stays false.
    if (!etat_ || !etat_->prendre()) return;
    if (etat_->envoi) etat_->envoi(true, texte_json(valeur));
}

void Reponse::rejeter(std::string texte) {
    if (!etat_ || !etat_->prendre()) return;
    if (etat_->envoi) etat_->envoi(false, std::move(texte));
}

void Reponse::motif_abandon(std::string motif) {
    if (!etat_) return;
    std::lock_guard<std::mutex> g(etat_->verrou);
    etat_->motif = std::move(motif);
}

bool Reponse::repondue() const { return etat_ && etat_->repondue.load(); }

}  // namespace qv::webvue
