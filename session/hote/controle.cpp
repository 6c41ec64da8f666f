/*
 * Reads a client's CONTROL request by looking up each key on its own, and builds the host's
 * notices and error frames by plain string concatenation.
 */
#include "session/hote/controle.h"

#include "session/canal/json_texte.h"

namespace qv {

// Each field is filled independently, so a request missing some keys still parses and leaves those
// fields at their defaults. The caller decides whether an empty action or a zero generation is
// acceptable.
ActionControle lire_action_controle(std::string_view texte) {
    ActionControle a;
    if (auto v = extraire_texte_json(texte, "action")) a.action = std::string(*v);
    if (auto v = extraire_nombre_json(texte, "generation")) a.generation = *v;
    if (auto v = extraire_nombre_json(texte, "pour")) a.pour = static_cast<std::uint32_t>(*v);
    if (auto v = extraire_texte_json(texte, "lease_id")) a.lease_id = std::string(*v);
    return a;
}

namespace notification_controle {

namespace {
// Decimal text of an unsigned value, used for every numeric member so no number is ever quoted.
std::string n(std::uint64_t v) { return std::to_string(v); }
}  // namespace

// The lease id is placed between quotes as given, with no escaping.
std::string grant(const std::string& lease_id, std::uint64_t generation) {
    return "{\"action\":\"grant\",\"lease_id\":\"" + lease_id + "\",\"generation\":" + n(generation) + "}";
}
std::string revoked(std::uint32_t par, std::uint64_t generation) {
    return "{\"action\":\"revoked\",\"by\":" + n(par) + ",\"reason\":\"consent\",\"generation\":" + n(generation) + "}";
}
// An empty writer becomes JSON null, the form used once the lease is free.
std::string writer_changed(std::optional<std::uint32_t> ecrivain, std::uint64_t generation) {
    return "{\"action\":\"writer_changed\",\"writer\":" + (ecrivain ? n(*ecrivain) : std::string("null")) +
           ",\"generation\":" + n(generation) + "}";
}
std::string request_pending(std::uint32_t pour, std::uint64_t generation) {
    return "{\"action\":\"request_pending\",\"pour\":" + n(pour) + ",\"generation\":" + n(generation) + "}";
}
std::string pending(std::uint32_t ecrivain) { return "{\"action\":\"pending\",\"ecrivain\":" + n(ecrivain) + "}"; }
std::string denied() { return "{\"action\":\"denied\"}"; }
std::string released(std::uint64_t generation) {
    return "{\"action\":\"released\",\"generation\":" + n(generation) + "}";
}
std::string request_cancelled() { return "{\"action\":\"request_cancelled\"}"; }
std::string writer_absent(std::uint32_t ecrivain, std::uint64_t generation) {
    return "{\"action\":\"writer_absent\",\"writer\":" + n(ecrivain) + ",\"generation\":" + n(generation) + "}";
}
std::string request_withdrawn(std::uint32_t pour) {
    return "{\"action\":\"request_withdrawn\",\"pour\":" + n(pour) + "}";
}
// silence_ms is written as given; the unit is carried only by the key name.
std::string writer_suspect(std::uint32_t ecrivain, std::uint64_t generation, std::uint64_t silence_ms) {
    return "{\"action\":\"writer_suspect\",\"writer\":" + n(ecrivain) + ",\"generation\":" + n(generation) +
           ",\"silence_ms\":" + n(silence_ms) + "}";
}
std::string writer_responsive(std::uint32_t ecrivain) {
    return "{\"action\":\"writer_responsive\",\"writer\":" + n(ecrivain) + "}";
}
std::string resized(std::uint32_t cols, std::uint32_t rows) {
    return "{\"action\":\"resized\",\"cols\":" + n(cols) + ",\"rows\":" + n(rows) + "}";
}
std::string manager_replaced() { return "{\"action\":\"manager_replaced\"}"; }

}  // namespace notification_controle

bool erreur_reessayable(std::string_view code) { return code == "audit_unavailable" || code == "control_rate_limited"; }

// Example: "not_writer" gives {"code":"not_writer","retryable":false}, and "control_rate_limited"
// gives the same shape with true. The code is inserted unescaped.
std::string texte_erreur(std::string_view code) {
    std::string t = "{\"code\":\"";
    t += code;
    t += "\",\"retryable\":";
    t += erreur_reessayable(code) ? "true" : "false";
    t += '}';
    return t;
}

}  // namespace qv
