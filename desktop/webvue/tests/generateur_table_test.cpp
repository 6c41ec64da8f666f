// The page-file table: what the generator computes (hashes equal to
// sha256sum's, bodies that decompress to the files), what it refuses (inline
// scripts), and that the build notices an edited script.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "desktop/webvue/table_page.h"
#include "qv_table_page_fixture.h"
#include "qv_table_page_principale.h"

namespace fs = std::filesystem;
using namespace qv::webvue;

namespace {

// `code` stays -1 when popen fails or the command did not exit normally.
struct Sortie {
    int code = -1;
    std::string texte;
};

// Standard error is folded into `texte`, so the generator's refusal messages can be searched.
Sortie executer(const std::string& commande) {
    Sortie s;
    FILE* f = popen((commande + " 2>&1").c_str(), "r");
    if (f == nullptr) return s;
    char tampon[4096];
    size_t n;
    while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) s.texte.append(tampon, n);
    int statut = pclose(f);
    s.code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    return s;
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

// Creates the parent folders first, so nested paths such as "sous/guide.html" can be written into
// an empty folder.
void ecrire(const fs::path& p, const std::string& contenu) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contenu;
}

// Single quotes keep spaces in temporary paths from splitting shell arguments.
std::string guillemets(const fs::path& p) { return "'" + p.string() + "'"; }

// The hash source of a file as the shell's tools compute it.
std::string empreinte_sha256sum(const fs::path& p) {
    // Keeps the 64 hex digits, uppercases them for basenc's base16 decoder, decodes them to 32
    // bytes and base64-encodes those to 44 characters; with "'sha256-" and the closing quote that
    // makes the 53 characters checked below.
    Sortie s = executer("sha256sum " + guillemets(p) + " | cut -c1-64 | tr a-f A-F | basenc --base16 -d | base64");
    EXPECT_EQ(s.code, 0) << s.texte;
    while (!s.texte.empty() && s.texte.back() == '\n') s.texte.pop_back();
    return "'sha256-" + s.texte + "'";
}

// A mkdtemp folder, removed recursively on destruction with any error ignored.
class DossierTemporaire {
public:
    DossierTemporaire() {
        char modele[] = "/tmp/qv-table-XXXXXX";
        chemin_ = mkdtemp(modele);
    }
    ~DossierTemporaire() {
        std::error_code ec;
        fs::remove_all(chemin_, ec);
    }
    const fs::path& chemin() const { return chemin_; }

private:
    fs::path chemin_;
};

// The generator always writes t.cpp, t.h and function `t` into `sortie`; `csp` adds the base
// policy as input and asks for the final policy in csp.txt.
Sortie generer(const fs::path& page, const fs::path& sortie, bool csp) {
    std::string c = std::string(QV_GENERATEUR) + " --dossier " + guillemets(page) + " --sortie " +
                    guillemets(sortie / "t.cpp") + " --entete " + guillemets(sortie / "t.h") + " --fonction t";
    if (csp) c += " --politique " + guillemets(QV_FICHIER_POLITIQUE) + " --csp " + guillemets(sortie / "csp.txt");
    return executer(c);
}

}  // namespace

TEST(GenerateurTable, UneEmpreinteParScriptEgaleASha256sum) {
    DossierTemporaire sortie;
    // Runs the generator only for its exit code and csp.txt; the table checked next comes from
    // qv_table_page_fixture, compiled from the same folder.
    Sortie s = generer(QV_FIXTURE_TABLE, sortie.chemin(), true);
    ASSERT_EQ(s.code, 0) << s.texte;
    std::set<std::string> attendues = {empreinte_sha256sum(fs::path(QV_FIXTURE_TABLE) / "app.js"),
                                       empreinte_sha256sum(fs::path(QV_FIXTURE_TABLE) / "sous/b.mjs")};
    TableFichiersPage t = qv_table_page_fixture();
    EXPECT_EQ(std::set<std::string>(t.empreintes_scripts.begin(), t.empreintes_scripts.end()), attendues);
    // The set comparison ignores duplicates, so the size check makes sure each of the two scripts
    // appears exactly once.
    EXPECT_EQ(t.empreintes_scripts.size(), 2u);
    for (const auto& e : t.empreintes_scripts) EXPECT_EQ(e.size(), 53u) << e;

    std::string csp = lire(sortie.chemin() / "csp.txt");
    std::string base = lire(QV_FICHIER_POLITIQUE);
    // Drops the last character of the policy file, its final newline, before the comparison.
    base.pop_back();
    EXPECT_EQ(csp, politique_avec_empreintes(base, t.empreintes_scripts));
    // 37 characters: "default-src 'self';" is 19, one space, then "script-src 'self'" is 17; the
    // hashes must follow right after.
    EXPECT_EQ(csp.substr(0, 37), "default-src 'self'; script-src 'self'");
    // The hashes appear in table order, separated by spaces, between "'self'" and the remaining
    // directives.
    EXPECT_NE(csp.find(" " + t.empreintes_scripts[0] + " " + t.empreintes_scripts[1] +
                       "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
                       "object-src 'none'; base-uri 'none'; frame-src 'none'"),
              std::string::npos)
        << csp;
}

TEST(GenerateurTable, CorpsIdentiquesParCheminExact) {
    TableFichiersPage t = qv_table_page_fixture();
    std::set<std::string> vus;
    for (auto it = fs::recursive_directory_iterator(QV_FIXTURE_TABLE); it != fs::end(it); ++it) {
        if (!it->is_regular_file()) continue;
        // Turns a file path into the table's key: rooted at "/" with forward slashes, e.g.
        // "/sous/b.mjs".
        std::string chemin = "/" + fs::relative(it->path(), QV_FIXTURE_TABLE).generic_string();
        const FichierPage* f = t.chercher(chemin);
        ASSERT_NE(f, nullptr) << chemin;
        auto corps = contenu_fichier(*f);
        ASSERT_TRUE(corps.ok()) << corps.erreur();
        EXPECT_EQ(*corps, lire(it->path())) << chemin;
        vus.insert(chemin);
    }
    // Every file found on disk was in the table, so equal counts mean the table holds no extra
    // entry.
    EXPECT_EQ(vus.size(), t.fichiers.size());
    EXPECT_EQ(t.chercher("/index.html")->mime, "text/html; charset=utf-8");
    EXPECT_EQ(t.chercher("/app.js")->mime, "text/javascript; charset=utf-8");
    EXPECT_EQ(t.chercher("/sous/image.png")->mime, "image/png");
    EXPECT_EQ(t.chercher("/LICENSE")->mime, "text/plain; charset=utf-8");
    // Lookups are exact: no index for "/", no relative names, no case folding, no trailing slash,
    // no folders and no ".." resolution.
    for (const char* absent : {"/", "", "index.html", "/index.html/", "/INDEX.HTML", "/sous", "/../app.js"})
        EXPECT_EQ(t.chercher(absent), nullptr) << absent;
    ASSERT_EQ(t.pages.size(), 1u);
    EXPECT_EQ(t.pages[0].chemin, "/index.html");
    // The fixture's index.html has no inline scripts, so it carries no inline hashes.
    EXPECT_TRUE(t.pages[0].empreintes_en_ligne.empty());
}

TEST(GenerateurTable, ScriptEnLigneArreteLaConstruction) {
    struct Cas {
        const char* html;
        bool refuse;
    };
    // Any script element with a body or without src is refused, even an empty one and whatever the
    // tag's case; src-only scripts, commented-out scripts, "<script>" inside an attribute value
    // and noscript are accepted.
    const Cas cas[] = {
        {"<script>alert(1)</script>", true},
        {"<p>x</p><SCRIPT type=\"module\">import('./a.js')</SCRIPT>", true},
        {"<script data-src=\"a.js\">1</script>", true},
        {"<script></script>", true},
        {"<script src=\"a.js\"></script><script\nsrc='b.js' defer></script>", false},
        {"<!-- <script>1</script> --><p>texte</p>", false},
        {"<p title=\"<script>\">x</p><noscript>y</noscript>", false},
    };
    for (const Cas& c : cas) {
        // Fresh input and output folders for each case, so an earlier output cannot satisfy a
        // later check.
        DossierTemporaire page, sortie;
        ecrire(page.chemin() / "sous/guide.html", c.html);
        Sortie s = generer(page.chemin(), sortie.chemin(), false);
        if (c.refuse) {
            EXPECT_NE(s.code, 0) << c.html;
            EXPECT_NE(s.texte.find("script en ligne dans " + (page.chemin() / "sous/guide.html").string()),
                      std::string::npos)
                << s.texte;
            // A refused page must leave no generated source behind.
            EXPECT_FALSE(fs::exists(sortie.chemin() / "t.cpp"));
        } else {
            EXPECT_EQ(s.code, 0) << c.html << " : " << s.texte;
        }
    }
}

// A small project using qv_table_page over a folder of its own: editing a
// script makes the next build write a policy with that script's new hash.
TEST(GenerateurTable, ScriptModifieReconstruitAvecUneNouvelleEmpreinte) {
    DossierTemporaire projet;
    const fs::path page = projet.chemin() / "ui";
    ecrire(page / "index.html", "<script src=\"app.js\"></script>");
    ecrire(page / "app.js", "console.log(1);\n");
    // LANGUAGES NONE is enough because only the generation target is built, never compiled code.
    ecrire(projet.chemin() / "CMakeLists.txt",
           "cmake_minimum_required(VERSION 3.25)\nproject(essai LANGUAGES NONE)\n"
           "include(" QV_TABLE_PAGE_CMAKE
           ")\n"
           "qv_table_page(essai ${CMAKE_SOURCE_DIR}/ui CSP ${CMAKE_BINARY_DIR}/csp.txt)\n");
    const fs::path construction = projet.chemin() / "construction";
    Sortie s = executer(std::string(QV_CMAKE) + " -S " + guillemets(projet.chemin()) + " -B " +
                        guillemets(construction) + " -DQV_GENERATEUR_TABLE=" QV_GENERATEUR);
    ASSERT_EQ(s.code, 0) << s.texte;
    const std::string construire =
        std::string(QV_CMAKE) + " --build " + guillemets(construction) + " --target essai_generation";
    s = executer(construire);
    ASSERT_EQ(s.code, 0) << s.texte;
    std::string avant = lire(construction / "csp.txt");
    // The first build's policy holds the hash of the first script text.
    EXPECT_NE(avant.find(empreinte_sha256sum(page / "app.js")), std::string::npos) << avant;

    // A new script body changes its hash, so the rebuild must rerun the generator rather than
    // reuse csp.txt.
    ecrire(page / "app.js", "console.log(2);\n");
    s = executer(construire);
    ASSERT_EQ(s.code, 0) << s.texte;
    std::string apres = lire(construction / "csp.txt");
    EXPECT_NE(apres, avant);
    EXPECT_NE(apres.find(empreinte_sha256sum(page / "app.js")), std::string::npos) << apres;

    // A new inline script fails that same build.
    ecrire(page / "index.html", "<script>console.log(3)</script>");
    // The same build target now has to fail, with the generator's inline-script message in its
    // output.
    s = executer(construire);
    EXPECT_NE(s.code, 0);
    EXPECT_NE(s.texte.find("script en ligne dans"), std::string::npos) << s.texte;
}

// The assembled page: the terminal widget byte for byte with its licences,
// one hash per script file, the policy written beside it for the browser
// tests. Nothing here depends on what the page's own files say.
TEST(PageAssemblee, WidgetOctetPourOctetEtPolitiqueFinale) {
    const fs::path page = QV_DOSSIER_PAGE;
    const fs::path xterm = fs::path(QV_NODE_MODULES) / "@xterm";
    // Each widget file copied into dist must match its node_modules source byte for byte.
    EXPECT_EQ(lire(page / "dist/xterm.js"), lire(xterm / "xterm/lib/xterm.js"));
    EXPECT_EQ(lire(page / "dist/xterm.css"), lire(xterm / "xterm/css/xterm.css"));
    EXPECT_EQ(lire(page / "dist/addon-fit.js"), lire(xterm / "addon-fit/lib/addon-fit.js"));
    EXPECT_EQ(lire(page / "dist/xterm-LICENSE.txt"), lire(xterm / "xterm/LICENSE"));
    EXPECT_EQ(lire(page / "dist/addon-fit-LICENSE.txt"), lire(xterm / "addon-fit/LICENSE"));
    EXPECT_EQ(lire(page / "dist/addon-unicode11.js"), lire(xterm / "addon-unicode11/lib/addon-unicode11.js"));
    EXPECT_EQ(lire(page / "dist/addon-unicode11-LICENSE.txt"), lire(xterm / "addon-unicode11/LICENSE"));

    TableFichiersPage t = table_fichiers_page();
    size_t scripts = 0;
    std::set<std::string> attendues;
    for (auto it = fs::recursive_directory_iterator(page); it != fs::end(it); ++it) {
        if (!it->is_regular_file()) continue;
        std::string chemin = "/" + fs::relative(it->path(), page).generic_string();
        ASSERT_NE(t.chercher(chemin), nullptr) << chemin;
        // Only .js and .mjs files count as scripts and get a hash.
        if (chemin.ends_with(".js") || chemin.ends_with(".mjs")) {
            ++scripts;
            attendues.insert(empreinte_sha256sum(it->path()));
        }
    }
    ASSERT_NE(t.chercher("/index.html"), nullptr);
    auto js = contenu_fichier(*t.chercher("/dist/xterm.js"));
    ASSERT_TRUE(js.ok());
    EXPECT_EQ(*js, lire(xterm / "xterm/lib/xterm.js"));
    // Equal count and equal set together rule out both missing and duplicated hashes.
    EXPECT_EQ(t.empreintes_scripts.size(), scripts);
    EXPECT_EQ(std::set<std::string>(t.empreintes_scripts.begin(), t.empreintes_scripts.end()), attendues);
    std::string base = lire(QV_FICHIER_POLITIQUE);
    base.pop_back();
    // The policy written for the browser tests must be the base policy joined with exactly these
    // hashes.
    EXPECT_EQ(lire(QV_FICHIER_CSP), politique_avec_empreintes(base, t.empreintes_scripts));
}

// The assembly step alone: the folder holds exactly the listed files, a
// missing widget file names the remedy.
TEST(PageAssemblee, DossierExactEtWidgetManquant) {
    DossierTemporaire d;
    const fs::path page = d.chemin() / "page";
    ecrire(d.chemin() / "ui/app.js", "1");
    ecrire(page / "vieux.js", "périmé");
    ecrire(d.chemin() / "manifeste.txt", "app.js=" + (d.chemin() / "ui/app.js").string() + "\n");
    // The assembly script sits beside the table's CMake file and is run alone in script mode (-P).
    const std::string script = fs::path(QV_TABLE_PAGE_CMAKE).parent_path() / "assembler_page.cmake";
    auto assembler = [&] {
        return executer(std::string(QV_CMAKE) + " -DMANIFESTE=" + guillemets(d.chemin() / "manifeste.txt") +
                        " -DDOSSIER=" + guillemets(page) + " -DTEMOIN=" + guillemets(d.chemin() / "temoin") + " -P " +
                        guillemets(script));
    };
    Sortie s = assembler();
    ASSERT_EQ(s.code, 0) << s.texte;
    EXPECT_EQ(lire(page / "app.js"), "1");
    // A file that the manifest does not list is removed from the page folder.
    EXPECT_FALSE(fs::exists(page / "vieux.js"));
    // The marker file appears only after a successful assembly.
    EXPECT_TRUE(fs::exists(d.chemin() / "temoin"));

    // The manifest now names a widget file under a node_modules folder that does not exist.
    ecrire(d.chemin() / "manifeste.txt",
           "dist/xterm.js=" + (d.chemin() / "node_modules/@xterm/xterm/lib/xterm.js").string() + "\n");
    s = assembler();
    EXPECT_NE(s.code, 0);
    EXPECT_NE(s.texte.find("lancez npm ci"), std::string::npos) << s.texte;
}
