#include "admin/terminal/instantane_en_cours.h"

#include "admin/terminal/etat_connexion.h"
#include "session/canal/json_texte.h"
#include "session/canal/texte_utf8.h"
#include "session/canal/trame.h"

namespace qv {

namespace {

void demander_page(InstantaneEnCours& inst, ContexteLecture& contexte) {
    inst.taille_demandee = taille_page_pour(inst.ligne_suivante);
    inst.page_attendue = inst.ligne_suivante / inst.taille_demandee;
    ++inst.requetes;
    std::string charge =
        "{\"session\":\"" + contexte.session + "\",\"generation\":" + std::to_string(contexte.generation_hote) +
        ",\"page\":" + std::to_string(inst.page_attendue) + ",\"size\":" + std::to_string(inst.taille_demandee) + "}";
    contexte.a_envoyer.push_back({static_cast<uint8_t>(EtiquetteTrame::HISTORY), std::move(charge)});
}

void demander_resync(ContexteLecture& contexte) {
    contexte.a_envoyer.push_back({static_cast<uint8_t>(EtiquetteTrame::CONTROL), "{\"action\":\"resync\"}"});
}

}  // namespace

uint16_t borner_colonnes(uint64_t colonnes) {
    if (colonnes < 3) return 2;
    return static_cast<uint16_t>(colonnes > 1000 ? 1000 : colonnes);
}

uint16_t borner_lignes(uint64_t lignes) {
    if (lignes == 0) return 1;
    return static_cast<uint16_t>(lignes > 1000 ? 1000 : lignes);
}

uint64_t taille_page_pour(uint64_t ligne) {
    if (ligne == 0) return LIGNES_PAR_PAGE;
    for (uint64_t taille = LIGNES_PAR_PAGE; taille > 1; --taille) {
        if (ligne % taille == 0) return taille;
    }
    return 1;
}

void recevoir_entete_instantane(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte) {
    const std::string texte = texte_utf8_valide(charge);
    const uint64_t seq_start = extraire_nombre_json(texte, "seq_start").value_or(0);
    const uint16_t lignes = borner_lignes(extraire_nombre_json(texte, "rows").value_or(30));
    const uint16_t colonnes = borner_colonnes(extraire_nombre_json(texte, "cols").value_or(120));
    const uint64_t taille = extraire_nombre_json(texte, "taille").value_or(0);
    etat.derniere_seq = seq_start;
    if (taille > INSTANTANE_MAX) {
        etat.instantane.reset();
        etat.modele = creer_modele_terminal(lignes, colonnes);
        etat.avis = AVIS_ECRAN_TROP_GRAND;
        return;
    }
    InstantaneEnCours inst;
    inst.seq_start = seq_start;
    inst.taille_attendue = taille;
    inst.lignes = lignes;
    inst.colonnes = colonnes;
    etat.instantane = std::move(inst);
    demander_page(*etat.instantane, contexte);
}

void recevoir_octets_instantane(EtatConnexion& etat, std::string_view charge) {
    if (!etat.instantane) return;
    InstantaneEnCours& inst = *etat.instantane;
    const uint64_t reste = inst.taille_attendue - std::min<uint64_t>(inst.taille_attendue, inst.octets.size());
    inst.octets.append(charge.substr(0, static_cast<size_t>(std::min<uint64_t>(reste, charge.size()))));
}

void recevoir_page_historique(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte) {
    if (!etat.instantane) return;
    InstantaneEnCours& inst = *etat.instantane;
    const size_t zero = charge.find('\0');
    const std::string texte = texte_utf8_valide(charge.substr(0, zero));
    const std::string_view octets = zero == std::string_view::npos ? std::string_view() : charge.substr(zero + 1);

    const uint64_t page = extraire_nombre_json(texte, "page").value_or(0);
    if (inst.historique_fini || page != inst.page_attendue) return;
    auto seq = extraire_nombre_json(texte, "seq");
    if (!seq || *seq != inst.seq_start) {
        inst.historique_abandonne = true;
        inst.historique_fini = true;
        return;
    }
    const bool disponible = texte.find("\"disponible\":true") != std::string::npos;
    const uint64_t debut = extraire_nombre_json(texte, "debut").value_or(0);
    const uint64_t lignes = extraire_nombre_json(texte, "lignes").value_or(0);
    // A page that does not start where the history so far stops would
    // leave a hole: the history ends before it.
    if (debut != inst.ligne_suivante) {
        inst.historique_fini = true;
        return;
    }
    if (disponible && !octets.empty()) {
        if (inst.octets_historique + octets.size() > HISTORIQUE_MAX) {
            inst.historique_fini = true;
            return;
        }
        inst.octets_historique += octets.size();
        inst.pages.emplace_back(octets);
    }
    auto total = extraire_nombre_json(texte, "total");
    inst.ligne_suivante = debut + lignes;
    if (disponible && total && debut + lignes < *total && lignes > 0 && inst.requetes < REQUETES_HISTORIQUE_MAX) {
        demander_page(inst, contexte);
    } else {
        inst.historique_fini = true;
    }
}

void retenir_sortie(EtatConnexion& etat, std::string_view octets, ContexteLecture& contexte) {
    InstantaneEnCours& inst = *etat.instantane;
    inst.sortie_retenue.append(octets);
    if (inst.sortie_retenue.size() <= SORTIE_RETENUE_MAX) return;
    if (inst.octets.size() >= inst.taille_attendue) {
        inst.historique_fini = true;
    } else {
        etat.instantane.reset();
        demander_resync(contexte);
    }
}

void retenir_changement_taille(EtatConnexion& etat, uint16_t lignes, uint16_t colonnes) {
    InstantaneEnCours& inst = *etat.instantane;
    inst.changements.push_back({inst.sortie_retenue.size(), lignes, colonnes});
}

void appliquer_instantane_complet(EtatConnexion& etat, ContexteLecture& contexte) {
    if (!etat.instantane) return;
    if (etat.instantane->octets.size() < etat.instantane->taille_attendue || !etat.instantane->historique_fini) return;
    InstantaneEnCours inst = std::move(*etat.instantane);
    etat.instantane.reset();

    auto modele = creer_modele_terminal(inst.lignes, inst.colonnes);
    if (!inst.historique_abandonne) {
        for (auto p = inst.pages.rbegin(); p != inst.pages.rend(); ++p) alimenter_modele(*modele, *p);
    }
    alimenter_modele(*modele, inst.octets);
    etat.modele = std::move(modele);

    std::string_view retenue = inst.sortie_retenue;
    uint64_t coupe = 0;
    for (const auto& c : inst.changements) {
        suivre_marques_shell(etat, retenue.substr(coupe, c.position - coupe), contexte.jeton);
        redimensionner_modele(*etat.modele, c.lignes, c.colonnes);
        coupe = c.position;
    }
    suivre_marques_shell(etat, retenue.substr(coupe), contexte.jeton);
    if (inst.historique_abandonne) etat.avis = AVIS_HISTORIQUE_NON_CHARGE;
}

}  // namespace qv
