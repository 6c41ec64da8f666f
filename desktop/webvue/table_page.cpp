/*
 * Reads the embedded page table. chercher finds a file by binary search over the path-sorted list,
 * and contenu_fichier inflates its brotli body. empreinte_script and politique_avec_empreintes
 * build the CSP hash sources of scripts and insert them into the policy. type_mime picks a
 * Content-Type from the name's extension.
 */
#include "desktop/webvue/table_page.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace qv::webvue {

const FichierPage* TableFichiersPage::chercher(std::string_view chemin) const {
    // lower_bound needs fichiers sorted by chemin in string_view order; on an unsorted table,
    // lookups can miss.
    auto it = std::lower_bound(fichiers.begin(), fichiers.end(), chemin,
                               [](const FichierPage& f, std::string_view c) { return f.chemin < c; });
    if (it == fichiers.end() || it->chemin != chemin) return nullptr;
    return &*it;
}

Resultat<std::string> contenu_fichier(const FichierPage& fichier) {
    std::string sortie;
    BrotliDecoderState* etat = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (etat == nullptr) return echec("corps illisible : " + std::string(fichier.chemin));
    size_t reste_entree = fichier.corps.size();
    const uint8_t* entree = fichier.corps.data();
    std::array<uint8_t, 65536> tampon;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass fills at most the 64 KiB buffer and appends what was written. The loop stops on
    // success, on an error or on a need for more input.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t reste_sortie = tampon.size();
        uint8_t* sortie_ptr = tampon.data();
        r = BrotliDecoderDecompressStream(etat, &reste_entree, &entree, &reste_sortie, &sortie_ptr, nullptr);
        sortie.append(reinterpret_cast<const char*>(tampon.data()), tampon.size() - reste_sortie);
    }
    BrotliDecoderDestroyInstance(etat);
    // A truncated stream ends in NEEDS_MORE_INPUT and fails, and so does input left over after the
    // end of the stream.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || reste_entree != 0)
        return echec("corps illisible : " + std::string(fichier.chemin));
    return sortie;
}

std::string politique_avec_empreintes(std::string_view politique, const std::vector<std::string>& empreintes) {
    constexpr std::string_view directive = "script-src 'self'";
    std::string resultat(politique);
    // Only the first occurrence gets the hashes. Example: "script-src 'self'; style-src 'self'"
    // with {"'sha256-A'"} becomes "script-src 'self' 'sha256-A'; style-src 'self'". An empty list
    // leaves the policy unchanged.
    size_t pos = resultat.find(directive);
    if (pos == std::string::npos) return resultat;
    std::string ajout;
    for (const auto& e : empreintes) ajout += " " + e;
    resultat.insert(pos + directive.size(), ajout);
    return resultat;
}

std::string empreinte_script(std::string_view octets) {
    GChecksum* somme = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(somme, reinterpret_cast<const guchar*>(octets.data()), static_cast<gssize>(octets.size()));
    std::array<guint8, 32> condense;
    gsize taille = condense.size();
    // taille goes in as the buffer size and comes back as the digest length, 32 bytes for SHA-256,
    // which base64 turns into 44 characters.
    g_checksum_get_digest(somme, condense.data(), &taille);
    g_checksum_free(somme);
    gchar* b64 = g_base64_encode(condense.data(), taille);
    std::string resultat = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    return resultat;
}

std::string_view type_mime(std::string_view chemin) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
    };
    // Only the last path segment counts, so a dot in a folder name, as in "/v1.2/LICENSE", is
    // ignored.
    size_t barre = chemin.rfind('/');
    std::string_view nom = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
    size_t point = nom.rfind('.');
    // A name whose only dot is its first character, like ".env", is also served as plain text.
    if (point == std::string_view::npos || point == 0) {
        // LICENSE and its kin.
        return "text/plain; charset=utf-8";
    }
    std::string ext(nom.substr(point));
    // The match ignores case, so "/dist/App.JS" gets text/javascript. "/a.tar.gz" is matched on
    // ".gz" alone and falls to application/octet-stream.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, t] : types)
        if (e == ext) return t;
    return "application/octet-stream";
}

}  // namespace qv::webvue
