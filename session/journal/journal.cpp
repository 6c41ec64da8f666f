#include "session/journal/journal.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>

namespace qv {

namespace {
constexpr std::string_view DEBUT = "{\"horodatage_unix_ms\":";
constexpr std::string_view MILIEU = ",\"evenement\":\"";

// Writes all of `n` bytes at the end of the file; the first write carries
// the whole line so readers never see two records interleaved.
bool ecrire_tout(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

EnregistrementJournal construire(uint64_t horodatage_ms, std::string_view evenement, std::string_view membres,
                                 bool fin_de_ligne) {
    char nombre[24];
    auto [fin, ec] = std::to_chars(nombre, nombre + sizeof nombre, horodatage_ms);
    (void)ec;
    std::string_view t(nombre, static_cast<size_t>(fin - nombre));
    EnregistrementJournal e;
    // One allocation per record, the line feed included.
    e.reserve(DEBUT.size() + t.size() + MILIEU.size() + evenement.size() + 1 + membres.size() + 2);
    e += DEBUT;
    e += t;
    e += MILIEU;
    e += evenement;
    e += '"';
    e += membres;
    e += '}';
    if (fin_de_ligne) e += '\n';
    return e;
}

}  // namespace

struct JournalHote::Interne {
    std::mutex verrou;
    int fd = -1;
    ~Interne() {
        if (fd >= 0) ::close(fd);
    }
};

JournalHote::JournalHote() = default;
JournalHote::~JournalHote() = default;
JournalHote::JournalHote(JournalHote&&) noexcept = default;
JournalHote& JournalHote::operator=(JournalHote&&) noexcept = default;

bool JournalHote::ouvert() const { return interne_ != nullptr; }

uint64_t horodatage_unix_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

EnregistrementJournal construire_enregistrement(uint64_t horodatage_ms, std::string_view evenement,
                                                std::string_view membres) {
    return construire(horodatage_ms, evenement, membres, false);
}

JournalHote ouvrir_journal(const std::string& chemin) {
    JournalHote j;
    if (chemin.empty()) return j;
    int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return j;
    j.interne_ = std::make_unique<JournalHote::Interne>();
    j.interne_->fd = fd;
    return j;
}

EnregistrementJournal ecrire_journal(JournalHote& journal, std::string_view evenement, std::string_view membres) {
    EnregistrementJournal e = construire(horodatage_unix_ms(), evenement, membres, true);
    if (journal.interne_) {
        std::lock_guard verrou(journal.interne_->verrou);
        (void)ecrire_tout(journal.interne_->fd, e.data(), e.size());
    }
    e.pop_back();
    return e;
}

}  // namespace qv
