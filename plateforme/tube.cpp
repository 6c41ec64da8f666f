#include "plateforme/tube.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "plateforme/descripteur.h"
#include "plateforme/identite.h"

namespace qv {

uint32_t code_win32_errno(int err) {
    switch (err) {
        case ENOENT:
        case ECONNREFUSED: return CODE_FICHIER_INTROUVABLE;
        case EAGAIN: return CODE_TUBE_OCCUPE;
        case EACCES:
        case EPERM: return CODE_ACCES_REFUSE;
        default: return 0x20000000u | static_cast<uint32_t>(err);
    }
}

std::string texte_erreur_systeme(std::string_view operation, int err) {
    char tampon[256];
    const char* message = strerror_r(err, tampon, sizeof tampon);
    std::string s(operation);
    s += " : ";
    s += message;
    s += " (os error ";
    s += std::to_string(err);
    s += ")";
    return s;
}

namespace {

constexpr std::string_view PREFIXE_NOM = "\\\\.\\pipe\\quor.";
constexpr int ATTENTE_CONNEXIONS = 64;

int fermer_sans_eintr(int fd) { return fd >= 0 ? ::close(fd) : 0; }

std::string dossier_de(std::string_view chemin) { return std::string(chemin.substr(0, chemin.rfind('/'))); }

std::string octal(unsigned mode) {
    char t[8];
    std::snprintf(t, sizeof t, "%04o", mode & 07777);
    return t;
}

// The folder must be ours alone: anyone else able to enter it could read,
// squat or replace our sockets. A refusal says why, so that whoever meets it
// knows which folder to look at and what is wrong with it.
Resultat<void, EchecTube> verifier_dossier(const std::string& dossier, bool creer) {
    auto systeme = [](int err) { return echec(EchecTube{code_win32_errno(err), err, {}}); };
    if (creer && ::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) return systeme(errno);
    struct stat st {};
    if (::lstat(dossier.c_str(), &st) != 0) return systeme(errno);
    auto refus = [&](const std::string& pourquoi) {
        return echec(EchecTube{CODE_ACCES_REFUSE, EACCES,
                               std::string(MOTIF_DOSSIER_SOCKETS_REFUSE) + dossier + " refusé : " + pourquoi});
    };
    if (S_ISLNK(st.st_mode)) return refus("c'est un lien symbolique");
    if (!S_ISDIR(st.st_mode)) return refus("ce n'est pas un dossier");
    if (st.st_uid != ::geteuid())
        return refus("il appartient à un autre utilisateur (uid " + std::to_string(st.st_uid) + ")");
    if ((st.st_mode & 077) != 0) return refus("il est ouvert à d'autres (mode " + octal(st.st_mode) + ")");
    return {};
}

// One name this process serves, as the end signals see it: a handler can
// neither take a lock nor walk a map, so every name taken is also listed
// here, in entries that are never freed (a handler may be walking them) and
// are reused once free.
enum : int { NOM_LIBRE, NOM_PREPARE, NOM_SERVI, NOM_RETIRE };
static_assert(std::atomic<int>::is_always_lock_free);

struct NomServi {
    std::atomic<int> etat{NOM_PREPARE};
    pid_t pid = 0;  // a forked copy of the process holds no name of ours
    char socket[sizeof(sockaddr_un{}.sun_path)] = {};
    char verrou[sizeof(sockaddr_un{}.sun_path) + sizeof ".verrou"] = {};
    NomServi* suivant = nullptr;  // set before the entry is listed, never after
};

std::atomic<NomServi*> noms_servis{nullptr};
// Set once the process has let its names go on its way out: it takes none
// after that, or the new one would outlive it.
std::atomic<bool> noms_liberes{false};

NomServi* inscrire_nom(const std::string& chemin) {
    NomServi* n = nullptr;
    for (NomServi* e = noms_servis.load(std::memory_order_acquire); e != nullptr && n == nullptr; e = e->suivant) {
        int libre = NOM_LIBRE;
        if (e->etat.compare_exchange_strong(libre, NOM_PREPARE)) n = e;
    }
    if (n == nullptr) {
        n = new NomServi;
        n->suivant = noms_servis.load(std::memory_order_relaxed);
        while (!noms_servis.compare_exchange_weak(n->suivant, n, std::memory_order_release)) {}
    }
    n->pid = ::getpid();
    std::memset(n->socket, 0, sizeof n->socket);
    std::memset(n->verrou, 0, sizeof n->verrou);
    // chemin_tube keeps the path short enough for both.
    std::memcpy(n->socket, chemin.data(), chemin.size());
    std::memcpy(n->verrou, chemin.data(), chemin.size());
    std::memcpy(n->verrou + chemin.size(), ".verrou", sizeof ".verrou" - 1);
    n->etat.store(NOM_SERVI, std::memory_order_release);
    return n;
}

// Whoever moves an entry from served to removed, and only that one, removes
// its files; the name's lock is still held while it does. System calls only:
// this also runs in a signal handler.
bool prendre_retrait(NomServi* n) {
    if (n->pid != ::getpid()) return false;
    int servi = NOM_SERVI;
    if (!n->etat.compare_exchange_strong(servi, NOM_RETIRE, std::memory_order_acq_rel)) return false;
    // The socket first: once the lock file is gone a new server may take the
    // name and bind a socket of its own under the same path.
    ::unlink(n->socket);
    ::unlink(n->verrou);
    return true;
}

extern "C" void retirer_noms_puis_finir(int signal) {
    for (NomServi* n = noms_servis.load(std::memory_order_acquire); n != nullptr; n = n->suivant)
        (void)prendre_retrait(n);
    // Then the signal does what it would have done without us.
    struct sigaction defaut {};
    defaut.sa_handler = SIG_DFL;
    sigemptyset(&defaut.sa_mask);
    ::sigaction(signal, &defaut, nullptr);
    ::raise(signal);
}

struct Ecoute;

// Listeners of this process by socket path. Leaked on purpose: detached
// threads may still release instances while the process ends.
std::mutex& registre_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::string, std::weak_ptr<Ecoute>>& registre() {
    static auto* r = new std::map<std::string, std::weak_ptr<Ecoute>>;
    return *r;
}

// Destroyed with the registry's lock held (by the last instance to go).
struct Ecoute {
    std::string chemin;
    Descripteur fd;           // the listening socket
    int fd_verrou = -1;       // closed only once the files are removed, see below
    NomServi* nom = nullptr;  // once the lock is ours
    uid_t uid_autorise = 0;
    uint32_t integrite_min = INTEGRITE_MOYENNE;
    int instances = 0;  // guarded by registre_mutex()

    ~Ecoute() {
        auto& r = registre();
        auto it = r.find(chemin);
        if (it != r.end() && it->second.expired()) r.erase(it);
        fd.fermer();
        if (nom == nullptr) {
            fermer_sans_eintr(fd_verrou);
            return;
        }
        if (prendre_retrait(nom)) {
            fermer_sans_eintr(fd_verrou);
            nom->etat.store(NOM_LIBRE, std::memory_order_release);
        }
        // Otherwise the process is on its way out and has removed the files
        // already: the lock stays held until it is gone, so that nobody takes
        // the name while a file of ours could still be removed.
    }
};

}  // namespace

struct Tube::Etat {
    std::shared_ptr<Ecoute> ecoute;  // server instances only
    std::atomic<int> fd{-1};         // the connection, once there is one
    Descripteur reveil;              // eventfd that ends a wait for a client
    std::atomic<bool> annule{false};
    PairTube pair;
    // Held by annuler_tube and deconnecter_tube around the descriptor: a
    // cancel from another thread must never shut down a number that the
    // owner has just closed and the kernel has handed to someone else.
    mutable std::mutex verrou_fd;

    ~Etat() {
        fermer_sans_eintr(fd.load());
        if (ecoute) {
            std::lock_guard verrou(registre_mutex());
            --ecoute->instances;
            ecoute.reset();
        }
    }
};

const Tube::Etat* etat_tube(const Tube& t) { return t.etat_.get(); }
Tube::Etat* etat_tube(Tube& t) { return t.etat_.get(); }

Tube::Tube() = default;
Tube::~Tube() = default;
Tube::Tube(Tube&&) noexcept = default;
Tube& Tube::operator=(Tube&&) noexcept = default;
Tube::Tube(std::unique_ptr<Etat> e) : etat_(std::move(e)) {}

bool Tube::valide() const { return etat_ != nullptr; }
bool Tube::connecte() const { return etat_ != nullptr && etat_->fd.load() >= 0; }

Resultat<std::string, int> chemin_tube(std::string_view nom) {
    if (!nom.starts_with(PREFIXE_NOM)) return echec(EINVAL);
    std::string_view reste = nom.substr(PREFIXE_NOM.size());
    size_t point = reste.find('.');
    if (point == std::string_view::npos) return echec(EINVAL);
    std::optional<uid_t> uid = uid_depuis_sid(reste.substr(0, point));
    std::string_view fichier = reste.substr(point + 1);
    if (!uid || fichier.empty() || fichier == "." || fichier == ".." || fichier.find('/') != std::string_view::npos ||
        fichier.find('\0') != std::string_view::npos)
        return echec(EINVAL);
    // Root's folder lies where only root can create it: in /tmp any user
    // could take the name first and hold the elevated world's sockets.
    std::string chemin = *uid == 0 ? std::string(DOSSIER_SOCKETS_ROOT)
                                   : "/tmp/quorvane-" + std::to_string(static_cast<unsigned long>(*uid));
    chemin += "/";
    chemin += fichier;
    // Never truncated: a cut name would reach another socket.
    if (chemin.size() >= sizeof(sockaddr_un{}.sun_path)) return echec(ENAMETOOLONG);
    return chemin;
}

namespace {

sockaddr_un adresse(const std::string& chemin) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, chemin.data(), chemin.size());
    return a;
}

Resultat<std::shared_ptr<Ecoute>, EchecTube> prendre_nom(const std::string& chemin, uid_t uid_autorise,
                                                         uint32_t integrite_min) {
    auto systeme = [](int err) { return echec(EchecTube{code_win32_errno(err), err, {}}); };
    if (auto d = verifier_dossier(dossier_de(chemin), true); !d.ok()) return echec(d.erreur());

    if (noms_liberes.load()) return systeme(ESHUTDOWN);

    auto e = std::make_shared<Ecoute>();
    e->chemin = chemin;
    e->uid_autorise = uid_autorise;
    e->integrite_min = integrite_min;
    const std::string chemin_verrou = chemin + ".verrou";
    for (;;) {
        int verrou = ::open(chemin_verrou.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (verrou < 0) return systeme(errno);
        if (::flock(verrou, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            fermer_sans_eintr(verrou);
            if (err == EWOULDBLOCK) return echec(EchecTube{CODE_ACCES_REFUSE, err, {}});
            return systeme(err);
        }
        // A server that ended between our open and our lock removed the file
        // we locked, and another may since have made and locked a new one
        // under the same path: our lock would then keep nobody out. Only a
        // lock on the file the path names now counts.
        struct stat tenu {
        }, nomme{};
        if (::fstat(verrou, &tenu) != 0) {
            int err = errno;
            fermer_sans_eintr(verrou);
            return systeme(err);
        }
        const int vu = ::lstat(chemin_verrou.c_str(), &nomme);
        if (vu == 0 && nomme.st_dev == tenu.st_dev && nomme.st_ino == tenu.st_ino) {
            e->fd_verrou = verrou;
            break;
        }
        const int err = vu == 0 ? 0 : errno;
        fermer_sans_eintr(verrou);
        if (err != 0 && err != ENOENT) return systeme(err);
    }
    // From here on the files are ours to remove, at the end or on a failure
    // below.
    e->nom = inscrire_nom(chemin);
    // The lock is ours: whatever socket file is left belongs to a server
    // that is gone.
    if (::unlink(chemin.c_str()) != 0 && errno != ENOENT) return systeme(errno);
    e->fd = Descripteur(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!e->fd.valide()) return systeme(errno);
    sockaddr_un a = adresse(chemin);
    if (::bind(e->fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return systeme(errno);
    ::chmod(chemin.c_str(), 0600);
    if (::listen(e->fd.get(), ATTENTE_CONNEXIONS) != 0) return systeme(errno);
    return e;
}

}  // namespace

Resultat<Tube, EchecTube> creer_tube(std::string_view nom, uid_t uid_autorise, uint32_t integrite_min,
                                     bool premiere_instance) {
    auto chemin = chemin_tube(nom);
    if (!chemin.ok()) return echec(EchecTube{code_win32_errno(chemin.erreur()), chemin.erreur(), {}});

    Descripteur reveil(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!reveil.valide()) {
        int err = errno;
        return echec(EchecTube{code_win32_errno(err), err, {}});
    }
    auto etat = std::make_unique<Tube::Etat>();
    etat->reveil = std::move(reveil);

    std::lock_guard verrou(registre_mutex());
    auto& r = registre();
    std::shared_ptr<Ecoute> ecoute;
    if (auto it = r.find(*chemin); it != r.end()) ecoute = it->second.lock();
    if (ecoute) {
        if (premiere_instance) return echec(EchecTube{CODE_ACCES_REFUSE, EEXIST, {}});
        if (ecoute->instances >= INSTANCES_MAX) return echec(EchecTube{CODE_TUBE_OCCUPE, EBUSY, {}});
    } else {
        auto pris = prendre_nom(*chemin, uid_autorise, integrite_min);
        if (!pris.ok()) return echec(pris.erreur());
        ecoute = std::move(*pris);
        r[*chemin] = ecoute;
    }
    ++ecoute->instances;
    etat->ecoute = std::move(ecoute);
    return Tube(std::move(etat));
}

Resultat<void, int> accepter_tube(Tube& instance) {
    Tube::Etat* e = etat_tube(instance);
    if (e == nullptr || !e->ecoute) return echec(EINVAL);
    if (e->fd.load() >= 0) return {};
    const Ecoute& ecoute = *e->ecoute;
    for (;;) {
        if (e->annule.load()) return echec(ECANCELED);
        pollfd p[2] = {{ecoute.fd.get(), POLLIN, 0}, {e->reveil.get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return echec(errno);
        }
        if (p[1].revents != 0) return echec(ECANCELED);
        if (p[0].revents == 0) continue;
        int c = ::accept4(ecoute.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            // Another instance may have taken the client first.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            return echec(errno);
        }
        ucred cred{};
        socklen_t taille = sizeof cred;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &taille) != 0 || cred.uid != ecoute.uid_autorise ||
            integrite_uid(cred.uid) < ecoute.integrite_min) {
            // Not our user: dropped before a single byte is read from it.
            fermer_sans_eintr(c);
            continue;
        }
        e->pair = PairTube{cred.pid, cred.uid, cred.gid};
        e->fd.store(c);
        if (e->annule.load()) ::shutdown(c, SHUT_RDWR);
        return {};
    }
}

Resultat<Tube, EchecTube> ouvrir_tube(std::string_view nom) {
    auto systeme = [](int err) { return echec(EchecTube{code_win32_errno(err), err, {}}); };
    auto chemin = chemin_tube(nom);
    if (!chemin.ok()) return systeme(chemin.erreur());
    if (auto d = verifier_dossier(dossier_de(*chemin), false); !d.ok()) return echec(d.erreur());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return systeme(errno);
    auto etat = std::make_unique<Tube::Etat>();
    etat->fd.store(fd);  // closed by the state on every failure below
    sockaddr_un a = adresse(*chemin);
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return systeme(errno);
    int drapeaux = ::fcntl(fd, F_GETFL);
    if (drapeaux < 0 || ::fcntl(fd, F_SETFL, drapeaux & ~O_NONBLOCK) != 0) return systeme(errno);
    ucred cred{};
    socklen_t taille = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &taille) != 0) return systeme(errno);
    etat->pair = PairTube{cred.pid, cred.uid, cred.gid};
    return Tube(std::move(etat));
}

Resultat<size_t, int> lire_tube(const Tube& t, void* tampon, size_t n) {
    const Tube::Etat* e = etat_tube(t);
    int fd = e != nullptr ? e->fd.load() : -1;
    if (fd < 0) return echec(ENOTCONN);
    if (e->annule.load()) return echec(ECANCELED);
    ssize_t r;
    do {
        r = ::recv(fd, tampon, n, 0);
    } while (r < 0 && errno == EINTR);
    // After a cancellation the kernel reports a plain end; the caller must
    // know it was cut off.
    if (e->annule.load() && r <= 0) return echec(ECANCELED);
    if (r < 0) return echec(errno);
    return static_cast<size_t>(r);
}

Resultat<void, int> ecrire_tube(const Tube& t, const void* octets, size_t n) {
    if (n == 0) return {};
    const Tube::Etat* e = etat_tube(t);
    int fd = e != nullptr ? e->fd.load() : -1;
    if (fd < 0) return echec(ENOTCONN);
    const char* p = static_cast<const char*>(octets);
    while (n > 0) {
        if (e->annule.load()) return echec(ECANCELED);
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return echec(e->annule.load() ? ECANCELED : errno);
        }
        if (r == 0) return echec(0);
        p += r;
        n -= static_cast<size_t>(r);
    }
    return {};
}

Resultat<void, int> ecrire_tube_morceaux(const Tube& t, std::span<const std::string_view> morceaux) {
    const Tube::Etat* e = etat_tube(t);
    int fd = e != nullptr ? e->fd.load() : -1;
    if (fd < 0) return echec(ENOTCONN);
    // At most IOV_MAX buffers per call; a partial write resumes inside the
    // buffer it stopped in.
    constexpr size_t kMax = 64;
    size_t i = 0;     // first buffer not wholly written
    size_t deja = 0;  // bytes of morceaux[i] already written
    while (i < morceaux.size()) {
        if (e->annule.load()) return echec(ECANCELED);
        iovec v[kMax];
        size_t n = 0;
        for (size_t j = i; j < morceaux.size() && n < kMax; ++j) {
            size_t debut = j == i ? deja : 0;
            if (morceaux[j].size() == debut) continue;
            v[n].iov_base = const_cast<char*>(morceaux[j].data() + debut);
            v[n].iov_len = morceaux[j].size() - debut;
            ++n;
        }
        if (n == 0) break;
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = n;
        ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return echec(e->annule.load() ? ECANCELED : errno);
        }
        if (r == 0) return echec(0);
        size_t reste = static_cast<size_t>(r);
        while (i < morceaux.size() && reste >= morceaux[i].size() - deja) {
            reste -= morceaux[i].size() - deja;
            deja = 0;
            ++i;
        }
        deja += reste;
    }
    return {};
}

void annuler_tube(const Tube& t) {
    const Tube::Etat* e = etat_tube(t);
    if (e == nullptr) return;
    auto* m = const_cast<Tube::Etat*>(e);
    m->annule.store(true);
    {
        std::lock_guard verrou(m->verrou_fd);
        int fd = m->fd.load();
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    if (m->reveil.valide()) ::eventfd_write(m->reveil.get(), 1);
}

namespace {

// The connection seen without waiting: over here, or the poll reports one
// of `signes` (with `demandes` asked for).
bool sonder_tube(const Tube& t, short demandes, short signes) {
    const Tube::Etat* e = etat_tube(t);
    if (e == nullptr || e->annule.load()) return true;
    std::lock_guard verrou(e->verrou_fd);
    const int fd = e->fd.load();
    if (fd < 0) return true;
    pollfd p{fd, demandes, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & signes) != 0;
}

}  // namespace

bool tube_coupe(const Tube& t) {
    // A stream socket reports a hang-up once both directions are shut: the
    // peer's close, or a cancellation here. A peer that only stopped
    // writing is still there.
    return sonder_tube(t, 0, POLLHUP | POLLERR | POLLNVAL);
}

void finir_envoi_tube(const Tube& t) {
    const Tube::Etat* e = etat_tube(t);
    if (e == nullptr) return;
    std::lock_guard verrou(e->verrou_fd);
    const int fd = e->fd.load();
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

bool tube_pair_muet(const Tube& t) { return sonder_tube(t, POLLRDHUP, POLLRDHUP | POLLHUP | POLLERR | POLLNVAL); }

void deconnecter_tube(Tube& t) {
    Tube::Etat* e = etat_tube(t);
    if (e == nullptr) return;
    std::lock_guard verrou(e->verrou_fd);
    int fd = e->fd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        fermer_sans_eintr(fd);
    }
    e->pair = PairTube{};
}

std::shared_ptr<const void> garder_ecoute(const Tube& instance) {
    const Tube::Etat* e = etat_tube(instance);
    if (e == nullptr || !e->ecoute) return nullptr;
    // The listener is destroyed with the registry's lock held, whoever lets
    // it go last.
    auto* garde = new std::shared_ptr<Ecoute>(e->ecoute);
    return std::shared_ptr<const void>(garde, [](const void* p) {
        std::lock_guard verrou(registre_mutex());
        delete static_cast<const std::shared_ptr<Ecoute>*>(p);
    });
}

Resultat<void, int> delai_lecture_tube(const Tube& t, unsigned ms) {
    const Tube::Etat* e = etat_tube(t);
    int fd = e != nullptr ? e->fd.load() : -1;
    if (fd < 0) return echec(ENOTCONN);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return echec(errno);
    return {};
}

Resultat<PairTube, int> pair_tube(const Tube& t) {
    const Tube::Etat* e = etat_tube(t);
    if (e == nullptr || e->fd.load() < 0) return echec(ENOTCONN);
    return e->pair;
}

void liberer_noms_tubes() {
    // Under the registry's lock: a name being taken right now is listed
    // before we walk the list, and none is taken after.
    std::lock_guard verrou(registre_mutex());
    noms_liberes.store(true);
    for (NomServi* n = noms_servis.load(std::memory_order_acquire); n != nullptr; n = n->suivant)
        (void)prendre_retrait(n);
}

void liberer_noms_tubes_sur_signal() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction actuelle {};
        if (::sigaction(s, nullptr, &actuelle) != 0 || actuelle.sa_handler == SIG_IGN) continue;
        struct sigaction fin {};
        fin.sa_handler = retirer_noms_puis_finir;
        sigemptyset(&fin.sa_mask);
        for (int autre : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&fin.sa_mask, autre);
        ::sigaction(s, &fin, nullptr);
    }
}

}  // namespace qv
