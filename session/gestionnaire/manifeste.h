// The directory of sessions as it survives the manager: manifest.json, one
// line per session, written whole and moved over the old file so that a
// crash leaves either the old or the new directory, never a mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"

namespace qv {

struct FicheSession {
    std::string session;
    std::string profil = "defaut";
    std::string libelle;
    std::string nom;
    std::string jeton;
    bool favori = false;
    std::uint64_t start_time = 0;  // creation time of the host process
    std::uint64_t generation = 0;
    std::uint32_t pid = 0;
    bool operator==(const FicheSession&) const = default;
};

inline constexpr std::string_view FICHIER_MANIFESTE = "manifest.json";
inline constexpr std::string_view FICHIER_MANIFESTE_TEMPORAIRE = "manifest.json.tmp";

std::string entree_manifeste(std::string_view sid, const FicheSession& fiche);
std::string texte_manifeste(std::string_view sid, const std::vector<FicheSession>& fiches);
// Writes manifest.json.tmp, flushes it to disk, moves it over manifest.json
// and flushes the folder. On failure the old manifest is untouched.
Statut ecrire_manifeste(const std::string& dossier, std::string_view sid, const std::vector<FicheSession>& fiches);

// One entry line, or none for any other line (first and last lines, blank
// lines, damaged entries).
std::optional<FicheSession> lire_entree_manifeste(std::string_view ligne);

struct ManifesteLu {
    std::vector<FicheSession> fiches;
    // Entries whose session name is not a valid one: never trusted, since the
    // name becomes a socket path and a journal member.
    std::vector<std::string> noms_refuses;
    // The largest generation of every entry read, refused ones included: a
    // generation once given out is never given again.
    std::uint64_t generation_max = 0;
};
ManifesteLu lire_manifeste(std::string_view texte);

// n when `libelle` is `base`, one space and an unsigned 32-bit number.
std::optional<std::uint32_t> numero_libelle(std::string_view base, std::string_view libelle);

}  // namespace qv
