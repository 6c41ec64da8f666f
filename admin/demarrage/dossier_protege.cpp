#include "admin/demarrage/dossier_protege.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "admin/demarrage/copie_verifiee.h"
#include "plateforme/dossiers.h"
#include "plateforme/identite.h"
#include "plateforme/lancement.h"
#include "session/canal/canal.h"

namespace qv {

namespace {

bool sid_acceptable(std::string_view sid) {
    if (sid.size() <= 5) return false;
    if (!sid.starts_with("S-1-5-") && !sid.starts_with("S-1-22-1-")) return false;
    for (char c : sid) {
        bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return false;
    }
    return true;
}

// The access ACL as the kernel stores it in "system.posix_acl_access":
// a 4-byte version (2), then entries of tag (u16), permissions (u16) and
// id (u32), little-endian.
constexpr uint16_t ACL_UTILISATEUR_NOMME = 0x02;
constexpr uint16_t ACL_GROUPE_NOMME = 0x08;
constexpr uint16_t ACL_ECRITURE = 0x02;

// True when an entry of the folder's access ACL lets a named user or
// group write; a folder without an ACL has none.
Resultat<bool, int> acl_donne_ecriture(const std::filesystem::path& dossier) {
    std::vector<uint8_t> acl(4096);
    ssize_t n = ::lgetxattr(dossier.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    if (n < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return false;
        return echec(errno);
    }
    if (n < 4) return true;  // unreadable: never taken as harmless
    for (size_t p = 4; p + 8 <= static_cast<size_t>(n); p += 8) {
        uint16_t etiquette = static_cast<uint16_t>(acl[p] | (acl[p + 1] << 8));
        uint16_t droits = static_cast<uint16_t>(acl[p + 2] | (acl[p + 3] << 8));
        if ((etiquette == ACL_UTILISATEUR_NOMME || etiquette == ACL_GROUPE_NOMME) && (droits & ACL_ECRITURE)) {
            return true;
        }
    }
    return false;
}

Statut refus_protection(const std::filesystem::path& dossier) {
    return echec(dossier.string() +
                 " existe sans protection administrateur : supprimez-le (session administrateur), puis réessayez");
}

// What root runs from the folder is only as safe as every folder on the
// way to it: each one must be a real directory of root's that nobody else
// may write into. A link is never followed, since its target is anybody's.
Statut verifier_protection(const std::filesystem::path& dossier, const struct stat& st) {
    bool protege = S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
    if (protege) {
        auto acl = acl_donne_ecriture(dossier);
        if (!acl.ok()) return echec(dossier.string() + " : " + message_erreur_os("getxattr", acl.erreur()));
        protege = !*acl;
    }
    if (!protege) return refus_protection(dossier);
    return {};
}

// A subfolder is made when missing, then checked as the folder itself.
Statut assurer_sous_dossier(const std::filesystem::path& dossier) {
    struct stat st {};
    if (::lstat(dossier.c_str(), &st) != 0) {
        if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) {
            return echec(dossier.string() + " : " + message_erreur_os("CreateDirectoryW", errno));
        }
        if (::lstat(dossier.c_str(), &st) != 0)
            return echec(dossier.string() + " : " + message_erreur_os("lstat", errno));
    }
    return verifier_protection(dossier, st);
}

// A copy interrupted before its rename leaves "<copy>.tmp.<pid>" behind.
// Only one start prepares the folder at a time (the others hand their
// profile over), but one of another build may still be writing its own:
// a leftover is removed once no quor-admin runs under its pid.
void retirer_copies_abandonnees(const std::filesystem::path& service) {
    std::error_code e;
    const auto soi = std::filesystem::read_symlink("/proc/self/exe", e);
    for (const auto& entree : std::filesystem::directory_iterator(service, e)) {
        const std::string nom = entree.path().filename().string();
        const size_t p = nom.rfind(".tmp.");
        if (!nom.starts_with("quor-session-poc-") || p == std::string::npos) continue;
        const std::string pid = nom.substr(p + 5);
        if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e2;
        const auto exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", e2);
        if (!e2 && std::stoll(pid) != ::getpid() && exe.filename() == soi.filename()) continue;
        ::unlink(entree.path().c_str());
    }
}

}  // namespace

Resultat<std::filesystem::path> chemin_dossier_protege(std::string_view sid) {
    auto programmes = dossier_connu(DossierConnu::DonneesProgrammes);
    if (!programmes.ok()) return echec(programmes.erreur());
    if (!sid_acceptable(sid)) return echec("SID inattendu");
    return *programmes / ("QuorvaneAdmin-" + std::string(sid));
}

Statut assurer_dossier_protege(const std::filesystem::path& dossier) {
    if (!calculer_elevation()) return echec("dossier protégé : processus non élevé");
    struct stat st {};
    if (::lstat(dossier.c_str(), &st) != 0) {
        if (::mkdir(dossier.c_str(), 0700) != 0) return echec(message_erreur_os("CreateDirectoryW", errno));
        // The umask may have taken bits away, never added any; this only
        // makes the mode exact.
        if (::chmod(dossier.c_str(), 0700) != 0) return echec(message_erreur_os("CreateDirectoryW", errno));
        if (::lstat(dossier.c_str(), &st) != 0)
            return echec(dossier.string() + " : " + message_erreur_os("lstat", errno));
    }
    return verifier_protection(dossier, st);
}

Resultat<ConfigDemarrage> preparer_dossier_protege(const std::filesystem::path& dossier_systeme,
                                                   const std::filesystem::path& programme,
                                                   std::string_view empreinte_attendue) {
    auto identite = sid_utilisateur();
    if (!identite.ok()) return echec(identite.erreur());
    auto dossier = chemin_dossier_protege(identite->sid);
    if (!dossier.ok()) return echec(dossier.erreur());
    if (auto s = assurer_dossier_protege(*dossier); !s.ok()) return echec(s.erreur());
    for (const char* sous : {"donnees", "service"}) {
        if (auto s = assurer_sous_dossier(*dossier / sous); !s.ok()) return echec(s.erreur());
    }
    retirer_copies_abandonnees(*dossier / "service");
    std::filesystem::path source = programme.parent_path() / "quor-session-poc";
    std::filesystem::path destination =
        *dossier / "service" / ("quor-session-poc-" + std::string(empreinte_attendue.substr(0, 16)));
    if (auto s = installer_copie_verifiee(source, empreinte_attendue, destination); !s.ok()) {
        return echec(s.erreur());
    }
    ConfigDemarrage config;
    config.executable_service = destination;
    config.dossier_donnees = *dossier / "donnees";
    config.dossier_systeme = dossier_systeme;
    config.fichier_reglages = *dossier / "reglages-fenetre.txt";
    config.fichier_disposition = *dossier / "disposition-fenetre.txt";
    return config;
}

}  // namespace qv
