/*
 * Converts between uids and the SID forms the session channel compares, as text and as bytes. It
 * gives identities, meaning a SID plus an integrity level, for the calling process or for another
 * process. In both cases the identity comes from the effective uid only, read from /proc for
 * another process.
 */
#include "plateforme/identite.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "plateforme/tube.h"

namespace qv {

namespace {
constexpr std::string_view PREFIXE_SID = "S-1-22-1-";
}

std::string sid_texte(uid_t uid) {
    std::string s(PREFIXE_SID);
    s += std::to_string(static_cast<unsigned long>(uid));
    return s;
}

// The result is 16 bytes. Byte 0 is revision 1 and byte 1 is the count of 2 sub-authorities. Six
// big-endian authority bytes give 22, followed by 1 and the uid, four little-endian bytes each.
// For uid 1000 the last four bytes are E8 03 00 00.
std::vector<uint8_t> sid_binaire(uid_t uid) {
    std::vector<uint8_t> b{1, 2, 0, 0, 0, 0, 0, 22};
    auto ajouter = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    ajouter(1);
    ajouter(static_cast<uint32_t>(uid));
    return b;
}

// Only the canonical decimal form passes. "S-1-22-1-1000" gives 1000. "S-1-22-1-01000",
// "S-1-22-1-" and "S-1-22-1-12a" give nothing. The 10-digit cap keeps from_chars within uint64_t,
// and the range check then rejects anything above 0xFFFFFFFE.
std::optional<uid_t> uid_depuis_sid(std::string_view sid) {
    if (!sid.starts_with(PREFIXE_SID)) return std::nullopt;
    std::string_view chiffres = sid.substr(PREFIXE_SID.size());
    if (chiffres.empty() || chiffres.size() > 10) return std::nullopt;
    // A leading zero would give two texts for one user.
    if (chiffres.size() > 1 && chiffres[0] == '0') return std::nullopt;
    uint64_t v = 0;
    auto [fin, ec] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
    if (ec != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
    if (v > 0xFFFFFFFEull) return std::nullopt;  // (uid_t)-1 is "no user"
    return static_cast<uid_t>(v);
}

uint32_t integrite_uid(uid_t euid) { return euid == 0 ? INTEGRITE_HAUTE : INTEGRITE_MOYENNE; }

IdentiteClient identite_uid(uid_t euid) {
    return IdentiteClient{sid_texte(euid), sid_binaire(euid), integrite_uid(euid)};
}

IdentiteClient identite_processus_courant() { return identite_uid(geteuid()); }

Resultat<IdentiteClient> identite_processus(uint32_t pid) {
    std::string chemin = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(chemin.c_str(), "re");
    if (f == nullptr) return echec(texte_erreur_systeme("OpenProcess", errno));
    char ligne[512];
    std::optional<uid_t> euid;
    while (std::fgets(ligne, sizeof ligne, f) != nullptr) {
        unsigned long reel = 0, effectif = 0;
        // The Uid line holds real, effective, saved and filesystem uids; the second one is the
        // effective uid.
        if (std::sscanf(ligne, "Uid:\t%lu\t%lu", &reel, &effectif) == 2) {
            euid = static_cast<uid_t>(effectif);
            break;
        }
    }
    std::fclose(f);
    // The file opened, but no Uid line was read, which is reported as EIO.
    if (!euid) return echec(texte_erreur_systeme("OpenProcessToken", EIO));
    return identite_uid(*euid);
}

bool calculer_elevation() {
    // A function-local static: the first caller computes, the others wait.
    static const bool eleve = geteuid() == 0;
    return eleve;
}

}  // namespace qv
