// The output recording of a host started with --test-enregistrer: a JSON
// lines file with the screen size ({"taille":[R,C]}) and every output chunk
// in lowercase hexadecimal ({"octets":"1b5b41"}), from which a test replays
// exactly what the shell printed. The first failed write ends the recording
// for good and is journaled once as "enregistrement_interrompu".
#pragma once

#include "plateforme/taille.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"
#include "session/journal/journal.h"

namespace qv {

class EnregistrementSortie {
public:
    EnregistrementSortie();  // absent: every line is dropped
    ~EnregistrementSortie();
    EnregistrementSortie(EnregistrementSortie&&) noexcept;
    EnregistrementSortie& operator=(EnregistrementSortie&&) noexcept;

    bool ouvert() const;

    // Records one line (given without its line feed) if the recording is
    // open. Takes the recording's lock, then possibly the journal's.
    void enregistrer_ligne(std::string_view ligne, JournalHote& journal);

    // {"taille":[rows,cols]}
    // Written rows first, as the recording format has it.
    void enregistrer_taille(Taille taille, JournalHote& journal);

    // {"octets":"<hex>"}, built in one buffer.
    void enregistrer_octets(std::span<const uint8_t> octets, JournalHote& journal);

    struct Interne;

private:
    std::unique_ptr<Interne> interne_;
    friend Resultat<EnregistrementSortie> creer_enregistrement(const std::string& chemin);
};

// Creates the file (0600), emptying an existing one. Failure text:
// "enregistrement : <system text> (os error N)", ready for the host's
// "erreur" message.
Resultat<EnregistrementSortie> creer_enregistrement(const std::string& chemin);

}  // namespace qv
