/*
 * Builds the control and host pipe names from a SID, an optional elevation mark and a checked
 * session or instance name, and refuses a bad name with a quoted, escaped copy of it in the
 * message. Only the session or instance name is checked; the SID goes into the name as given.
 */
#include "session/canal/noms_canal.h"

#include <cstdio>

#include "emulateur/utf8.h"
#include "plateforme/identite.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

constexpr size_t LONGUEUR_NOM_MAX = 64;

// Next code point of `s` from `i` (advanced); U+FFFD for a broken sequence.
char32_t point_suivant(std::string_view s, size_t& i) {
    const PointUtf8 p = decoder_utf8(s, i);
    i += p.octets;
    return p.c;
}

// The name as it is shown in the refusal: quoted, with what would confuse
// a reader (or a journal) escaped.
std::string citer(std::string_view nom) {
    std::string s = "\"";
    // Walks code points rather than bytes so that multi-byte characters are shown whole.
    for (size_t i = 0; i < nom.size();) {
        char32_t c = point_suivant(nom, i);
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\t': s += "\\t"; break;
            case '\r': s += "\\r"; break;
            case '\n': s += "\\n"; break;
            case 0: s += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                    char tampon[16];
                    std::snprintf(tampon, sizeof tampon, "\\u{%x}", static_cast<unsigned>(c));
                    s += tampon;
                } else {
                    ajouter_utf8(s, c);
                }
        }
    }
    s += '"';
    return s;
}

bool caractere_permis(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::string prefixe(std::string_view sid, bool eleve) {
    std::string s = "\\\\.\\pipe\\quor.";
    s += sid;
    if (eleve) s += ".adm";
    return s;
}

}  // namespace

Statut verifier_nom_session(std::string_view nom) {
    // Tested byte by byte, so any byte of a multi-byte character fails; an empty name, one of 65
    // bytes and demo_1 are all refused.
    bool valide = !nom.empty() && nom.size() <= LONGUEUR_NOM_MAX;
    for (char c : nom) valide = valide && caractere_permis(c);
    if (!valide) return echec("nom de session invalide : " + citer(nom));
    return {};
}

Resultat<std::string> nom_canal_controle(std::string_view sid, std::optional<std::string_view> instance, bool eleve) {
    std::string nom = prefixe(sid, eleve) + ".ctl";
    if (instance) {
        // An instance name follows the same rule, so its refusal also reads nom de session
        // invalide.
        if (auto v = verifier_nom_session(*instance); !v.ok()) return echec(v.erreur());
        nom += '.';
        nom += *instance;
    }
    return nom;
}

Resultat<std::string> nom_canal_controle(std::string_view sid, std::optional<std::string_view> instance) {
    return nom_canal_controle(sid, instance, calculer_elevation());
}

Resultat<std::string> nom_canal_hote(std::string_view sid, std::string_view session, bool eleve) {
    if (auto v = verifier_nom_session(session); !v.ok()) return echec(v.erreur());
    // For example, sid S, session demo and eleve false give \\.\pipe\quor.S.host.demo.
    return prefixe(sid, eleve) + ".host." + std::string(session);
}

Resultat<std::string> nom_canal_hote(std::string_view sid, std::string_view session) {
    return nom_canal_hote(sid, session, calculer_elevation());
}

}  // namespace qv
