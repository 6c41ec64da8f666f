// Build-time tool: turns a page folder into the C++ source of its embedded
// table (path, MIME type, brotli body per file), computes one CSP hash
// source per script file, and writes the final policy text beside it.
//
//   generateur_table --dossier <page> --sortie <table.cpp> --entete <table.h>
//                    --fonction <name> [--politique <base policy file> --csp <out>]
//
// An HTML file holding an inline <script> stops the build, naming the file:
// the policy would block it in the window, so it must never ship.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/webvue/table_page.h"

namespace fs = std::filesystem;
using qv::webvue::empreinte_script;

namespace {

bool lire(const fs::path& p, std::string& contenu) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::ostringstream o;
    o << f.rdbuf();
    contenu = o.str();
    return static_cast<bool>(f) || f.eof();
}

bool ecrire(const fs::path& p, const std::string& contenu) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << contenu;
    f.close();
    return static_cast<bool>(f);
}

std::string minuscules(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

bool est_script(const std::string& chemin) {
    std::string c = minuscules(chemin);
    return c.ends_with(".js") || c.ends_with(".mjs");
}

bool est_html(const std::string& chemin) {
    std::string c = minuscules(chemin);
    return c.ends_with(".html") || c.ends_with(".htm");
}

// Whether the page holds a <script> element without a src attribute. Tags
// are read whole (quoted attribute values may hold "<" or ">"); comments
// and the text of raw-text elements (script, style, textarea, title) are
// skipped.
bool contient_script_en_ligne(const std::string& html) {
    const std::string bas = minuscules(html);
    auto espace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t i = 0;
    while ((i = bas.find('<', i)) != std::string::npos) {
        if (bas.compare(i, 4, "<!--") == 0) {
            size_t fin = bas.find("-->", i + 4);
            if (fin == std::string::npos) return false;
            i = fin + 3;
            continue;
        }
        size_t j = i + 1;
        if (j >= bas.size() || !std::isalpha(static_cast<unsigned char>(bas[j]))) {
            ++i;
            continue;
        }
        size_t debut_nom = j;
        while (j < bas.size() && !espace(bas[j]) && bas[j] != '>' && bas[j] != '/') ++j;
        const std::string nom = bas.substr(debut_nom, j - debut_nom);
        bool src = false;
        while (j < bas.size() && bas[j] != '>') {
            if (espace(bas[j]) || bas[j] == '/') {
                ++j;
                continue;
            }
            size_t debut_attribut = j;
            while (j < bas.size() && !espace(bas[j]) && bas[j] != '=' && bas[j] != '>') ++j;
            const std::string attribut = bas.substr(debut_attribut, j - debut_attribut);
            while (j < bas.size() && espace(bas[j])) ++j;
            if (j < bas.size() && bas[j] == '=') {
                if (attribut == "src") src = true;
                ++j;
                while (j < bas.size() && espace(bas[j])) ++j;
                if (j < bas.size() && (bas[j] == '"' || bas[j] == '\'')) {
                    size_t fin = bas.find(bas[j], j + 1);
                    j = fin == std::string::npos ? bas.size() : fin + 1;
                } else {
                    while (j < bas.size() && !espace(bas[j]) && bas[j] != '>') ++j;
                }
            }
        }
        if (nom == "script" && !src) return true;
        i = j;
        if (nom == "script" || nom == "style" || nom == "textarea" || nom == "title") {
            size_t fin = bas.find("</" + nom, j);
            if (fin == std::string::npos) return false;
            i = fin + 2;
        }
    }
    return false;
}

std::string compresser(const std::string& brut) {
    size_t taille = BrotliEncoderMaxCompressedSize(brut.size());
    if (taille == 0) taille = brut.size() + 1024;
    std::string sortie(taille, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, brut.size(),
                               reinterpret_cast<const uint8_t*>(brut.data()), &taille,
                               reinterpret_cast<uint8_t*>(sortie.data()))) {
        return {};
    }
    sortie.resize(taille);
    return sortie;
}

std::string litteral_cpp(std::string_view s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", c);
            r += b;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r + "\"";
}

int usage() {
    std::cerr << "usage : generateur_table --dossier <page> --sortie <table.cpp> --entete <table.h> "
                 "--fonction <nom> [--politique <fichier> --csp <fichier>]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string cle = argv[i];
        if (!cle.starts_with("--")) return usage();
        options[cle.substr(2)] = argv[i + 1];
    }
    if ((argc - 1) % 2 != 0 || !options.contains("dossier") || !options.contains("sortie") ||
        !options.contains("entete") || !options.contains("fonction") ||
        options.contains("csp") != options.contains("politique")) {
        return usage();
    }
    const fs::path dossier = options["dossier"];
    std::error_code ec;
    if (!fs::is_directory(dossier, ec)) {
        std::cerr << "generateur_table : dossier de la page introuvable : " << dossier.string() << "\n";
        return 1;
    }

    struct Entree {
        std::string chemin;
        std::string corps;
    };
    std::vector<Entree> entrees;
    std::vector<std::string> empreintes;
    std::vector<std::string> pages;
    for (auto it = fs::recursive_directory_iterator(dossier, ec); !ec && it != fs::end(it); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string chemin = "/" + fs::relative(it->path(), dossier).generic_string();
        std::string brut;
        if (!lire(it->path(), brut)) {
            std::cerr << "generateur_table : lecture impossible : " << it->path().string() << "\n";
            return 1;
        }
        if (est_html(chemin)) {
            if (contient_script_en_ligne(brut)) {
                std::cerr << "generateur_table : script en ligne dans " << it->path().string()
                          << " : la politique de sécurité l'interdit, placez-le dans un fichier .js\n";
                return 1;
            }
            pages.push_back(chemin);
        }
        if (est_script(chemin)) empreintes.push_back(empreinte_script(brut));
        std::string corps = compresser(brut);
        if (corps.empty()) {
            std::cerr << "generateur_table : compression impossible : " << chemin << "\n";
            return 1;
        }
        entrees.push_back({chemin, std::move(corps)});
    }
    if (ec) {
        std::cerr << "generateur_table : parcours impossible de " << dossier.string() << " : " << ec.message() << "\n";
        return 1;
    }
    std::sort(entrees.begin(), entrees.end(), [](const Entree& a, const Entree& b) { return a.chemin < b.chemin; });
    std::sort(pages.begin(), pages.end());
    // Sorted so that the policy text does not depend on the directory order.
    std::sort(empreintes.begin(), empreintes.end());

    const std::string fonction = options["fonction"];
    std::string h =
        "// Generated by generateur_table: do not edit.\n#pragma once\n\n"
        "#include \"desktop/webvue/table_page.h\"\n\n"
        "qv::webvue::TableFichiersPage " +
        fonction + "();\n";
    std::string s =
        "// Generated by generateur_table from the page folder: do not edit.\n"
        "#include \"desktop/webvue/table_page.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < entrees.size(); ++i) {
        s += "const uint8_t corps_" + std::to_string(i) + "[] = {";
        const std::string& c = entrees[i].corps;
        for (size_t k = 0; k < c.size(); ++k) {
            if (k % 24 == 0) s += "\n";
            s += std::to_string(static_cast<unsigned char>(c[k]));
            s += ',';
        }
        s += "\n};\n";
    }
    s += "\n}  // namespace\n\nqv::webvue::TableFichiersPage " + fonction +
         "() {\n"
         "    qv::webvue::TableFichiersPage t;\n";
    for (size_t i = 0; i < entrees.size(); ++i) {
        std::string mime(qv::webvue::type_mime(entrees[i].chemin));
        s += "    t.fichiers.push_back({" + litteral_cpp(entrees[i].chemin) + ", " + litteral_cpp(mime) + ", {corps_" +
             std::to_string(i) + ", sizeof corps_" + std::to_string(i) + "}});\n";
    }
    for (const auto& e : empreintes) s += "    t.empreintes_scripts.push_back(" + litteral_cpp(e) + ");\n";
    for (const auto& p : pages) s += "    t.pages.push_back({" + litteral_cpp(p) + ", {}});\n";
    s += "    return t;\n}\n";

    if (!ecrire(options["sortie"], s) || !ecrire(options["entete"], h)) {
        std::cerr << "generateur_table : écriture impossible de " << options["sortie"] << "\n";
        return 1;
    }
    if (options.contains("csp")) {
        std::string politique;
        if (!lire(options["politique"], politique)) {
            std::cerr << "generateur_table : lecture impossible : " << options["politique"] << "\n";
            return 1;
        }
        while (!politique.empty() && (politique.back() == '\n' || politique.back() == '\r')) politique.pop_back();
        if (!ecrire(options["csp"], qv::webvue::politique_avec_empreintes(politique, empreintes))) {
            std::cerr << "generateur_table : écriture impossible de " << options["csp"] << "\n";
            return 1;
        }
    }
    return 0;
}
