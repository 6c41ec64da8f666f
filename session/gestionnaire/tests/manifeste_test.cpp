/*
 * These tests check how the session manifest is written, read back, saved to disk and kept in step
 * with the registry. Exact text is compared with `texte_manifeste`, and its output is fed back
 * through `lire_manifeste` to show that records survive a round trip. The reader accepts loosely
 * formed input, drops malformed entries and reports names it refuses. `ecrire_manifeste` goes
 * through `manifest.json.tmp` and a final move, so the tests block each step with a directory to
 * check that a failed write leaves the old file unchanged. `retirer_hote` and `numero_libelle` are
 * covered at the end.
 */
#include "session/gestionnaire/manifeste.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "session/gestionnaire/tests/etat_essai.h"

#include <fstream>
#include <sstream>

#include "plateforme/identite.h"

namespace qv {
namespace {

// Returns the whole file as one string; a missing file yields an empty string.
std::string lire(const std::string& chemin) {
    std::ifstream f(chemin);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

using essais::dossier_temporaire;

// Every field gets a value other than its default, so a round-trip comparison covers all of them.
// `nom` holds a non-ASCII character, and callers pass a pid above the signed 32-bit range.
FicheSession fiche(std::string session, std::uint32_t pid) {
    FicheSession f;
    f.session = std::move(session);
    f.pid = pid;
    f.start_time = 1234567890123ull;
    f.generation = 7;
    f.profil = "powershell";
    f.libelle = "Bash 2";
    f.nom = "Compilation été";
    f.jeton = "0123456789abcdef0123456789abcdef";
    f.favori = true;
    return f;
}

TEST(Manifeste, TexteExactEtRelecture) {
    const std::string sid = identite_processus_courant().sid;
    // An empty list still gives the header line, one empty line and the closing line.
    EXPECT_EQ(texte_manifeste(sid, {}), "{\"format\":1,\"hotes\":[\n\n]}\n");
    EXPECT_TRUE(lire_manifeste(texte_manifeste(sid, {})).fiches.empty());

    const std::vector<FicheSession> deux = {fiche("un", 11), fiche("deux-2", 4000000000u)};
    const auto texte = texte_manifeste(sid, deux);
    std::vector<std::string> lignes;
    std::istringstream in(texte);
    for (std::string l; std::getline(in, l);) lignes.push_back(l);
    // Expects a header, one line per entry and the closing `]}`. Every entry but the last ends
    // with a comma.
    ASSERT_EQ(lignes.size(), 4u);
    EXPECT_EQ(lignes[1].back(), ',');
    EXPECT_EQ(lignes[2].back(), '}');
    // The pipe path is JSON-escaped, so each backslash of the pipe name appears doubled in the
    // text. `rfind(debut, 0) == 0` checks that the line starts with it.
    const std::string debut = "{\"session\":\"un\",\"pipe\":\"\\\\\\\\.\\\\pipe\\\\quor." + sid;
    EXPECT_EQ(lignes[1].rfind(debut, 0), 0u) << lignes[1];
    EXPECT_NE(lignes[1].find(".host.un\",\"pid\":11,\"start_time\":1234567890123,\"generation\":7,"
                             "\"profil\":\"powershell\",\"libelle\":\"Bash 2\",\"nom\":\"Compilation été\","
                             "\"favori\":true,\"jeton\":\"0123456789abcdef0123456789abcdef\"}"),
              std::string::npos)
        << lignes[1];
    EXPECT_EQ(lire_manifeste(texte).fiches, deux);
}

TEST(Manifeste, LectureTolerante) {
    const std::string texte =
        "{\"format\":1,\"hotes\":[\r\n"
        "{\"session\":\"min\",\"pid\":5,\"start_time\":6,\"generation\":2}\r\n"
        "{\"session\":\"abime\",\"pid\":5,\"start_time\":6,\"generation\":2,\"nom\":\"\xff\"}\n"
        "{\"session\":\"sans-start\",\"pid\":5,\"generation\":2},\n"
        "{\"session\":\"fav\",\"pid\":4294967301,\"start_time\":6,\"generation\":2,\"favori\": true}\n"
        "{\"session\":\"../../etc\",\"pid\":5,\"start_time\":6,\"generation\":9}\n"
        "{\"session\":\"\",\"pid\":5,\"start_time\":6,\"generation\":2}\n"
        "]}";
    // The input mixes CRLF and LF endings, missing and trailing commas, and several bad entries.
    // None of this makes reading fail.
    auto lu = lire_manifeste(texte);
    // Only `min` and `fav` are kept. `abime` carries an invalid UTF-8 byte in `nom`, `sans-start`
    // lacks `start_time`, and the last two names are refused.
    ASSERT_EQ(lu.fiches.size(), 2u);
    const auto& m = lu.fiches[0];
    EXPECT_EQ(m.session, "min");
    // Missing optional fields take defaults: the profile becomes `defaut` and the label becomes
    // the session name.
    EXPECT_EQ(m.profil, "defaut");
    EXPECT_EQ(m.libelle, "min");
    EXPECT_EQ(m.nom, "");
    EXPECT_EQ(m.jeton, "");
    EXPECT_FALSE(m.favori);
    EXPECT_EQ(lu.fiches[1].session, "fav");
    EXPECT_FALSE(lu.fiches[1].favori);  // "favori": true with a blank is not the mark
    // 4294967301 is 2^32 + 5, so keeping the low 32 bits gives 5.
    EXPECT_EQ(lu.fiches[1].pid, 5u);    // low 32 bits
    // Names that are not session names are never trusted, only reported.
    EXPECT_EQ(lu.noms_refuses, (std::vector<std::string>{"../../etc", ""}));
    EXPECT_EQ(lu.generation_max, 9u);  // refused entries still used their generation
}

TEST(Manifeste, NomInvalideEcritAvecPipeVide) {
    auto f = fiche("mauvais_nom", 1);
    // A name the reader would refuse is still written, but with an empty pipe instead of a built
    // pipe name.
    EXPECT_NE(entree_manifeste("S-1-22-1-0", f).find("\"pipe\":\"\""), std::string::npos);
}

TEST(Manifeste, EcritureAtomique) {
    const auto d = dossier_temporaire();
    const std::string sid = identite_processus_courant().sid;
    ASSERT_TRUE(ecrire_manifeste(d, sid, {fiche("a", 1)}).ok());
    const auto avant = lire(d + "/manifest.json");
    EXPECT_EQ(lire_manifeste(avant).fiches.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat((d + "/manifest.json").c_str(), &st), 0);
    // The manifest must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The temporary file cannot be made: the old manifest stays whole.
    ASSERT_EQ(::mkdir((d + "/manifest.json.tmp").c_str(), 0700), 0);
    // With a directory sitting at the temporary path, the write fails before the final file is
    // touched.
    EXPECT_FALSE(ecrire_manifeste(d, sid, {fiche("b", 2), fiche("c", 3)}).ok());
    EXPECT_EQ(lire(d + "/manifest.json"), avant);
    ASSERT_EQ(::rmdir((d + "/manifest.json.tmp").c_str()), 0);

    // The final move fails: its text names the move, the old file stays.
    const auto d2 = dossier_temporaire();
    // A non-empty directory at the final path makes the move step fail.
    ASSERT_EQ(::mkdir((d2 + "/manifest.json").c_str(), 0700), 0);
    std::ofstream(d2 + "/manifest.json/occupe") << "x";
    auto r = ecrire_manifeste(d2, sid, {fiche("b", 2)});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().rfind("MoveFileExW : ", 0), 0u) << r.erreur();
    // The next write truncates whatever the failed one left behind.
    ::unlink((d2 + "/manifest.json/occupe").c_str());
    ::rmdir((d2 + "/manifest.json").c_str());
    // Once the obstacle is gone, a write of an empty list succeeds and gives the empty-list text.
    ASSERT_TRUE(ecrire_manifeste(d2, sid, {}).ok());
    EXPECT_EQ(lire(d2 + "/manifest.json"), "{\"format\":1,\"hotes\":[\n\n]}\n");
}

TEST(Manifeste, RetraitDUneSession) {
    auto etat = essais::etat_essai("retrait");
    etat->registre = {fiche("a", 1), fiche("b", 2), fiche("a", 3)};
    // Both entries named `a` are removed; the entry for `b` stays.
    retirer_hote(*etat, "a");
    ASSERT_EQ(etat->registre.size(), 1u);
    EXPECT_EQ(lire_manifeste(lire(etat->dossier + "/manifest.json")).fiches, etat->registre);

    // An unknown name changes nothing yet the manifest is written again.
    ::unlink((etat->dossier + "/manifest.json").c_str());
    // The manifest was deleted just before, so its presence shows it was written again.
    retirer_hote(*etat, "inconnue");
    EXPECT_EQ(lire_manifeste(lire(etat->dossier + "/manifest.json")).fiches, etat->registre);

    // A manifest that cannot be written: the removal stands, the log says so.
    ASSERT_EQ(::mkdir((etat->dossier + "/manifest.json.tmp").c_str(), 0700), 0);
    // The registry change happens in memory even when the file cannot be written. The old
    // one-entry manifest stays, and the failure goes to `gestionnaire.jsonl`.
    retirer_hote(*etat, "b");
    EXPECT_TRUE(etat->registre.empty());
    EXPECT_EQ(lire_manifeste(lire(etat->dossier + "/manifest.json")).fiches.size(), 1u);
    EXPECT_NE(lire(etat->dossier + "/gestionnaire.jsonl").find("\"evenement\":\"manifeste_non_ecrit\",\"message\":\""),
              std::string::npos);
}

TEST(Manifeste, NumeroLibelle) {
    // The number must follow the prefix after exactly one space. It may carry a leading `+`, must
    // be digits only and must fit in 32 bits. So `-3`, `3a`, a double space and 4294967296 give no
    // number, while 4294967295 is accepted.
    const std::pair<const char*, std::optional<std::uint32_t>> cas[] = {
        {"PowerShell 7 3", 3u},
        {"PowerShell 7 +3", 3u},
        {"PowerShell 7 -3", std::nullopt},
        {"PowerShell 7 3a", std::nullopt},
        {"PowerShell 7 ", std::nullopt},
        {"PowerShell 7", std::nullopt},
        {"PowerShell 7 4294967296", std::nullopt},
        {"PowerShell 7 4294967295", 4294967295u},
        {"PowerShell 5.1 2", std::nullopt},
        {"PowerShell 7 +", std::nullopt},
        {"PowerShell 7  3", std::nullopt},
    };
    for (const auto& [libelle, attendu] : cas) EXPECT_EQ(numero_libelle("PowerShell 7", libelle), attendu) << libelle;
}

}  // namespace
}  // namespace qv
