/*
 * Turns the client state into the members of the run's two closing JSON lines: the lines the
 * history pages brought, and the final result with a fresh look at the local engine's screen. Each
 * builder returns members that each begin with a comma, ready to follow the event name in
 * emettre_evenement.
 */
#include "session/client/resultat_client.h"

#include "session/canal/json_texte.h"
#include "session/client/sortie_client.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"

namespace qv {

namespace {

// Absent values go out as JSON null rather than 0, so a harness can tell "never received" from a
// real zero.
std::string nombre_ou_null(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "null"; }

}  // namespace

std::string membres_historique_pages(const EtatClient& e) {
    std::vector<std::string> lignes;
    uint64_t trous = 0;
    // The keys are line indexes, and each key appears once. The highest key plus one, minus the
    // count kept, is how many indexes below it never came. For example, keys 0, 1 and 4 give 4 + 1
    // - 3 = 2 holes. The empty check is needed because rbegin on an empty map must not be
    // dereferenced.
    if (!e.lignes_pages.empty()) trous = e.lignes_pages.rbegin()->first + 1 - e.lignes_pages.size();
    // Walks from the highest key down, so the lines come out in that order.
    for (auto it = e.lignes_pages.rbegin(); it != e.lignes_pages.rend(); ++it) lignes.push_back(it->second);
    return ",\"trous\":" + std::to_string(trous) + ",\"lignes\":[" + citer_lignes(lignes) + "]";
}

VerificationEcran verifier_ecran(const Moteur& moteur) {
    VerificationEcran v;
    v.texte = texte_ecran_moteur(moteur);
    v.empreinte = empreinte_ecran_moteur(moteur);
    if (const ModeleTerminal* modele = moteur.modele_terminal()) v.liens = compter_liens(*modele);
    return v;
}

std::string membres_resultat(const EtatClient& e, bool motif_trouve) {
    std::optional<VerificationEcran> ecran;
    // There is no engine until a snapshot header arrives. Without one, the fingerprint is null,
    // the link count is 0 and the screen text is empty.
    if (e.moteur) ecran = verifier_ecran(*e.moteur);

    std::string historique = "null";
    if (e.moteur) {
        if (const ModeleTerminal* modele = e.moteur->modele_terminal()) {
            // The local history is only listed when the engine exposes a terminal model; otherwise
            // it stays null.
            historique = "[" + citer_lignes(texte_historique(*modele).lignes) + "]";
        }
    }
    std::string pages = "[";
    for (size_t i = 0; i < e.pages.size(); ++i) {
        if (i) pages += ',';
        pages += e.pages[i];
    }
    pages += ']';

    std::string s;
    s += ",\"motif_trouve\":";
    s += motif_trouve ? "true" : "false";
    s += ",\"derniere_seq\":" + std::to_string(e.derniere_seq);
    s += ",\"trames\":" + std::to_string(e.trames);
    s += ",\"trous\":" + std::to_string(e.trous);
    s += ",\"fin_session\":" + nombre_ou_null(e.fin_session);
    s += ",\"role\":\"";
    s += e.bail.ecrivain() ? "writer" : "observer";
    s += "\"";
    s += ",\"generation\":" + std::to_string(e.bail.generation());
    s += ",\"seq_start\":" + nombre_ou_null(e.seq_start);
    s += ",\"ecran_empreinte\":" + (ecran ? std::to_string(ecran->empreinte) : std::string("null"));
    s += ",\"liens\":" + std::to_string(ecran ? ecran->liens : 0);
    s += ",\"pages\":" + pages;
    s += ",\"historique_local\":" + historique;
    s += ",\"erreur\":\"" + echapper_json(e.erreur.value_or("")) + "\"";
    s += ",\"ecran\":\"" + echapper_json(ecran ? ecran->texte : std::string()) + "\"";
    // Only the end of the accumulated text is reported, at most the last 4000 bytes cut on a
    // character boundary.
    s += ",\"texte\":\"" + echapper_json(fin_texte(e.texte)) + "\"";
    return s;
}

}  // namespace qv
