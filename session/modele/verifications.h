// Screen checks a client runs on its own full-engine model: the screen and
// history texts, the link count, and the canonical screen description whose
// FNV-1a hash is the screen fingerprint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ModeleTerminal;

std::string texte_ecran(const ModeleTerminal& modele);

struct TexteHistorique {
    std::vector<std::string> lignes;  // history line 0 (nearest the screen) first
    uint64_t cellules_avec_lien = 0;
};
TexteHistorique texte_historique(const ModeleTerminal& modele);

uint64_t compter_liens(const ModeleTerminal& modele);

std::string decrire_ecran(const ModeleTerminal& modele);

uint64_t fnv1a_64(std::string_view octets);
// "ecran_empreinte": the hash of the canonical description.
uint64_t empreinte_ecran(const ModeleTerminal& modele);

}  // namespace qv
