// Where a page call goes. The bridge posts one JSON text per call,
// {"commande":<name>,"args":<object or absent>}; the router, on the GTK
// thread, answers framework commands ("webvue:...") itself after the
// permission table allowed them, and hands every other name to the
// application's dispatcher. Nothing runs for a refused call:
// "commande non autorisée : <nom>", "commande inconnue : <nom>",
// "argument invalide pour <commande> : args".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/webvue/invocation.h"
#include "desktop/webvue/permissions.h"

namespace qv::webvue {

struct MessageAppel {
    std::string commande;
    nlohmann::json arguments;
    // The ids of the page's own channels that the bridge met in the
    // arguments ("canaux"); a channel id outside them is no channel.
    std::vector<uint64_t> canaux;
};

// Failure: "message illisible" (no JSON, no "commande" string, "canaux"
// present but not a list of unsigned integers), or the argument refusal
// for "args" when it is not an object.
Resultat<MessageAppel> analyser_message(std::string_view texte);

class Routeur {
public:
    Routeur(TablePermissions permissions, Aiguilleur application);

    // A framework command's body (answers on the calling thread).
    void commande_cadre(std::string nom, std::function<void(Invocation&)> corps);

    void traiter(Invocation invocation);

private:
    TablePermissions permissions_;
    Aiguilleur application_;
    std::map<std::string, std::function<void(Invocation&)>, std::less<>> cadre_;
};

}  // namespace qv::webvue
