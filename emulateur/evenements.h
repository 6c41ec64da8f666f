// What the terminal model tells the outside. The model never writes to the
// shell itself: replies to queries, clipboard requests, the bell and the
// like only reach this sink, which may keep what it needs and drop the rest.
#pragma once

#include <string>

namespace qv {

struct EvenementTerminal {
    enum class Genre {
        Titre,                 // texte: the new window title
        ReinitialiserTitre,    // back to no title
        Reponse,               // texte: what a terminal would answer a query with
        StockerPressePapiers,  // texte: the decoded OSC 52 contents
        Sonnerie,
        ClignotementCurseur,  // texte: "1" on, "0" off
        IconeSouris,
    };
    Genre genre;
    std::string texte;
};

class RecepteurEvenements {
public:
    virtual ~RecepteurEvenements() = default;
    virtual void recevoir_evenement(const EvenementTerminal& evenement) = 0;
};

}  // namespace qv
