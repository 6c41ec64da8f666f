// The escape-sequence processor: the DEC/VT500 parser state machine in front
// of both screen models. It turns output bytes into handler operations
// (operations.h), one per control function.
//
// - State survives between calls: a sequence or a UTF-8 character cut
//   between two chunks continues with the next chunk.
// - UTF-8 is decoded in the ground state; malformed input prints U+FFFD.
//   A decoded U+0080-U+009F is dropped: those code points are never taken as
//   C1 controls (a stray 0x9B must not start a CSI) nor printed.
// - OSC bodies are collected up to `MAX_OSC` bytes; a longer one is dropped
//   whole rather than acted on truncated (a cut URI or colour is wrong).
// - The last printed character is kept for REP and never cleared, RIS
//   included.
// - The bytes of the sequence or UTF-8 character still waiting for more are
//   kept as received (up to `MAX_INACHEVEE`), without the controls already
//   executed inside it: fed to another parser at rest, they leave it waiting
//   for the same rest. A snapshot ends with them.
// - The handler is a template parameter: no virtual call per character.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulateur/operations.h"
#include "emulateur/utf8.h"

namespace qv {

// SGR parameters turned into attributes; returns how many were written
// (at most `max`).
size_t decoder_sgr(const Parametres& p, Attribut* sortie, size_t max);

// An X11 colour text as OSC 4/10/11/12 carry it: "rgb:r/g/b"
// (1 to 4 hex digits each) or "#rgb", "#rrggbb", "#rrrgggbbb",
// "#rrrrggggbbbb". False when it is none of these.
bool lire_couleur_x11(std::string_view texte, Rgb& sortie);

// Where the parser stands, coarsely: what kind of unfinished input the
// bytes of `Processeur::sequence_inachevee()` are.
enum class EtatSequence : uint8_t {
    Sol = 0,                    // nothing pending
    SuiteUtf8 = 1,              // a UTF-8 character's lead byte seen
    Echappement = 2,            // ESC
    Intermediaire = 3,          // ESC and intermediate bytes
    Csi = 4,                    // a control sequence, ignored ones included
    Chaine = 5,                 // OSC, DCS, SOS, PM or APC body
    EchappementDansChaine = 6,  // ESC inside a string: ST, or a new sequence
};

class Processeur {
public:
    static constexpr size_t MAX_OSC = 65536;
    static constexpr char32_t AUCUN_CARACTERE = 0xffffffffu;
    static constexpr size_t MAX_INACHEVEE = 4096;

    // Feeds bytes; every control function found becomes one call on `g`.
    template <class Gestionnaire>
    void avancer(Gestionnaire& g, const uint8_t* octets, size_t taille);

    template <class Gestionnaire>
    void avancer(Gestionnaire& g, std::string_view octets) {
        avancer(g, reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
    }

    // The character REP repeats, or AUCUN_CARACTERE.
    char32_t dernier_caractere() const { return dernier_; }

    // True when no sequence or character is waiting for more bytes.
    bool au_repos() const { return etat_ == Etat::Sol; }

    // The unfinished sequence or character as received, empty at rest. Past
    // MAX_INACHEVEE bytes the rest is dropped and `inachevee_tronquee()`
    // says so: the bytes are then no longer the whole sequence.
    std::string_view sequence_inachevee() const {
        return etat_ == Etat::Sol ? std::string_view() : std::string_view(inachevee_, nb_inachevee_);
    }
    bool inachevee_tronquee() const { return etat_ != Etat::Sol && inachevee_tronquee_; }
    EtatSequence etat_sequence() const;
    // Continuation bytes the UTF-8 character still waits for (0 outside one).
    uint8_t suites_utf8_restantes() const { return etat_ == Etat::Utf8 ? utf8_restants_ : 0; }

    // What is being dispatched, for a handler that needs the sequence as
    // received (valid only during the call of an operation).
    enum class Genre : uint8_t { Aucun, Echappement, Csi, Osc };
    Genre genre_courant() const { return genre_courant_; }
    SequenceCsi csi_courante() const { return {params_, intermediaires(), final_}; }
    std::string_view intermediaires_courants() const { return intermediaires(); }
    char final_courant() const { return final_; }
    std::span<const std::string_view> champs_osc_courants() const { return champs_; }
    Terminateur terminateur_courant() const { return terminateur_; }

    // Back to the ground state, keeping the last printed character.
    void remettre_au_repos() {
        etat_ = Etat::Sol;
        utf8_restants_ = 0;
        osc_.clear();
        osc_trop_long_ = false;
    }

    // A copy whose parser stands at rest (the character for REP is kept).
    Processeur(const Processeur& autre) : sequences_(autre.sequences_), dernier_(autre.dernier_) {}
    Processeur& operator=(const Processeur& autre) {
        if (this != &autre) {
            remettre_au_repos();
            sequences_ = autre.sequences_;
            dernier_ = autre.dernier_;
        }
        return *this;
    }
    Processeur() = default;
    // A move keeps everything, a sequence under way included.
    Processeur(Processeur&&) noexcept = default;
    Processeur& operator=(Processeur&&) noexcept = default;

    // Counts the sequences dispatched so far: tells a handler that several
    // operations came from one sequence (each mode of "CSI ? 1 ; 47 h").
    uint64_t numero_sequence() const { return sequences_; }

private:
    enum class Etat : uint8_t {
        Sol,
        Utf8,
        Echappement,
        EchappementIntermediaire,
        CsiEntree,
        CsiParametre,
        CsiIntermediaire,
        CsiIgnore,
        ChaineOsc,
        ChaineIgnoree,      // DCS, SOS, PM, APC: consumed, never acted on
        EchappementChaine,  // ESC inside a string: ST, or a new sequence
    };
    enum class Attente : uint8_t { Groupe, SousParametre, Aucune };

    std::string_view intermediaires() const { return {intermediaires_, nb_intermediaires_}; }

    // The byte loop's fast paths (processeur_vt.h).
    template <class G>
    const uint8_t* avancer_sol(G& g, const uint8_t* p, const uint8_t* fin);
    const uint8_t* avancer_parametres(const uint8_t* p, const uint8_t* fin);

    // One byte through the state machine, one function per state
    // (processeur_vt.h).
    template <class G>
    void octet(G& g, uint8_t b);
    template <class G>
    void octet_sol(G& g, uint8_t b);
    void commencer_utf8(uint8_t b, uint8_t longueur, uint8_t masque);
    template <class G>
    void octet_utf8(G& g, uint8_t b);
    template <class G>
    void octet_echappement(G& g, uint8_t b);
    template <class G>
    void octet_echappement_intermediaire(G& g, uint8_t b);
    template <class G>
    void octet_csi_parametre(G& g, uint8_t b);
    template <class G>
    void octet_csi_intermediaire(G& g, uint8_t b);
    template <class G>
    void octet_csi_ignore(G& g, uint8_t b);
    template <class G>
    void octet_chaine_osc(G& g, uint8_t b);
    void octet_chaine_ignoree(uint8_t b);
    template <class G>
    void octet_echappement_chaine(G& g, uint8_t b);
    template <class G>
    void executer(G& g, uint8_t b);
    template <class G>
    void imprimer(G& g, char32_t c);
    template <class G>
    void fin_utf8(G& g);
    template <class G>
    void echappement(G& g, uint8_t final);

    // Control sequences, one function per family (processeur_csi.h).
    template <class G>
    void csi(G& g, uint8_t final);
    template <class G>
    void csi_nu(G& g, uint8_t final);
    template <class G>
    void csi_effacement(G& g, uint8_t final);
    template <class G>
    void csi_tabulations(G& g);
    template <class G>
    void csi_modes(G& g, bool fixer);
    template <class G>
    void csi_modes_prives(G& g, bool fixer);
    template <class G>
    void csi_sgr(G& g);
    template <class G>
    void csi_region(G& g);
    template <class G>
    void csi_fenetre(G& g);
    template <class G>
    void csi_prive(G& g, uint8_t final);
    template <class G>
    void csi_superieur(G& g, uint8_t final);
    template <class G>
    void csi_intermediaire(G& g, std::string_view inter, uint8_t final);
    template <class G>
    void csi_style_curseur(G& g);
    template <class G>
    void csi_non_reconnue(G& g);
    template <class G>
    void repeter(G& g, uint16_t n);

    // Operating system commands (processeur_osc.h).
    template <class G>
    void osc(G& g);
    template <class G>
    void osc_palette(G& g);
    template <class G>
    void osc_hyperlien(G& g);
    template <class G>
    void osc_couleurs_dynamiques(G& g, uint32_t numero);
    template <class G>
    void osc_presse_papiers(G& g);
    template <class G>
    void osc_reinitialiser_palette(G& g);
    // The body after field i, separators included.
    std::string_view reste_osc(size_t i) const;

    // The pending bytes start afresh with `b`, or grow by it.
    void commencer_inachevee(uint8_t b) {
        inachevee_[0] = static_cast<char>(b);
        nb_inachevee_ = 1;
        inachevee_tronquee_ = false;
    }
    void garder(uint8_t b) {
        if (nb_inachevee_ < MAX_INACHEVEE)
            inachevee_[nb_inachevee_++] = static_cast<char>(b);
        else
            inachevee_tronquee_ = true;
    }
    void garder(const uint8_t* debut, const uint8_t* fin) {
        const size_t place = MAX_INACHEVEE - nb_inachevee_;
        const size_t n = static_cast<size_t>(fin - debut);
        std::memcpy(inachevee_ + nb_inachevee_, debut, std::min(n, place));
        nb_inachevee_ += std::min(n, place);
        if (n > place) inachevee_tronquee_ = true;
    }

    void entrer_echappement() {
        commencer_inachevee(0x1b);
        etat_ = Etat::Echappement;
        nb_intermediaires_ = 0;
        trop_intermediaires_ = false;
    }
    void entrer_csi() {
        etat_ = Etat::CsiEntree;
        params_.effacer();
        attente_ = Attente::Groupe;
        nb_intermediaires_ = 0;
        trop_intermediaires_ = false;
    }
    void collecter(uint8_t b) {
        if (nb_intermediaires_ < sizeof intermediaires_)
            intermediaires_[nb_intermediaires_++] = static_cast<char>(b);
        else
            trop_intermediaires_ = true;
    }
    // False when the parameters overflow: the sequence is then ignored.
    bool parametre(uint8_t b);
    bool fermer_parametres();
    void entrer_chaine(bool osc) {
        etat_ = osc ? Etat::ChaineOsc : Etat::ChaineIgnoree;
        chaine_osc_ = osc;
        osc_.clear();
        osc_trop_long_ = false;
    }
    void decouper_osc();

    Etat etat_ = Etat::Sol;
    // UTF-8 character being decoded.
    uint32_t utf8_valeur_ = 0;
    uint8_t utf8_restants_ = 0;
    uint8_t utf8_longueur_ = 0;
    uint8_t utf8_premier_ = 0;  // the lead byte, for the first continuation byte's range
    // Sequence being collected.
    Parametres params_;
    Attente attente_ = Attente::Groupe;
    char intermediaires_[2] = {};
    uint8_t nb_intermediaires_ = 0;
    bool trop_intermediaires_ = false;
    char final_ = 0;
    std::string osc_;
    bool osc_trop_long_ = false;
    bool chaine_osc_ = false;
    std::vector<std::string_view> champs_;
    Terminateur terminateur_ = Terminateur::Bel;
    Genre genre_courant_ = Genre::Aucun;
    uint64_t sequences_ = 0;
    char32_t dernier_ = AUCUN_CARACTERE;

    // The bytes of the unfinished sequence; meaningful only outside Sol. A
    // plain array: every control sequence starts one, and a string's
    // bookkeeping cost a tenth of the processor's time on coloured text.
    // Last, so that the fields read on every byte share their cache lines.
    size_t nb_inachevee_ = 0;
    bool inachevee_tronquee_ = false;
    char inachevee_[MAX_INACHEVEE] = {};
};

}  // namespace qv

#include "emulateur/processeur_csi.h"
#include "emulateur/processeur_osc.h"
#include "emulateur/processeur_vt.h"
