// What a client says to a session host, and what it reads in the host's
// JSON texts. Every request text of the three programs is built here, so a
// hello or an attach cannot drift between them; every host text is parsed
// as JSON (never searched for a quoted key), with invalid UTF-8 replaced
// first. A member that is absent, of another type or in a text that does
// not parse reads as absent: the host is a peer, not a promise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The kind and version a client announces in its hello.
struct IdentiteClientHote {
    std::string genre = "ui";
    std::string version;
};

std::string texte_bonjour(const IdentiteClientHote& client);
// `last_seq` 0 asks for a snapshot; another value for the replay after it.
std::string texte_attache(std::string_view session, std::uint64_t last_seq, bool ecrivain);
std::string texte_requete_page(std::string_view session, std::uint64_t generation_hote, std::uint64_t page,
                               std::uint64_t taille);
std::string texte_taille(std::uint64_t colonnes, std::uint64_t lignes);
// {"action":"<action>"}: "resync", "detach", "close_session", "request"...
std::string texte_action(std::string_view action);
std::string texte_liberation(std::uint64_t generation);
std::string texte_reprise(std::string_view bail);
// The answer to another client's request for the lease: "consent" or "deny".
std::string texte_reponse_demande(std::string_view action, std::uint64_t pour, std::uint64_t generation);

// A host's JSON text passed on inside a message of ours (to the page, in a
// report line): parsed and written again, compact, members in their order,
// so that nothing a host sends can break the message around it. A text
// that is not JSON is passed on as
// {"erreur":"texte de l'hôte illisible (JSON invalide)","texte":"<the text>"}.
// Invalid UTF-8 is replaced first.
std::string json_hote(std::string_view charge);
inline constexpr std::string_view TEXTE_JSON_HOTE_ILLISIBLE = "texte de l'hôte illisible (JSON invalide)";

// The hello reply: the host's generation (0 when absent), which every
// history request repeats.
std::uint64_t generation_de_bonjour(std::string_view charge);

// A CONTROL notice. `texte` is the notice as received (invalid UTF-8
// replaced); `sans_bail` the same notice without its lease id, for whoever
// must not see it (the page), written again as json_hote does.
struct NoticeControle {
    std::string texte;
    std::string sans_bail;
    std::optional<std::string> action;
    std::optional<std::uint64_t> generation;
    std::optional<std::uint64_t> colonnes;
    std::optional<std::uint64_t> lignes;
    std::optional<std::uint64_t> pour;
    std::optional<std::string> bail;
};
NoticeControle lire_notice(std::string_view charge);

// The members of a snapshot header a client acts on. Sizes are left raw:
// each client bounds them to what its own model accepts.
struct EnteteInstantaneLue {
    std::string texte;
    std::uint64_t seq_start = 0;
    std::uint64_t taille = 0;
    std::optional<std::uint64_t> lignes_historique;  // "scrollback_lines"
    std::optional<std::uint64_t> colonnes;
    std::optional<std::uint64_t> lignes;
    std::string moteur;
};
EnteteInstantaneLue lire_entete_instantane(std::string_view charge);

// A history reply: a JSON text, a zero byte, the page bytes. `corps` views
// the payload given (it is empty when the zero byte is missing or last).
struct PageRecue {
    std::string entete;
    std::string_view corps;
    std::optional<std::string> session;
    std::optional<std::uint64_t> generation;
    std::optional<std::uint64_t> page;
    std::optional<std::uint64_t> taille_page;  // "size"
    std::optional<std::uint64_t> seq;
    std::uint64_t debut = 0;
    std::uint64_t lignes = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> colonnes;
    bool disponible = false;
    bool tronque = false;
};
PageRecue lire_page(std::string_view charge);

// The END notice's exit code, when it gives one.
std::optional<std::uint64_t> code_de_fin(std::string_view charge);
// The code of an ERROR frame, when it gives one.
std::optional<std::string> code_d_erreur(std::string_view charge);

}  // namespace qv
