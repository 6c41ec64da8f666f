/*
 * Builds the JSON texts a client sends its host and reads the host's replies into plain fields.
 * Incoming JSON text first has invalid UTF-8 replaced. Parsing never throws, and a text that is
 * not a JSON object reads as an empty one, so each field is simply absent or defaulted.
 */
#include "session/client_hote/messages_hote.h"

#include <nlohmann/json.hpp>

#include "session/canal/membres_json.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

// Host texts keep their members' order when one is taken out.
using Json = nlohmann::ordered_json;

Json analyser(std::string_view texte) {
    // Parsing without exceptions yields a discarded value on bad input, which, like an array or a
    // scalar, becomes an empty object.
    Json j = Json::parse(texte, nullptr, false);
    return j.is_object() ? j : Json::object();
}

// Compact output, with non-ASCII kept as is and invalid UTF-8 replaced rather than throwing.
std::string ecrire(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// `texte` is valid UTF-8; `j` what it parses to (discarded when it does not).
std::string reecrire(std::string_view texte, const Json& j) {
    if (!j.is_discarded()) return ecrire(j);
    // Text that does not parse is wrapped as an object carrying the error text, with the original
    // under "texte".
    return MembresJson().texte("erreur", TEXTE_JSON_HOTE_ILLISIBLE).texte("texte", texte).objet();
}

std::optional<std::uint64_t> nombre(const Json& j, const char* cle) {
    auto it = j.find(cle);
    // Only unsigned integers count: a negative, fractional or quoted number reads as absent.
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::string> texte(const Json& j, const char* cle) {
    auto it = j.find(cle);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool vrai(const Json& j, const char* cle) {
    auto it = j.find(cle);
    // Only a JSON true counts; a missing or non-boolean member is false.
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::string texte_bonjour(const IdentiteClientHote& client) {
    // Protocol range 1 to 1, with the client's kind and version.
    return MembresJson()
        .nombre("protocol_min", 1)
        .nombre("protocol_max", 1)
        .texte("client_kind", client.genre)
        .texte("client_version", client.version)
        .objet();
}

std::string texte_attache(std::string_view session, std::uint64_t last_seq, bool ecrivain) {
    return MembresJson()
        .texte("session", session)
        .nombre("last_seq", last_seq)
        .texte("mode", ecrivain ? "writer_request" : "observer")
        .objet();
}

std::string texte_requete_page(std::string_view session, std::uint64_t generation_hote, std::uint64_t page,
                               std::uint64_t taille) {
    return MembresJson()
        .texte("session", session)
        .nombre("generation", generation_hote)
        .nombre("page", page)
        .nombre("size", taille)
        .objet();
}

std::string texte_taille(std::uint64_t colonnes, std::uint64_t lignes) {
    return MembresJson().nombre("cols", colonnes).nombre("rows", lignes).objet();
}

std::string texte_action(std::string_view action) { return MembresJson().texte("action", action).objet(); }

std::string texte_liberation(std::uint64_t generation) {
    return MembresJson().texte("action", "release").nombre("generation", generation).objet();
}

std::string texte_reprise(std::string_view bail) {
    return MembresJson().texte("action", "resume").texte("lease_id", bail).objet();
}

std::string texte_reponse_demande(std::string_view action, std::uint64_t pour, std::uint64_t generation) {
    return MembresJson().texte("action", action).nombre("pour", pour).nombre("generation", generation).objet();
}

std::string json_hote(std::string_view charge) {
    // Re-serialises a host payload as JSON text, or wraps it when it does not parse.
    const std::string texte = texte_utf8_valide(charge);
    return reecrire(texte, Json::parse(texte, nullptr, false));
}

std::uint64_t generation_de_bonjour(std::string_view charge) {
    // A hello reply without an unsigned host_generation gives 0.
    return nombre(analyser(texte_utf8_valide(charge)), "host_generation").value_or(0);
}

NoticeControle lire_notice(std::string_view charge) {
    NoticeControle n;
    n.texte = texte_utf8_valide(charge);
    Json brut = Json::parse(n.texte, nullptr, false);
    Json j = brut.is_object() ? brut : Json::object();
    n.action = texte(j, "action");
    n.generation = nombre(j, "generation");
    n.colonnes = nombre(j, "cols");
    n.lignes = nombre(j, "rows");
    n.pour = nombre(j, "pour");
    n.bail = texte(j, "lease_id");
    // With a lease id, the rest of the notice is re-dumped without it, member order kept by
    // ordered_json; otherwise the text is reissued as it parsed, or wrapped.
    if (n.bail) {
        j.erase("lease_id");
        n.sans_bail = ecrire(j);
    } else {
        n.sans_bail = reecrire(n.texte, brut);
    }
    return n;
}

EnteteInstantaneLue lire_entete_instantane(std::string_view charge) {
    EnteteInstantaneLue e;
    e.texte = texte_utf8_valide(charge);
    const Json j = analyser(e.texte);
    // A missing seq_start or taille reads as 0, so a header without a size expects no snapshot
    // bytes.
    e.seq_start = nombre(j, "seq_start").value_or(0);
    e.taille = nombre(j, "taille").value_or(0);
    e.lignes_historique = nombre(j, "scrollback_lines");
    e.colonnes = nombre(j, "cols");
    e.lignes = nombre(j, "rows");
    e.moteur = texte(j, "moteur").value_or("");
    return e;
}

PageRecue lire_page(std::string_view charge) {
    PageRecue p;
    // A page payload is a JSON header, a NUL byte, then the body; without a NUL the whole payload
    // is the header and the body stays empty.
    const std::size_t zero = charge.find('\0');
    p.entete = texte_utf8_valide(charge.substr(0, zero));
    if (zero != std::string_view::npos) p.corps = charge.substr(zero + 1);
    const Json j = analyser(p.entete);
    p.session = texte(j, "session");
    p.generation = nombre(j, "generation");
    p.page = nombre(j, "page");
    p.taille_page = nombre(j, "size");
    p.seq = nombre(j, "seq");
    p.debut = nombre(j, "debut").value_or(0);
    p.lignes = nombre(j, "lignes").value_or(0);
    p.total = nombre(j, "total");
    p.colonnes = nombre(j, "cols");
    p.disponible = vrai(j, "disponible");
    p.tronque = vrai(j, "tronque");
    return p;
}

std::optional<std::uint64_t> code_de_fin(std::string_view charge) {
    // The exit code counts only as an unsigned number; it is absent otherwise.
    return nombre(analyser(texte_utf8_valide(charge)), "code_sortie");
}

std::optional<std::string> code_d_erreur(std::string_view charge) {
    return texte(analyser(texte_utf8_valide(charge)), "code");
}

}  // namespace qv
