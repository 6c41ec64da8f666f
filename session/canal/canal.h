// The channel that every program of the system speaks over: server
// instances, client ends, blocking reads and writes, and the identity checks
// on both sides. Failures carry the texts peers and journals expect; the
// opening operations also carry the Windows error number, which callers act
// on (2: no server, 5: name taken or refused, 231: every instance busy).
//
// A `Canal` is one pipe connection (a server instance, connected or
// waiting, or a client end). One thread may read while another writes; a
// blocked read, write or wait is ended from any thread by annuler_canal.
// Share a Canal between threads through a std::shared_ptr owned by all.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plateforme/identite.h"
#include "plateforme/resultat.h"
#include "plateforme/tube.h"

namespace qv {

using Canal = Tube;

struct EchecCanal {
    uint32_t code;      // Windows error number
    std::string texte;  // e.g. "CreateFileW : erreur Win32 2"
};

// "<operation> : <system text> (os error N)" for the calling thread's errno.
std::string erreur_win32(std::string_view operation);

// Server instance of `nom`, admitting only the user of `sid` (at medium
// integrity, or high when this process is elevated). With
// `premiere_instance`, a name already served by any process fails with
// code 5. At most 16 instances of a name live at once in a process (the one
// waiting for a client and one per open connection); past that, code 231.
// Failure text: "CreateNamedPipeW : erreur Win32 <code>".
Resultat<Canal, EchecCanal> creer_canal_serveur(std::string_view nom, std::string_view sid, bool premiere_instance);

// Blocks until an admitted client is connected to the instance. A peer of
// another user or of too low an integrity is dropped before any byte is
// read, and the wait goes on. Failure: "ConnectNamedPipe : ..." texts.
Statut attendre_connexion(Canal& instance);

// Owner only: drops the instance's client so the instance can wait again.
void deconnecter_canal(Canal& instance);

// Keeps the name served (socket, lock, listening socket) while the handle
// lives, even when every instance is gone; it takes no instance slot.
std::shared_ptr<const void> garder_nom_canal(const Canal& instance);

// Owner only: later reads that wait `ms` milliseconds without a byte fail
// ("ReadFile : ..." with EAGAIN's text); 0 removes the limit.
Statut delai_lecture_canal(const Canal& canal, unsigned ms);

// From any thread: ends every pending and later read, write or wait on
// this connection at once (they fail); the peer sees the end of the stream.
void annuler_canal(const Canal& canal);

// From any thread, without waiting: the peer has closed the connection, or
// it was cancelled or dropped here (what it wrote before may still wait).
bool canal_coupe(const Canal& canal);

// From any thread: this end sends nothing more (a blocked or later write
// fails); it still reads what the peer sends until the peer closes.
void finir_envoi_canal(const Canal& canal);

// From any thread, without waiting: the peer will send nothing more (it
// ended its sending or closed), or the connection is over here.
bool canal_pair_muet(const Canal& canal);

// Client end of `nom`. A server of another user is refused in every case
// (code 5, "serveur du canal : autre utilisateur"). Failure text otherwise:
// "CreateFileW : erreur Win32 <code>".
Resultat<Canal, EchecCanal> ouvrir_canal(std::string_view nom);

// ouvrir_canal, and when this process is elevated the server must be of
// the same user at high integrity (code 5, "serveur du canal : ...").
Resultat<Canal, EchecCanal> ouvrir_canal_client(std::string_view nom);

// One read of at most `n` bytes; 0 means the stream ended.
// Failure: "ReadFile : ..." texts.
Resultat<uint32_t> lire_canal(const Canal& canal, void* tampon, uint32_t n);

// Writes every byte before returning; an empty buffer returns at once.
// Failure: "WriteFile : ..." texts.
Statut ecrire_canal(const Canal& canal, std::string_view octets);
Statut ecrire_canal(const Canal& canal, std::span<const uint8_t> octets);
// Several buffers, in order, gathered into as few writes as possible.
Statut ecrire_canal_morceaux(const Canal& canal, std::span<const std::string_view> morceaux);

// Identity of the client connected to a server instance.
Resultat<IdentiteClient> identifier_client(const Canal& instance);

// Process id of the client connected to a server instance.
Resultat<uint32_t> pid_client_canal(const Canal& instance);

// Identity of this process.
Resultat<IdentiteClient> sid_utilisateur();

// The process must belong to the expected user with at least the given
// integrity: "autre utilisateur", "non élevé (intégrité 0x2000)", or an
// "OpenProcess : ..." text.
Statut verifier_processus(uint32_t pid, const IdentiteClient& attendu, uint32_t integrite_min);

// The same checks on the server at the other end of a client connection,
// with the credentials the kernel recorded for it; failures read
// "serveur du canal : " and the reason.
Statut verifier_serveur_canal(const Canal& canal, const IdentiteClient& attendu, uint32_t integrite_min);

}  // namespace qv
