/*
 * Opens the host's socket with retries and runs the hello and the attach as
 * request-and-single-reply exchanges through one helper, then words their failures. Reconnecting
 * loops over opening the socket and then a bounded exchange, whose watch thread cancels the
 * channel at the deadline. It retries only while the connection was cut before any answer and time
 * remains.
 */
#include "session/client_hote/connexion_client.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "session/canal/description_trame.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

// Writes the request, reads one frame and returns the reply's payload as valid UTF-8 only when its
// tag is `reponse`. An ERROR is a refusal only when `refus_possible`; anything else, including the
// end of the stream, is unexpected.
Resultat<std::string, EchecPoignee> demander(const Canal& canal, EtiquetteTrame requete, std::string_view charge,
                                             EtiquetteTrame reponse, bool refus_possible) {
    if (auto e = ecrire_trame(canal, requete, charge); !e.ok())
        return echec(EchecPoignee{EchecPoignee::ecriture, e.erreur(), std::nullopt});
    auto lu = lire_trame(canal);
    if (!lu.ok()) return echec(EchecPoignee{EchecPoignee::lecture, lu.erreur(), std::nullopt});
    if (lu->has_value() && (*lu)->etiquette == reponse) return texte_utf8_valide((*lu)->charge);
    if (refus_possible && lu->has_value() && (*lu)->etiquette == EtiquetteTrame::ERROR)
        return echec(EchecPoignee{EchecPoignee::refus, texte_utf8_valide((*lu)->charge), std::nullopt});
    // The frame that was read, or none when the stream ended, is kept for describing the failure.
    return echec(EchecPoignee{EchecPoignee::inattendue, {}, std::move(*lu)});
}

}  // namespace

Resultat<Canal, EchecCanal> ouvrir_canal_hote(const std::string& nom, std::chrono::steady_clock::duration attente,
                                              std::chrono::milliseconds pas) {
    const auto debut = std::chrono::steady_clock::now();
    for (;;) {
        auto ouvert = ouvrir_canal_client(nom);
        if (ouvert.ok()) return std::move(*ouvert);
        const uint32_t code = ouvert.erreur().code;
        // The deadline is checked only after a failed try, so a zero or negative `attente` still
        // makes one attempt; any other error code ends the loop at once.
        if ((code != CODE_FICHIER_INTROUVABLE && code != CODE_TUBE_OCCUPE) ||
            std::chrono::steady_clock::now() - debut >= attente)
            return echec(ouvert.erreur());
        std::this_thread::sleep_for(pas);
    }
}

std::string decrire_echec_poignee(const EchecPoignee& e) {
    switch (e.genre) {
        case EchecPoignee::lecture: return decrire_echec_lecture(e.texte);
        case EchecPoignee::inattendue:
            if (!e.trame) return decrire_fin_flux();
            return decrire_trame_recue(static_cast<std::uint8_t>(e.trame->etiquette), e.trame->charge);
        case EchecPoignee::ecriture:
        case EchecPoignee::refus: break;
    }
    return e.texte;
}

std::string texte_echec_poignee(const EchecPoignee& e, std::string_view inattendue,
                                std::string (*decrire)(const EchecPoignee&)) {
    switch (e.genre) {
        case EchecPoignee::ecriture:
        case EchecPoignee::lecture: return e.texte;
        case EchecPoignee::refus: return "refus : " + e.texte;
        case EchecPoignee::inattendue: break;
    }
    return std::string(inattendue) + decrire(e);
}

Resultat<std::string, EchecPoignee> saluer_hote(const Canal& canal, const IdentiteClientHote& client) {
    return demander(canal, EtiquetteTrame::HELLO, texte_bonjour(client), EtiquetteTrame::HELLO_REPLY, true);
}

Resultat<std::string, EchecPoignee> attacher_hote(const Canal& canal, std::string_view session, std::uint64_t last_seq,
                                                  bool ecrivain) {
    return demander(canal, EtiquetteTrame::ATTACH, texte_attache(session, last_seq, ecrivain),
                    EtiquetteTrame::ATTACH_REPLY, false);
}

namespace {

// One exchange of a reprise on an open connection, bounded by `limite`: a
// blocked read ends only when the channel is cancelled, which a watch
// thread does at the limit. `coupee` tells a connection that ended or broke
// before the host answered from one it answered wrongly.
struct EchecEchange {
    bool coupee = false;
    std::string texte;
};

// Write or read failures and an end of stream count as a cut connection; a refusal or a wrong
// frame is an answer, which retrying would not change.
bool coupee(const EchecPoignee& e) {
    return e.genre == EchecPoignee::ecriture || e.genre == EchecPoignee::lecture ||
           (e.genre == EchecPoignee::inattendue && !e.trame);
}

Resultat<void, EchecEchange> echanger(Reprise& r, const IdentiteClientHote& client, std::string_view session,
                                      std::uint64_t last_seq, bool ecrivain, const std::optional<std::string>& bail,
                                      std::chrono::steady_clock::time_point limite) {
    std::mutex verrou;
    std::condition_variable fin;
    bool fait = false;
    std::thread guet([&] {
        std::unique_lock<std::mutex> l(verrou);
        // The wait with a predicate returns false only at `limite` with the exchange still
        // running; cancelling the channel then makes the blocked read fail.
        if (!fin.wait_until(l, limite, [&] { return fait; })) annuler_canal(r.canal);
    });
    auto poignee = [&]() -> Resultat<void, EchecEchange> {
        auto bonjour = saluer_hote(r.canal, client);
        if (!bonjour.ok())
            return echec(
                EchecEchange{coupee(bonjour.erreur()), "bonjour : " + decrire_echec_poignee(bonjour.erreur())});
        r.generation_hote = generation_de_bonjour(*bonjour);
        // With a lease to resume, the attach asks for observer mode, and the lease is asked back
        // by the resume CONTROL frame below.
        auto attache = attacher_hote(r.canal, session, last_seq, ecrivain && !bail);
        if (!attache.ok())
            return echec(
                EchecEchange{coupee(attache.erreur()), "rattachement : " + decrire_echec_poignee(attache.erreur())});
        r.attache = std::move(*attache);
        if (!bail) return {};
        // A failed write of the resume counts as a cut connection, so it is retried within the
        // delay.
        if (auto e = ecrire_trame(r.canal, EtiquetteTrame::CONTROL, texte_reprise(*bail)); !e.ok())
            return echec(EchecEchange{true, e.erreur()});
        return {};
    }();
    {
        // Setting `fait` under the lock keeps the watcher from missing it. The join must come
        // before returning, because the thread uses this frame's locals by reference.
        std::lock_guard<std::mutex> l(verrou);
        fait = true;
    }
    fin.notify_one();
    guet.join();
    return poignee;
}

}  // namespace

Resultat<Reprise, EchecReprise> reprendre_hote(const std::string& nom, const IdentiteClientHote& client,
                                               std::string_view session, std::uint64_t last_seq, bool ecrivain,
                                               const std::optional<std::string>& bail,
                                               std::chrono::steady_clock::duration delai) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    for (;;) {
        // Each reopen gets only the time left until the shared deadline, which may already be
        // past.
        auto ouvert = ouvrir_canal_hote(nom, limite - std::chrono::steady_clock::now());
        if (!ouvert.ok()) {
            // A socket file still missing when opening gives up means no host, so `hote_absent` is
            // set; other open failures do not set it.
            if (ouvert.erreur().code == CODE_FICHIER_INTROUVABLE)
                return echec(EchecReprise{true, std::string(TEXTE_HOTE_ABSENT)});
            return echec(EchecReprise{false, ouvert.erreur().texte});
        }
        Reprise r{std::move(*ouvert), 0, {}};
        auto echange = echanger(r, client, session, last_seq, ecrivain, bail, limite);
        if (echange.ok()) return r;
        // A host that is dying may still take a connection it never serves:
        // the next attempt finds it gone, or the one that replaced it.
        if (!echange.erreur().coupee || std::chrono::steady_clock::now() >= limite)
            return echec(EchecReprise{false, echange.erreur().texte});
        // Reached only for a cut connection with time left; the next pass of the loop reopens the
        // socket.
        std::this_thread::sleep_for(PAS_OUVERTURE_HOTE);
    }
}

}  // namespace qv
