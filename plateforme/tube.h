// Local stream sockets standing in for the system's named pipes.
//
// A pipe name "\\.\pipe\quor.<SID>.<rest>" is a socket file "<rest>" in the
// private folder of the SID's uid (/run/quorvane-0 for root, which only root
// can create; /tmp/quorvane-<uid> for everyone else), which must be a real
// directory owned by the caller's effective uid with no group or other bits. A server
// holds flock(<socket>.verrou) for its whole life; whoever holds that lock
// alone may remove a stale socket file and bind a new one, and removes both
// files when it ends (the socket first, the lock file last, still locked).
//
// One listening socket serves every instance of a name inside a process: a
// `Tube` created on the server side is an instance (a slot among at most
// `INSTANCES_MAX` live ones) that becomes a connection once a client is
// accepted on it. A `Tube` opened on the client side is a connection at once.
//
// Failures of these calls are errno values; the channel layer above turns
// them into the texts its callers expect.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace qv {

// Windows error numbers that callers act on.
inline constexpr uint32_t CODE_FICHIER_INTROUVABLE = 2;  // no server (or a stale file)
inline constexpr uint32_t CODE_ACCES_REFUSE = 5;         // name taken, or refused
inline constexpr uint32_t CODE_TUBE_OCCUPE = 231;        // every instance busy

// Live instances (waiting or connected) of one name inside a process.
inline constexpr int INSTANCES_MAX = 16;

// ENOENT/ECONNREFUSED -> 2, EAGAIN -> 231, EACCES/EPERM -> 5,
// anything else -> 0x20000000 | errno.
uint32_t code_win32_errno(int err);

// "<operation> : <strerror> (os error N)".
std::string texte_erreur_systeme(std::string_view operation, int err);

// Root's socket folder.
inline constexpr std::string_view DOSSIER_SOCKETS_ROOT = "/run/quorvane-0";
// Begins the reason given for a refused socket folder.
inline constexpr std::string_view MOTIF_DOSSIER_SOCKETS_REFUSE = "dossier des sockets ";

struct EchecTube {
    uint32_t code;  // Windows-numbered, see code_win32_errno
    int err;        // errno behind it
    // Empty, or why the socket folder was refused (code 5): "dossier des
    // sockets <folder> refusé : <reason>".
    std::string motif;
};

// Credentials of the process at the other end, as the kernel recorded them
// at connect or listen time.
struct PairTube {
    pid_t pid = 0;
    uid_t uid = 0;  // effective uid
    gid_t gid = 0;
};

class Tube {
public:
    Tube();
    ~Tube();
    Tube(Tube&&) noexcept;
    Tube& operator=(Tube&&) noexcept;
    Tube(const Tube&) = delete;
    Tube& operator=(const Tube&) = delete;

    bool valide() const;    // made by creer_tube or ouvrir_tube
    bool connecte() const;  // a peer is at the other end (until deconnecter)

    struct Etat;

private:
    explicit Tube(std::unique_ptr<Etat> e);
    std::unique_ptr<Etat> etat_;

    friend Resultat<Tube, EchecTube> creer_tube(std::string_view, uid_t, uint32_t, bool);
    friend Resultat<Tube, EchecTube> ouvrir_tube(std::string_view);
    friend const Etat* etat_tube(const Tube&);
    friend Etat* etat_tube(Tube&);
};

// The socket file path of a pipe name (no file system access).
// EINVAL for a name not of the form above, ENAMETOOLONG when it would not
// fit in a socket address.
Resultat<std::string, int> chemin_tube(std::string_view nom);

// Server instance of `nom`. Peers are admitted only with effective uid
// `uid_autorise` and an integrity of at least `integrite_min`; any other is
// dropped at accept before a byte is read. With `premiere_instance` the name
// must not be served by anyone yet (code 5 otherwise, also from this
// process). Without it, the instance joins this process's listener for the
// name, or takes the name when the process does not serve it yet. Past
// INSTANCES_MAX live instances: code 231.
Resultat<Tube, EchecTube> creer_tube(std::string_view nom, uid_t uid_autorise, uint32_t integrite_min,
                                     bool premiere_instance);

// Waits for an admitted client on a server instance. Returns at once when
// the instance is already connected. ECANCELED once annuler_tube was called.
Resultat<void, int> accepter_tube(Tube& instance);

// Client end: connects to the server of `nom` without waiting for a free
// slot (a full backlog is EAGAIN, code 231).
Resultat<Tube, EchecTube> ouvrir_tube(std::string_view nom);

// One read of at most `n` bytes; 0 means the peer closed its end.
// ECANCELED once annuler_tube was called.
Resultat<size_t, int> lire_tube(const Tube& t, void* tampon, size_t n);

// Writes every byte (MSG_NOSIGNAL, partial writes and EINTR retried).
Resultat<void, int> ecrire_tube(const Tube& t, const void* octets, size_t n);

// Writes every byte of several buffers, in order, with as few system calls
// as the socket allows (one gathered write when it takes them all).
Resultat<void, int> ecrire_tube_morceaux(const Tube& t, std::span<const std::string_view> morceaux);

// From any thread: ends a blocked or later read, write or wait for a client
// on this tube at once. The descriptor stays open until its owner lets go.
void annuler_tube(const Tube& t);

// From any thread, without waiting: true once the connection is over for
// this end (the peer closed it, or it was cancelled or dropped here).
// Bytes the peer wrote before closing may still wait to be read.
bool tube_coupe(const Tube& t);

// From any thread: this end sends nothing more. A write blocked or later
// fails (EPIPE); reads go on until the peer closes, which sees the end of
// the stream after the bytes already sent.
void finir_envoi_tube(const Tube& t);

// From any thread, without waiting: true once the peer will send nothing
// more (it ended its sending or closed), or the connection is over here.
// Bytes it sent before may still wait to be read.
bool tube_pair_muet(const Tube& t);

// Owner only: drops the connected peer; the server instance may then wait
// for another client with accepter_tube.
void deconnecter_tube(Tube& t);

// Keeps the listener of a server instance (its socket file, the name's lock
// and the listening socket) for as long as the returned handle lives, even
// when no instance of the name is left; it counts as no instance. Empty for
// a client end. A server that must keep its name whatever its connections do
// holds one for its whole life.
std::shared_ptr<const void> garder_ecoute(const Tube& instance);

// Owner only: a read that gets no byte for `ms` milliseconds fails with
// EAGAIN; 0 waits without end again.
Resultat<void, int> delai_lecture_tube(const Tube& t, unsigned ms);

// Credentials of the peer (the client of a server instance, the server of a
// client end); ENOTCONN when nobody is connected.
Resultat<PairTube, int> pair_tube(const Tube& t);

// A name disappears with its server. A listener removes its socket file and
// its lock file when its last holder lets go; a process that ends with
// _exit (no destructor runs) calls this first: it removes the files of
// every name it serves, still holding their locks, and takes no name after.
// Clients then find no server (code 2). The descriptors stay open until the
// process is gone.
void liberer_noms_tubes();

// From now on SIGINT, SIGTERM and SIGHUP remove the files of every name the
// process serves, then end it as they would have (default action). A signal
// the process ignores stays ignored. After SIGKILL the files stay; the next
// server of the name replaces them.
void liberer_noms_tubes_sur_signal();

}  // namespace qv
