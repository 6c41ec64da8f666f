/*
 * Builds JSON members into one string, each with a leading comma, and wraps them as an object on
 * request by dropping that first comma. Every setter writes its key through cle first, so keys are
 * escaped like text values, and each returns the builder so calls chain.
 */
#include "session/canal/membres_json.h"

#include "session/canal/json_texte.h"

namespace qv {

MembresJson& MembresJson::cle(std::string_view cle) {
    s_ += ",\"";
    echapper_json_dans(s_, cle);
    s_ += "\":";
    return *this;
}

MembresJson& MembresJson::texte(std::string_view c, std::string_view valeur) {
    cle(c);
    s_ += '"';
    echapper_json_dans(s_, valeur);
    s_ += '"';
    return *this;
}

MembresJson& MembresJson::nombre(std::string_view c, uint64_t valeur) {
    cle(c);
    s_ += std::to_string(valeur);
    return *this;
}

MembresJson& MembresJson::entier(std::string_view c, int64_t valeur) {
    cle(c);
    s_ += std::to_string(valeur);
    return *this;
}

MembresJson& MembresJson::booleen(std::string_view c, bool valeur) {
    cle(c);
    s_ += valeur ? "true" : "false";
    return *this;
}

MembresJson& MembresJson::nombre_ou_nul(std::string_view c, std::optional<uint64_t> valeur) {
    cle(c);
    // An absent value writes the literal null, so nombre_ou_nul("z", nullopt) adds ,"z":null.
    s_ += valeur ? std::to_string(*valeur) : "null";
    return *this;
}

MembresJson& MembresJson::brut(std::string_view c, std::string_view json) {
    cle(c);
    s_ += json;
    return *this;
}

std::string MembresJson::objet() const {
    std::string o = "{";
    // Skips only the leading comma: members ,"a":1 give {"a":1}, and no members give {}.
    if (!s_.empty()) o.append(s_, 1, std::string::npos);
    o += '}';
    return o;
}

}  // namespace qv
