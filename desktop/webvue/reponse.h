// The answer to one page call, given exactly once. Copies share it: the
// first resoudre or rejeter is sent, later ones are ignored. When the last
// copy goes without an answer (a task that died, a body that forgot), the
// call is rejected "erreur interne : <motif>", so the page's promise never
// stays pending.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::webvue {

class Reponse {
public:
    // Receives (true, JSON text of the value) or (false, the failure text).
    // Called once, from whichever thread answers: the framework's sender
    // takes it to the GTK thread itself.
    using Envoi = std::function<void(bool ok, std::string texte)>;

    Reponse() = default;  // answers nowhere
    explicit Reponse(Envoi envoi);

    void resoudre(const nlohmann::json& valeur);
    void rejeter(std::string texte);
    // The motive named if the answer is dropped unanswered.
    void motif_abandon(std::string motif);
    bool repondue() const;

    struct Etat;

private:
    std::shared_ptr<Etat> etat_;
};

// Invalid UTF-8 in texts becomes U+FFFD rather than failing the answer.
std::string texte_json(const nlohmann::json& valeur);

}  // namespace qv::webvue
