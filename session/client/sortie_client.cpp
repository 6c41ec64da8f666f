#include "session/client/sortie_client.h"

#include "session/canal/json_texte.h"
#include "session/canal/texte_utf8.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace qv {

namespace {

std::atomic<int> fd_sortie{STDOUT_FILENO};
// A write of more than PIPE_BUF bytes may be split by the kernel; the lock
// keeps a long line whole when several threads report at once.
std::mutex verrou_sortie;

}  // namespace

void definir_sortie_client(int fd) { fd_sortie.store(fd); }

void emettre_evenement(std::string_view evenement, std::string_view membres) {
    std::string ligne;
    ligne.reserve(evenement.size() + membres.size() + 20);
    ligne += "{\"evenement\":\"";
    ligne += evenement;
    ligne += '"';
    ligne += membres;
    ligne += "}\n";
    std::lock_guard<std::mutex> garde(verrou_sortie);
    const int fd = fd_sortie.load();
    std::size_t fait = 0;
    while (fait < ligne.size()) {
        ssize_t n = ::write(fd, ligne.data() + fait, ligne.size() - fait);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody reads our reports any more: the run goes on regardless
        fait += static_cast<std::size_t>(n);
    }
}

std::string citer_lignes(const std::vector<std::string>& lignes) {
    std::string s;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        if (i) s += ',';
        s += '"';
        echapper_json_dans(s, lignes[i]);
        s += '"';
    }
    return s;
}

std::string fin_texte(std::string_view texte, std::size_t limite) {
    std::size_t debut = texte.size() > limite ? texte.size() - limite : 0;
    while (debut < texte.size() && (static_cast<unsigned char>(texte[debut]) & 0xC0) == 0x80) ++debut;
    return std::string(texte.substr(debut));
}

}  // namespace qv
