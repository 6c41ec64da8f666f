// The page's files as the program embeds them: made at build time by
// generateur_table from the assembled page folder, served to the web view by
// path and never read from disk at run time.
//
// A path starts with "/" ("/index.html", "/dist/xterm.js"); a body is the
// file compressed with brotli. Each script file of the page contributes one
// hash source "'sha256-<44 base64>'" to the content security policy; each
// HTML page carries the hashes of its inline code, always empty since the
// build refuses inline scripts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"

namespace qv::webvue {

struct FichierPage {
    std::string_view chemin;
    std::string_view mime;
    std::span<const uint8_t> corps;  // brotli
};

struct PageHtml {
    std::string_view chemin;
    std::vector<std::string> empreintes_en_ligne;
};

struct TableFichiersPage {
    std::vector<FichierPage> fichiers;  // sorted by path
    std::vector<std::string> empreintes_scripts;
    std::vector<PageHtml> pages;

    // The file stored under exactly this path; nullptr otherwise.
    const FichierPage* chercher(std::string_view chemin) const;
};

// The body of a file, decompressed. Failure: "corps illisible : <chemin>".
Resultat<std::string> contenu_fichier(const FichierPage& fichier);

// The policy with the script hashes inserted after "script-src 'self'",
// each preceded by one space. A policy without that directive is returned
// unchanged: there is nowhere the hashes could go.
std::string politique_avec_empreintes(std::string_view politique, const std::vector<std::string>& empreintes);

// "'sha256-<base64 of the SHA-256 digest>'" of the bytes.
std::string empreinte_script(std::string_view octets);

// MIME type by the file name's extension; text types carry "; charset=utf-8".
std::string_view type_mime(std::string_view chemin);

}  // namespace qv::webvue
