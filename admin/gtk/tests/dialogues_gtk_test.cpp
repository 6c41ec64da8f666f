// The administrator's message boxes as GTK builds them, on an X server of
// the test's own.
#include "admin/gtk/dialogues_gtk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "admin/tests/serveur_x.h"

namespace qv {
namespace {

// The names of the images a user would see in the box.
void images_visibles(GtkWidget* w, std::string& noms) {
    // Only images that are visible along with all their ancestors count, so an icon the box holds
    // but hides is left out of the names.
    if (GTK_IS_IMAGE(w) && gtk_widget_is_visible(w)) {
        const char* nom = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(w), &nom, nullptr);
        // Each name ends with a space, so one icon gives "dialog-warning-symbolic " as in the
        // expected strings; an image with no icon name counts as "?".
        noms += std::string(nom ? nom : "?") + " ";
    }
    if (GTK_IS_CONTAINER(w)) {
        // The list is the caller's to free, but the children in it are not; the recursion reaches
        // every descendant.
        GList* enfants = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* e = enfants; e; e = e->next) images_visibles(GTK_WIDGET(e->data), noms);
        g_list_free(enfants);
    }
}

TEST(BoiteMessage, IconeEtBoutonsSelonLeGenre) {
    auto x = std::make_unique<essais::ServeurX>();
    // An empty display name means no X server could start: a skip on a workstation, a failure
    // under CI.
    if (x->affichage().empty()) {
        if (std::getenv("CI")) FAIL() << "Xvfb absent";
        GTEST_SKIP() << "Xvfb absent";
    }
    ::setenv("DISPLAY", x->affichage().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    struct Cas {
        StyleBoite style;
        const char* icone;
        const char* boutons;  // label of response 1, then of response 2
    };
    const Cas cas[] = {
        {StyleBoite::ConfirmationArret, "dialog-warning-symbolic ", "Oui Non"},
        {StyleBoite::Collage, "dialog-warning-symbolic ", "OK Annuler"},
        {StyleBoite::MasquageOnglet, "dialog-information-symbolic ", "OK Annuler"},
        {StyleBoite::Information, "dialog-information-symbolic ", "OK"},
    };
    for (const auto& c : cas) {
        GtkWidget* d = creer_boite_message(nullptr, "texte", c.style);
        gtk_widget_show_all(d);
        std::string noms;
        images_visibles(d, noms);
        EXPECT_EQ(noms, c.icone) << c.boutons;
        std::string boutons;
        // Responses 1 then 2, joined by one space; a box without response 2, as Information, gives
        // just "OK".
        for (int r : {1, 2})
            if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), r))
                boutons += (boutons.empty() ? "" : " ") + std::string(gtk_button_get_label(GTK_BUTTON(b)));
        EXPECT_EQ(boutons, c.boutons);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), TITRE_FENETRE);
        gtk_widget_destroy(d);
    }
}

}  // namespace
}  // namespace qv
