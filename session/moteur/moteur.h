// The engine behind one session's screen, and the one place where the full
// terminal model and the simple screen model are told apart. A host feeds,
// resizes and encodes it under its state lock; nothing here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plateforme/taille.h"
#include "session/instantane/entete_instantane.h"
#include "session/instantane/page_historique.h"

namespace qv {

class ModeleTerminal;
class ModeleSimpleSession;

// The keywords that choose an engine in `--modele` and `QV_MODELE`, and that
// a snapshot header carries as "moteur". Compared exactly, case included.
inline constexpr std::string_view MOT_CLE_MOTEUR_SIMPLE = "simple";
inline constexpr std::string_view MOT_CLE_MOTEUR_COMPLET = "complet";

// Names of the two snapshot encoders ("serialiseur" in the header).
inline constexpr std::string_view SERIALISEUR_COMPLET = "quorvane-complet";
inline constexpr std::string_view SERIALISEUR_SIMPLE = "quorvane-simple";

// The largest piece of a snapshot stream in one SNAPSHOT_DATA frame.
inline constexpr size_t TAILLE_PIECE_INSTANTANE = 65536;

enum class GenreMoteur { Simple, Complet };

// nullopt for any text that is not one of the two keywords.
std::optional<GenreMoteur> genre_moteur(std::string_view mot_cle);
std::string_view mot_cle_moteur(GenreMoteur genre);

class Moteur {
public:
    struct Complet {
        std::unique_ptr<ModeleTerminal> modele;
        Complet();
        Complet(Complet&&) noexcept;
        Complet& operator=(Complet&&) noexcept;
        ~Complet();
    };
    struct Simple {
        std::unique_ptr<ModeleSimpleSession> modele;
        Simple();
        Simple(Simple&&) noexcept;
        Simple& operator=(Simple&&) noexcept;
        ~Simple();
    };

    std::variant<Complet, Simple> variante;

    GenreMoteur genre() const;
    // nullptr for the other engine.
    ModeleTerminal* modele_terminal();
    const ModeleTerminal* modele_terminal() const;
    ModeleSimpleSession* modele_simple();
    const ModeleSimpleSession* modele_simple() const;
};

// Full: at least 1 row and 2 columns, 10000 history lines. Simple: at least
// 1 by 1, no history.
Moteur creer_moteur(bool complet, Taille taille);
inline Moteur creer_moteur(GenreMoteur genre, Taille taille) {
    return creer_moteur(genre == GenreMoteur::Complet, taille);
}

void alimenter_moteur(Moteur& moteur, std::string_view octets);
void redimensionner_moteur(Moteur& moteur, Taille taille);

Taille taille_moteur(const Moteur& moteur);
bool ecran_alternatif_moteur(const Moteur& moteur);
// History lines of the primary screen; always 0 for the simple engine.
uint64_t lignes_historique(const Moteur& moteur);

struct ResultatInstantane {
    std::string octets;
    std::vector<std::string> limitations;
};

// The engine's own encoder. The engine is left exactly as it was.
ResultatInstantane encoder_instantane(Moteur& moteur);

struct Instantane {
    EnteteInstantane entete;
    std::string octets;
};

// Header plus stream, as the host sends them on attach and on "resync";
// seq_start is the last output chunk the engine was fed.
Instantane construire_instantane(Moteur& moteur, uint64_t seq_start);

// The stream cut into SNAPSHOT_DATA payloads, in order; none for an empty
// stream.
std::vector<std::string_view> pieces_instantane(std::string_view octets);

// A history page, or nullopt for the simple engine, which keeps no history.
std::optional<PageHistorique> page_historique_moteur(Moteur& moteur, uint64_t debut, uint64_t nombre,
                                                     size_t limite = LIMITE_PAGE_HISTORIQUE);

// Screen checks that work on either engine. The text is the shown screen,
// lines joined by "\n". The fingerprint is the FNV-1a hash of the canonical
// screen description (full engine) or of the formatted contents (simple).
std::string texte_ecran_moteur(const Moteur& moteur);
uint64_t empreinte_ecran_moteur(const Moteur& moteur);

}  // namespace qv
