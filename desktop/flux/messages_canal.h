// The JSON messages of a view's channel to the page, every one written here
// with the system's one JSON writer (MembresJson): "type" first, then the
// message's members in their order. The pump puts "epoque" in front of a
// queued message when it sends it; the three final messages go without.
//
// A host's text never goes in as it came: it is parsed and written again
// (json_hote), and one that is not JSON reaches the page as an error object
// in its place, so that whatever a host sends, the page can parse what it
// receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/flux/flux.h"
#include "session/client_hote/historique_client.h"
#include "session/client_hote/messages_hote.h"

namespace qv::message_canal {

// The view's first message; `reponse` is the host's attach reply.
std::string attache(std::uint32_t vue, std::uint64_t generation_hote, std::string_view reponse);

// A snapshot delivered whole, with what became of its history and the
// stream's counters so far.
std::string snapshot(const EnteteInstantaneLue& entete, const ChargementHistorique& historique, const Flux& flux);
std::string desynchronise(std::uint64_t octets_jetes);
// Built when sent, never queued: the epoch is in it already.
std::string retard(std::uint64_t epoque, std::uint64_t octets_jetes);
std::string assemblage_abandonne(std::string_view raison);
std::string snapshot_trop_grand(std::uint64_t taille);
std::string trou(std::uint64_t attendu, std::uint64_t recu);
// The notice without its lease id: the page never sees one.
std::string controle(std::uint64_t seq, bool assemblage, const NoticeControle& notice);
std::string erreur_hote(std::string_view charge);
// The view took a lost connection up again by itself.
std::string reconnecte(std::uint64_t seq, bool bail_repris, std::string_view reponse);

// Final messages.
std::string fin_session(std::string_view charge);
// `erreur`: why the view could not take the connection up again, when the
// page must know it (the host is gone: the terminal cannot be continuing).
std::string connexion_perdue(std::optional<std::string_view> erreur = std::nullopt);
std::string detache();

// A queued message with the stream's epoch as its first member.
std::string avec_epoque(std::uint64_t epoque, std::string_view message);

}  // namespace qv::message_canal
