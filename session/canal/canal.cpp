/*
 * Maps the channel API onto local stream sockets. Each wrapper calls the matching tube function
 * and, on failure, turns its errno into "<Windows call> : <system text> (os error N)". The opening
 * calls also keep the tube's Windows-numbered code. A server instance admits a single uid, taken
 * from the SID, at medium integrity, or at high integrity when this process is elevated. A client
 * end refuses a server whose kernel-recorded uid is not its own effective uid, and an elevated
 * client also requires a high-integrity server. Both sides check identity through
 * comparer_identite, which tests the user first and the integrity second.
 */
#include "session/canal/canal.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace qv {

namespace {

// For example, ("CreateFileW", 2) gives "CreateFileW : erreur Win32 2".
std::string erreur_win32_code(std::string_view operation, uint32_t code) {
    std::string s(operation);
    s += " : erreur Win32 ";
    s += std::to_string(code);
    return s;
}

// The code's text, then why the socket folder was refused when it was.
std::string texte_echec_tube(std::string_view operation, const EchecTube& e) {
    std::string s = erreur_win32_code(operation, e.code);
    if (!e.motif.empty()) s += " : " + e.motif;
    return s;
}

// Lowercase hex with no padding, so 0x2000 gives "0x2000". The 16-byte buffer holds "0x", up to
// eight digits and the terminating NUL.
std::string hex_integrite(uint32_t niveau) {
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, "0x%x", niveau);
    return tampon;
}

// The user is checked before the integrity, so a process of another user is reported as "autre
// utilisateur" whatever its integrity. An empty Statut means both checks passed.
Statut comparer_identite(const IdentiteClient& vue, const IdentiteClient& attendu, uint32_t integrite_min) {
    if (vue.sid_binaire != attendu.sid_binaire) return echec("autre utilisateur");
    if (vue.integrite < integrite_min) return echec("non élevé (intégrité " + hex_integrite(vue.integrite) + ")");
    return {};
}

}  // namespace

// Reads errno when called, so it must run before any other call can overwrite it.
std::string erreur_win32(std::string_view operation) { return texte_erreur_systeme(operation, errno); }

Resultat<Canal, EchecCanal> creer_canal_serveur(std::string_view nom, std::string_view sid, bool premiere_instance) {
    std::optional<uid_t> uid = uid_depuis_sid(sid);
    if (!uid) {
        // The admitted user could not be expressed: nothing is created.
        return echec(
            EchecCanal{code_win32_errno(EINVAL), texte_erreur_systeme("ConvertStringSecurityDescriptor", EINVAL)});
    }
    // This minimum goes down to creer_tube, which drops any peer below it at accept, before a byte
    // is read.
    uint32_t minimum = calculer_elevation() ? INTEGRITE_HAUTE : INTEGRITE_MOYENNE;
    auto t = creer_tube(nom, *uid, minimum, premiere_instance);
    // The tube's code is passed through unchanged so callers can still act on 2, 5 or 231.
    if (!t.ok()) return echec(EchecCanal{t.erreur().code, texte_echec_tube("CreateNamedPipeW", t.erreur())});
    return std::move(*t);
}

Statut attendre_connexion(Canal& instance) {
    auto r = accepter_tube(instance);
    // For example, ECANCELED after annuler_canal becomes a "ConnectNamedPipe : ..." text.
    if (!r.ok()) return echec(texte_erreur_systeme("ConnectNamedPipe", r.erreur()));
    return {};
}

void deconnecter_canal(Canal& instance) { deconnecter_tube(instance); }

std::shared_ptr<const void> garder_nom_canal(const Canal& instance) { return garder_ecoute(instance); }

Statut delai_lecture_canal(const Canal& canal, unsigned ms) {
    auto r = delai_lecture_tube(canal, ms);
    if (!r.ok()) return echec(texte_erreur_systeme("SetCommTimeouts", r.erreur()));
    return {};
}

void annuler_canal(const Canal& canal) { annuler_tube(canal); }

bool canal_coupe(const Canal& canal) { return tube_coupe(canal); }

void finir_envoi_canal(const Canal& canal) { finir_envoi_tube(canal); }

bool canal_pair_muet(const Canal& canal) { return tube_pair_muet(canal); }

Resultat<Canal, EchecCanal> ouvrir_canal(std::string_view nom) {
    auto t = ouvrir_tube(nom);
    if (!t.ok()) return echec(EchecCanal{t.erreur().code, texte_echec_tube("CreateFileW", t.erreur())});
    // Whoever answers must be ourselves: only another user's process could
    // have put a server where we look, and we never talk to it.
    auto pair = pair_tube(*t);
    // A server whose credentials cannot be read is refused with the same code and text as one of
    // another user.
    if (!pair.ok() || pair->uid != ::geteuid())
        return echec(EchecCanal{CODE_ACCES_REFUSE, "serveur du canal : autre utilisateur"});
    return std::move(*t);
}

Resultat<Canal, EchecCanal> ouvrir_canal_client(std::string_view nom) {
    auto c = ouvrir_canal(nom);
    // Hands back the result unchanged when opening failed or when this process is not elevated;
    // only elevated clients run the extra check.
    if (!c.ok() || !calculer_elevation()) return c;
    auto moi = sid_utilisateur();
    if (!moi.ok()) return echec(EchecCanal{CODE_ACCES_REFUSE, moi.erreur()});
    // The server is checked against this process's own identity, so it must be the same user and
    // at high integrity.
    auto v = verifier_serveur_canal(*c, *moi, INTEGRITE_HAUTE);
    if (!v.ok()) return echec(EchecCanal{CODE_ACCES_REFUSE, v.erreur()});
    return c;
}

Resultat<uint32_t> lire_canal(const Canal& canal, void* tampon, uint32_t n) {
    auto r = lire_tube(canal, tampon, n);
    if (!r.ok()) return echec(texte_erreur_systeme("ReadFile", r.erreur()));
    // The tube returns at most n bytes, and n is a uint32_t, so the cast loses nothing.
    return static_cast<uint32_t>(*r);
}

Statut ecrire_canal(const Canal& canal, std::string_view octets) {
    // Returns before any system call, so an empty write succeeds even on a cancelled or closed
    // channel.
    if (octets.empty()) return {};
    auto r = ecrire_tube(canal, octets.data(), octets.size());
    if (!r.ok()) {
        // An error value of 0 has no system text, so it gets a fixed text of its own.
        if (r.erreur() == 0) return echec("écriture nulle sur le canal");
        return echec(texte_erreur_systeme("WriteFile", r.erreur()));
    }
    return {};
}

Statut ecrire_canal_morceaux(const Canal& canal, std::span<const std::string_view> morceaux) {
    auto r = ecrire_tube_morceaux(canal, morceaux);
    if (!r.ok()) {
        if (r.erreur() == 0) return echec("écriture nulle sur le canal");
        return echec(texte_erreur_systeme("WriteFile", r.erreur()));
    }
    return {};
}

Statut ecrire_canal(const Canal& canal, std::span<const uint8_t> octets) {
    // Views the same bytes as chars and takes the string_view path, including its empty-buffer
    // shortcut.
    return ecrire_canal(canal, std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
}

Resultat<IdentiteClient> identifier_client(const Canal& instance) {
    auto pair = pair_tube(instance);
    if (!pair.ok()) return echec(texte_erreur_systeme("ImpersonateNamedPipeClient", pair.erreur()));
    // The identity is built from the peer's uid alone; its pid plays no part.
    return identite_uid(pair->uid);
}

Resultat<uint32_t> pid_client_canal(const Canal& instance) {
    auto pair = pair_tube(instance);
    if (!pair.ok()) return echec(texte_erreur_systeme("GetNamedPipeClientProcessId", pair.erreur()));
    return static_cast<uint32_t>(pair->pid);
}

Resultat<IdentiteClient> sid_utilisateur() { return identite_processus_courant(); }

Statut verifier_processus(uint32_t pid, const IdentiteClient& attendu, uint32_t integrite_min) {
    // Any failure to read the process's identity is passed up as its own text.
    auto vue = identite_processus(pid);
    if (!vue.ok()) return echec(vue.erreur());
    return comparer_identite(*vue, attendu, integrite_min);
}

Statut verifier_serveur_canal(const Canal& canal, const IdentiteClient& attendu, uint32_t integrite_min) {
    // The kernel's record of the server, not a pid looked up later: a pid
    // may be reused, the record cannot.
    auto pair = pair_tube(canal);
    if (!pair.ok()) return echec(texte_erreur_systeme("GetNamedPipeServerProcessId", pair.erreur()));
    // Only the server's uid is known, so its identity comes from identite_uid, and failures get a
    // prefix, e.g. "serveur du canal : autre utilisateur".
    auto v = comparer_identite(identite_uid(pair->uid), attendu, integrite_min);
    if (!v.ok()) return echec("serveur du canal : " + v.erreur());
    return {};
}

}  // namespace qv
