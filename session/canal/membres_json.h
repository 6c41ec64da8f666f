// A small writer of JSON objects: members in the order they are given, every
// text escaped with echapper_json. Journal records take the members alone
// (each preceded by a comma, as ecrire_journal expects); replies and
// requests take the whole object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class MembresJson {
public:
    MembresJson& texte(std::string_view cle, std::string_view valeur);
    MembresJson& nombre(std::string_view cle, uint64_t valeur);
    MembresJson& entier(std::string_view cle, int64_t valeur);
    MembresJson& booleen(std::string_view cle, bool valeur);
    // A number, or null when absent.
    MembresJson& nombre_ou_nul(std::string_view cle, std::optional<uint64_t> valeur);
    // A value that is already JSON (an object or array built the same way).
    MembresJson& brut(std::string_view cle, std::string_view json);

    // ",\"a\":1,\"b\":\"x\"" (empty when no member was given).
    const std::string& membres() const { return s_; }
    // "{\"a\":1,\"b\":\"x\"}".
    std::string objet() const;

private:
    MembresJson& cle(std::string_view cle);
    std::string s_;
};

}  // namespace qv
