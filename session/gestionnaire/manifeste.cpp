/*
 * Turns session records into manifest text and reads that text back. texte_manifeste puts each
 * entry on its own line between a header line and a closing line, so lire_manifeste can parse line
 * by line. The header and closing lines lack the required members and are skipped.
 * ecrire_manifeste writes a temporary file, syncs it, renames it over the manifest and then syncs
 * the folder. numero_libelle parses labels of the form "base n".
 */
#include "session/gestionnaire/manifeste.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "emulateur/utf8.h"
#include "plateforme/tube.h"
#include "session/canal/json_texte.h"
#include "session/canal/lignes.h"
#include "session/canal/membres_json.h"
#include "session/canal/noms_canal.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

// Loops because write may take only part of the text; EINTR is retried.
Statut ecrire_tout(int fd, std::string_view texte) {
    while (!texte.empty()) {
        auto n = ::write(fd, texte.data(), texte.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return echec(texte_erreur_systeme("WriteFile", errno));
        }
        texte.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::string entree_manifeste(std::string_view sid, const FicheSession& f) {
    // The pipe member is empty when no socket name can be built for the session.
    auto canal = nom_canal_hote(sid, f.session);
    return MembresJson()
        .texte("session", f.session)
        .texte("pipe", canal.ok() ? std::string_view(*canal) : std::string_view())
        .nombre("pid", f.pid)
        .nombre("start_time", f.start_time)
        .nombre("generation", f.generation)
        .texte("profil", f.profil)
        .texte("libelle", f.libelle)
        .texte("nom", f.nom)
        .booleen("favori", f.favori)
        .texte("jeton", f.jeton)
        .objet();
}

std::string texte_manifeste(std::string_view sid, const std::vector<FicheSession>& fiches) {
    // Entries are joined with ",\n" so each sits alone on a line. Two records give four lines, and
    // an empty list gives the header, a blank line and "]}".
    std::string s = "{\"format\":1,\"hotes\":[\n";
    for (std::size_t i = 0; i < fiches.size(); ++i) {
        if (i > 0) s += ",\n";
        s += entree_manifeste(sid, fiches[i]);
    }
    s += "\n]}\n";
    return s;
}

Statut ecrire_manifeste(const std::string& dossier, std::string_view sid, const std::vector<FicheSession>& fiches) {
    const std::string texte = texte_manifeste(sid, fiches);
    const std::string temporaire = dossier + "/" + std::string(FICHIER_MANIFESTE_TEMPORAIRE);
    const std::string final_ = dossier + "/" + std::string(FICHIER_MANIFESTE);
    // Mode 0600, and O_TRUNC discards a temporary file left by an earlier failed write.
    int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return echec(texte_erreur_systeme("CreateFileW", errno));
    auto ecrit = ecrire_tout(fd, texte);
    // fsync only after a complete write; the descriptor is closed either way.
    if (ecrit.ok() && ::fsync(fd) != 0) ecrit = echec(texte_erreur_systeme("FlushFileBuffers", errno));
    ::close(fd);
    // A failure before the rename leaves manifest.json as it was.
    if (!ecrit.ok()) return ecrit;
    if (::rename(temporaire.c_str(), final_.c_str()) != 0)
        return echec("MoveFileExW : " + texte_erreur_systeme("rename", errno));
    // The rename itself must reach the disk before the change is relied on.
    int dfd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder sync is best effort: failing to open or sync the folder does not fail the write.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::optional<FicheSession> lire_entree_manifeste(std::string_view ligne) {
    auto session = extraire_texte_json(ligne, "session");
    auto pid = extraire_nombre_json(ligne, "pid");
    auto start = extraire_nombre_json(ligne, "start_time");
    auto generation = extraire_nombre_json(ligne, "generation");
    // session, pid, start_time and generation are required. The header and closing lines have none
    // of them, so they give no entry.
    if (!session || !pid || !start || !generation) return std::nullopt;
    FicheSession f;
    f.session = std::string(*session);
    f.pid = static_cast<std::uint32_t>(*pid);
    f.start_time = *start;
    f.generation = *generation;
    // Defaults for missing members: profil "defaut", libelle the session name, nom and jeton
    // empty, favori false.
    f.profil = std::string(extraire_texte_json(ligne, "profil").value_or("defaut"));
    f.libelle = std::string(extraire_texte_json(ligne, "libelle").value_or(f.session));
    f.nom = std::string(extraire_texte_json(ligne, "nom").value_or(""));
    f.jeton = std::string(extraire_texte_json(ligne, "jeton").value_or(""));
    f.favori = membre_vrai_json(ligne, "favori");
    return f;
}

ManifesteLu lire_manifeste(std::string_view texte) {
    ManifesteLu lu;
    for (std::string_view ligne : couper_lignes(texte)) {
        // A damaged byte loses only the line it is in, never the directory.
        if (!utf8_valide(ligne)) {
        } else if (auto f = lire_entree_manifeste(ligne)) {
            // generation_max is raised before the name check, so refused entries still count.
            lu.generation_max = std::max(lu.generation_max, f->generation);
            if (verifier_nom_session(f->session).ok())
                lu.fiches.push_back(std::move(*f));
            else
                lu.noms_refuses.push_back(f->session);
        }
    }
    return lu;
}

std::optional<std::uint32_t> numero_libelle(std::string_view base, std::string_view libelle) {
    // Example with base "Terminal": "Terminal 3" gives 3, "Terminal +7" gives 7, and "Terminal" or
    // "Terminal " give none.
    if (libelle.size() <= base.size() + 1 || libelle.substr(0, base.size()) != base || libelle[base.size()] != ' ')
        return std::nullopt;
    std::string_view n = libelle.substr(base.size() + 1);
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    if (n.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : n) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit in 64 bits, so "4294967296" is refused on its last digit and no
        // overflow is possible.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace qv
