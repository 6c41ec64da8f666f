#include "session/journal/journal.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>

#include "plateforme/descripteur.h"

namespace qv {

namespace {
constexpr std::string_view DEBUT = "{\"horodatage_unix_ms\":";
constexpr std::string_view MILIEU = ",\"evenement\":\"";

// Writes all of `n` bytes at the end of the file; the first write carries
// the whole line so readers never see two records interleaved. Gives how
// many bytes got out.
size_t ecrire_tout(int fd, const char* p, size_t n) {
    size_t faits = 0;
    while (faits < n) {
        ssize_t r = ::write(fd, p + faits, n - faits);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) break;
        faits += static_cast<size_t>(r);
    }
    return faits;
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
    Descripteur fd;
    // A write that failed half way left a record without its line feed; the
    // next record starts with one, or it would be glued to the broken one
    // and lost with it.
    bool ligne_coupee = false;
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
    j.interne_->fd = Descripteur(fd);
    return j;
}

EnregistrementJournal ecrire_journal(JournalHote& journal, std::string_view evenement, std::string_view membres) {
    EnregistrementJournal e = construire(horodatage_unix_ms(), evenement, membres, true);
    if (journal.interne_) {
        JournalHote::Interne& j = *journal.interne_;
        std::lock_guard verrou(j.verrou);
        const size_t saut = j.ligne_coupee ? 1 : 0;
        std::string avec_saut;
        std::string_view ligne = e;
        if (saut) {
            avec_saut.reserve(e.size() + 1);
            avec_saut += '\n';
            avec_saut += e;
            ligne = avec_saut;
        }
        const size_t faits = ecrire_tout(j.fd.get(), ligne.data(), ligne.size());
        // Nothing written leaves the file as it was; otherwise the file now
        // ends inside this record exactly when it was cut after its start.
        if (faits > 0) j.ligne_coupee = faits < ligne.size() && faits > saut;
    }
    e.pop_back();
    return e;
}

}  // namespace qv
