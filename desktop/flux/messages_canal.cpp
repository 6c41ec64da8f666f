/*
 * Builds the JSON text of every channel message with one writer, MembresJson. Each builder starts
 * from a writer that holds only "type", appends the message's members in a fixed order, and closes
 * the object. Texts that come from the host pass through json_hote before they are embedded raw.
 * The control notice's sans_bail is embedded raw as it is. avec_epoque later puts the epoch member
 * in front of any of these objects.
 */
#include "desktop/flux/messages_canal.h"

#include "session/canal/membres_json.h"

namespace qv::message_canal {

namespace {

// Starting every message with "type" is what lets avec_epoque splice the epoch in as the first
// member.
MembresJson type(std::string_view t) {
    MembresJson m;
    m.texte("type", t);
    return m;
}

}  // namespace

std::string attache(std::uint32_t vue, std::uint64_t generation_hote, std::string_view reponse) {
    return type("attache")
        .nombre("vue", vue)
        .nombre("generation_hote", generation_hote)
        .brut("donnees", json_hote(reponse))
        .objet();
}

std::string snapshot(const EnteteInstantaneLue& entete, const ChargementHistorique& h, const Flux& f) {
    return type("snapshot")
        .brut("entete", json_hote(entete.texte))
        .booleen("historique_charge", h.coherent())
        .booleen("historique_disponible", h.disponible())
        .nombre("pages", h.pages().size())
        .nombre("historique_lignes", h.lignes())
        .nombre("historique_total", h.total())
        .booleen("historique_tronque", h.tronque())
        .booleen("historique_limite", h.limite())
        .nombre("resynchronisations", f.resynchronisations)
        .nombre("octets_jetes", f.octets_jetes)
        .nombre("assemblages_abandonnes", f.assemblages_abandonnes)
        .objet();
}

std::string desynchronise(std::uint64_t octets_jetes) {
    return type("desynchronise").nombre("octets_jetes", octets_jetes).objet();
}

std::string retard(std::uint64_t epoque, std::uint64_t octets_jetes) {
    // "epoque" comes before "type" here because this text is built when sent and never goes
    // through avec_epoque.
    return MembresJson().nombre("epoque", epoque).texte("type", "retard").nombre("octets_jetes", octets_jetes).objet();
}

std::string assemblage_abandonne(std::string_view raison) {
    return type("assemblage_abandonne").texte("raison", raison).objet();
}

std::string snapshot_trop_grand(std::uint64_t taille) {
    // Uses the same "assemblage_abandonne" type with a fixed reason, plus the rejected size.
    return type("assemblage_abandonne").texte("raison", "snapshot_trop_grand").nombre("taille", taille).objet();
}

std::string trou(std::uint64_t attendu, std::uint64_t recu) {
    return type("trou").nombre("attendu", attendu).nombre("recu", recu).objet();
}

std::string controle(std::uint64_t seq, bool assemblage, const NoticeControle& notice) {
    return type("controle")
        .nombre("seq", seq)
        .booleen("assemblage", assemblage)
        .brut("donnees", notice.sans_bail)
        .objet();
}

std::string erreur_hote(std::string_view charge) {
    return type("erreur_hote").brut("donnees", json_hote(charge)).objet();
}

std::string reconnecte(std::uint64_t seq, bool bail_repris, std::string_view reponse) {
    return type("reconnecte")
        .nombre("seq", seq)
        .booleen("bail_repris", bail_repris)
        .brut("donnees", json_hote(reponse))
        .objet();
}

std::string fin_session(std::string_view charge) {
    return type("fin_session").brut("donnees", json_hote(charge)).objet();
}

std::string connexion_perdue(std::optional<std::string_view> erreur) {
    MembresJson m = type("connexion_perdue");
    // The "erreur" member appears only when a reason is given.
    if (erreur) m.texte("erreur", *erreur);
    return m.objet();
}

std::string detache() { return type("detache").objet(); }

std::string avec_epoque(std::uint64_t epoque, std::string_view message) {
    // Every queued message is an object written above, "type" first: its
    // members follow the epoch's.
    std::string s = MembresJson().nombre("epoque", epoque).objet();
    // For example, epoch 1 gives {"epoque":1}. pop_back removes its closing brace, a comma goes
    // in, and substr(1) skips the message's own opening brace, so {"type":"m"} becomes
    // {"epoque":1,"type":"m"}. A message of two bytes or fewer, such as "{}", leaves the epoch
    // object alone.
    if (message.size() > 2) {
        s.pop_back();
        s += ',';
        s.append(message.substr(1));
    }
    return s;
}

}  // namespace qv::message_canal
