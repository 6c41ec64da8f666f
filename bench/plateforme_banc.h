// A window platform that does nothing and answers every question with "no":
// benchmarks of the administrator's core and painter derive from it and
// override only what they measure or drive.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "admin/fenetre/plateforme_fenetre.h"

namespace qv {

class PlateformeMuette : public Plateforme {
public:
    void redessiner() override {}
    void armer_minuterie(uint32_t) override {}
    void arreter_minuterie() override {}
    void changer_curseur(CurseurSouris) override {}
    void capturer_pointeur() override {}
    void liberer_pointeur() override {}
    void cocher_menu(uint16_t, bool) override {}
    Modificateurs modificateurs() override { return {}; }
    std::optional<std::string> lire_presse_papiers() override { return std::nullopt; }
    bool ecrire_presse_papiers(std::string_view) override { return true; }
    BoutonBoite boite_message(std::string_view, StyleBoite) override { return BoutonBoite::Annuler; }
    uint16_t menu_surgissant(const MenuSurgissant&) override { return 0; }
    std::optional<std::string> dialogue_renommer(std::string_view) override { return std::nullopt; }
    void detruire_fenetre() override {}
    void presenter_fenetre() override {}
    void poster_reveil(GenreReveil) override {}
    std::chrono::steady_clock::time_point maintenant() override { return std::chrono::steady_clock::now(); }
};

}  // namespace qv
