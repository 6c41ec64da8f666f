#include "desktop/webvue/rendu_logiciel.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace qv::webvue {

bool nom_rendu_logiciel(std::string_view renderer) {
    // No GL at all: the engine would fall back to software anyway.
    if (renderer.empty()) return true;
    std::string bas(renderer);
    std::transform(bas.begin(), bas.end(), bas.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::array<std::string_view, 5> logiciels{"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                        "lavapipe"};
    return std::any_of(logiciels.begin(), logiciels.end(),
                       [&](std::string_view n) { return bas.find(n) != std::string::npos; });
}

namespace {

// GTK's own GL on a window that is realised but never shown: the same driver
// the engine's GL will get on this display.
std::string nom_rendu() {
    GtkWidget* essai = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_realize(essai);
    std::string nom;
    GError* erreur = nullptr;
    GdkGLContext* contexte = gdk_window_create_gl_context(gtk_widget_get_window(essai), &erreur);
    if (contexte != nullptr && gdk_gl_context_realize(contexte, &erreur)) {
        gdk_gl_context_make_current(contexte);
        if (const auto* n = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) nom = n;
        gdk_gl_context_clear_current();
    }
    if (erreur != nullptr) g_error_free(erreur);
    if (contexte != nullptr) g_object_unref(contexte);
    gtk_widget_destroy(essai);
    return nom;
}

}  // namespace

bool gl_logiciel() {
    static const bool logiciel = nom_rendu_logiciel(nom_rendu());
    return logiciel;
}

}  // namespace qv::webvue
