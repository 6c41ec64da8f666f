/*
 * Checks the client's output helpers against a pipe. emettre_evenement writes one JSON line per
 * event to the descriptor set by definir_sortie_client, and whole lines stay whole across threads.
 * The helpers that quote lines, replace bad UTF-8, keep a text's tail on a character boundary and
 * describe unexpected replies in an Ok/Err/Some form are each checked against exact strings.
 */
#include "session/client/sortie_client.h"
#include "session/canal/texte_utf8.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Reads everything written to the client's output while `action` runs.
template <class F>
std::string capturer(F action) {
    int tube[2];
    EXPECT_EQ(pipe(tube), 0);
    std::string lu;
    // The pipe is drained while the action runs, because a write larger than the pipe's capacity
    // would block with no reader; the 40 lines of 100,000 bytes below need this.
    std::thread lecteur([&] {
        char tampon[4096];
        ssize_t n;
        while ((n = read(tube[0], tampon, sizeof tampon)) > 0) lu.append(tampon, n);
    });
    definir_sortie_client(tube[1]);
    action();
    // Output returns to stdout before the write end is closed, so no later emit writes to a closed
    // descriptor. Closing that end gives the reader end of file, and lu is read only after the
    // join.
    definir_sortie_client(STDOUT_FILENO);
    close(tube[1]);
    lecteur.join();
    close(tube[0]);
    return lu;
}

TEST(SortieClient, LigneSansEtAvecMembres) {
    std::string lu = capturer([] {
        emettre_evenement("gel_debut");
        emettre_evenement("erreur", ",\"message\":\"INPUT non envoye\"");
    });
    EXPECT_EQ(lu,
              "{\"evenement\":\"gel_debut\"}\n"
              "{\"evenement\":\"erreur\",\"message\":\"INPUT non envoye\"}\n");
}

TEST(SortieClient, LignesLonguesDeThreadsConcurrentsNeSeMelangentPas) {
    // Longer than PIPE_BUF, so that only our own lock keeps each line whole.
    const std::string a(100000, 'a'), b(100000, 'b');
    std::string lu = capturer([&] {
        std::thread t1([&] {
            for (int i = 0; i < 20; ++i) emettre_evenement("x", ",\"v\":\"" + a + "\"");
        });
        std::thread t2([&] {
            for (int i = 0; i < 20; ++i) emettre_evenement("x", ",\"v\":\"" + b + "\"");
        });
        t1.join();
        t2.join();
    });
    // Every line must end with a newline and equal one of the two whole lines; 2 threads × 20
    // lines gives 40.
    size_t debut = 0, lignes = 0;
    while (debut < lu.size()) {
        size_t fin = lu.find('\n', debut);
        ASSERT_NE(fin, std::string::npos);
        std::string ligne = lu.substr(debut, fin - debut);
        EXPECT_TRUE(ligne == "{\"evenement\":\"x\",\"v\":\"" + a + "\"}" ||
                    ligne == "{\"evenement\":\"x\",\"v\":\"" + b + "\"}");
        ++lignes;
        debut = fin + 1;
    }
    EXPECT_EQ(lignes, 40u);
}

TEST(SortieClient, CiterLignes) {
    EXPECT_EQ(citer_lignes({}), "");
    EXPECT_EQ(citer_lignes({"a\"b", "c\\d\x1b", "é\n"}), "\"a\\\"b\",\"c\\\\d\\u001b\",\"é\\u000a\"");
}

TEST(SortieClient, DecodageUtf8AvecRemplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Cas {
        std::string entree, attendu;
    };
    const std::vector<Cas> cas = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xC3", fffd},         // first half of é, end of frame
        {"\xA9z", fffd + "z"},  // second half, next frame
        {"\xE2\x82", fffd},     // truncated three-byte prefix: one replacement
        {"\xE2\x82"
         "A",
         fffd + "A"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate: no valid prefix
        {"\xC0\xAF", fffd + fffd},             // overlong
        {"\xFF", fffd},
    };
    for (const auto& c : cas) EXPECT_EQ(texte_utf8_valide(c.entree), c.attendu) << c.entree;
}

TEST(SortieClient, FinDeTexteSurUneFrontiereDeCaractere) {
    EXPECT_EQ(fin_texte("court"), "court");
    // The cut at 4000 bytes falls on the second byte of é: 3999 bytes remain.
    std::string t = std::string(10, 'x') + "\xC3\xA9" + std::string(3999, 'y');
    std::string fin = fin_texte(t);
    EXPECT_EQ(fin.size(), 3999u);
    EXPECT_EQ(fin, std::string(3999, 'y'));
    // A cut on a character's first byte keeps it.
    std::string u = "\xC3\xA9" + std::string(3998, 'y');
    // "zz" + 2 + 3998 = 4002 bytes, and the cut at index 2 falls on C3, so all 4000 bytes are
    // kept.
    EXPECT_EQ(fin_texte("zz" + u), u);
}

TEST(SortieClient, DescriptionsDeReponsesInattendues) {
    EXPECT_EQ(decrire_fin_flux(), "Ok(None)");
    EXPECT_EQ(decrire_trame_recue(8, ""), "Ok(Some((8, [])))");
    // The frame's bytes are listed in decimal: 0x00, 0xff and '{' appear as 0, 255, 123.
    EXPECT_EQ(decrire_trame_recue(4, std::string("\x00\xff{", 3)), "Ok(Some((4, [0, 255, 123])))");
    EXPECT_EQ(decrire_echec_lecture("a \"b\"\\\n"), "Err(\"a \\\"b\\\"\\\\\\n\")");
}

}  // namespace
}  // namespace qv
