// The one table of limitation codes: what a snapshot cannot carry. The
// models note them as they meet what no snapshot can carry; the encoders
// add their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Every text a snapshot may report as not carried. The list is closed: a
// receiver can rely on never meeting any other code.
namespace limitation {
inline constexpr const char* RETOUR_LIGNE_PERDU = "wrap_flag_lost";
inline constexpr const char* TEXTE_DANGEREUX = "unsafe_text_dropped";
inline constexpr const char* CARACTERE_REP = "rep_char_not_serialized";
inline constexpr const char* CURSEUR_HORS_REGION = "cursor_outside_origin_region";
inline constexpr const char* PILE_TITRES = "title_stack_not_serialized";
inline constexpr const char* MODE_INCONNU = "unknown_private_mode";
inline constexpr const char* SEQUENCE_PARTIELLE = "partial_sequence";
inline constexpr const char* HISTORIQUE_TRONQUE = "scrollback_truncated";
inline constexpr const char* CLIGNOTEMENT = "sgr_blink_dropped";
inline constexpr const char* PROTOCOLE_CLAVIER = "keyboard_protocol_ignored";
inline constexpr const char* TOUCHES_MODIFIEES = "modify_other_keys_ignored";
inline constexpr const char* ICONE_SOURIS = "mouse_cursor_icon_dropped";
inline constexpr const char* SCP = "scp_ignored";
inline constexpr const char* DECST8C = "decst8c_ignored";
inline constexpr const char* LIENS_EXISTANTS = "osc8_existing_cells_not_serialized";
inline constexpr const char* DECOM_RETOUR_EN_ATTENTE = "decom_pending_wrap_not_serialized";
}  // namespace limitation

// The whole table, in the order above.
const std::vector<std::string_view>& codes_limitation();
bool est_code_limitation(std::string_view code);

// Appends a code unless it is already listed: codes are reported once, in
// the order they were first met.
void ajouter_limitation(std::vector<std::string>& liste, std::string_view code);

}  // namespace qv
