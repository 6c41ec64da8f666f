/*
 * Resolves the control channel's name from the current user's sid and the optional instance, opens
 * a client connection, writes one trimmed request line, then reads until a line feed arrives. With
 * a limit, a Minuterie thread runs beside the exchange and cancels the connection when the time
 * runs out, so a blocked read or write returns. The limit's text replaces the failure only when
 * the timer fired and the exchange failed.
 */
#include "session/client_gestionnaire/requete_gestionnaire.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

constexpr std::string_view blancs = " \t\n\r\v\f";

// An empty or all-blank input gives an empty view.
std::string_view sans_blancs_finaux(std::string_view s) {
    auto fin = s.find_last_not_of(blancs);
    return fin == std::string_view::npos ? std::string_view{} : s.substr(0, fin + 1);
}

// Cuts the connection when the limit runs out before the exchange ends; the
// blocked read or write then fails and the caller reports the limit.
class Minuterie {
public:
    Minuterie(const Canal& canal, std::chrono::milliseconds delai) : canal_(canal) {
        // With its predicate, wait_for returns false only when the delay elapsed while fini_ was
        // still false, so a stop that came first never cancels the connection.
        fil_ = std::thread([this, delai] {
            std::unique_lock<std::mutex> g(verrou_);
            if (!cv_.wait_for(g, delai, [this] { return fini_; })) {
                expire_ = true;
                annuler_canal(canal_);
            }
        });
    }
    ~Minuterie() { arreter(); }

    // True when the limit ran out (the connection was cut).
    bool arreter() {
        if (fil_.joinable()) {
            {
                std::lock_guard<std::mutex> g(verrou_);
                fini_ = true;
            }
            cv_.notify_one();
            fil_.join();
        }
        return expire_;
    }

private:
    // The Canal must outlive the Minuterie; in requete_gestionnaire the canal is declared first
    // and so is destroyed after the timer.
    const Canal& canal_;
    std::mutex verrou_;
    std::condition_variable cv_;
    bool fini_ = false;
    bool expire_ = false;
    std::thread fil_;
};

Resultat<std::string> echanger(const Canal& canal, std::string_view requete) {
    std::string ligne(sans_blancs_finaux(requete));
    ligne += '\n';
    if (auto e = ecrire_canal(canal, ligne); !e.ok()) return echec(e.erreur());

    std::string recu;
    char tampon[4096];
    // Bytes after the line feed in the same read stay in the returned text.
    while (recu.find('\n') == std::string::npos) {
        auto n = lire_canal(canal, tampon, sizeof tampon);
        if (!n.ok()) return echec(n.erreur());
        if (*n == 0) return echec("réponse interrompue");
        recu.append(tampon, *n);
        // Checked after each append: 1048575 bytes plus the line feed make exactly the maximum and
        // pass, but a read that goes one byte past it fails even when it holds the line feed.
        if (recu.size() > REPONSE_GESTIONNAIRE_MAX) return echec("réponse trop longue");
    }
    return std::string(sans_blancs_finaux(texte_utf8_valide(recu)));
}

}  // namespace

Resultat<std::string> requete_gestionnaire(std::string_view requete, std::optional<std::string_view> instance,
                                           const std::optional<LimiteReponse>& limite) {
    auto moi = sid_utilisateur();
    if (!moi.ok()) return echec(moi.erreur());
    auto nom = nom_canal_controle(moi->sid, instance);
    if (!nom.ok()) return echec(nom.erreur());

    auto canal = ouvrir_canal_client(*nom);
    if (!canal.ok())
        return echec("gestionnaire indisponible (" + std::to_string(canal.erreur().code) +
                     ") : " + canal.erreur().texte);

    // Without a limit no thread starts, and the exchange may block as long as the manager does.
    if (!limite) return echanger(*canal, requete);
    Minuterie minuterie(*canal, limite->delai);
    auto r = echanger(*canal, requete);
    // A reply that arrived whole just as the limit ran out is still a reply.
    if (minuterie.arreter() && !r.ok()) return echec(limite->texte);
    return r;
}

std::optional<std::string> lire_controle_essai() {
    const char* v = std::getenv("QV_CONTROLE_ESSAI");
    if (v == nullptr || *v == '\0') return std::nullopt;
    std::string valeur(v);
    // An invalid value is dropped whole rather than repaired with replacement characters.
    if (texte_utf8_valide(valeur) != valeur) return std::nullopt;
    return valeur;
}

}  // namespace qv
