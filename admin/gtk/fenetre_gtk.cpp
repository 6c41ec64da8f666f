/*
 * Runs the administrator window on GTK 3. PlateformeGtk implements the core's Plateforme over one
 * window holding the menu bar and a drawing area, and each GTK event becomes a message for
 * procedure_fenetre. The input handlers turn keys, mouse positions in device pixels, wheel notches
 * and focus into msg:: values. The draw handler paints the borrowed window state into a
 * device-resolution back buffer and copies it to the screen. executer_fenetre sets up signals,
 * GTK, the platform, the widgets and the shared state, then runs gtk_main; afterwards it stores
 * the clipboard and removes the state. Work posted from other threads goes through g_idle_add and
 * finds the window through fenetre_unique.
 */
#include "admin/gtk/fenetre_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <future>
#include <map>

#include <signal.h>
#include <unistd.h>

#include "admin/demarrage/erreur_fatale.h"
#include "admin/fenetre/commandes.h"
#include "admin/fenetre/fenetre.h"
#include "admin/fenetre/moyens_peinture.h"
#include "admin/fenetre/peintre.h"
#include "admin/fenetre/saisie_terminal.h"
#include "admin/gtk/clavier_gtk.h"
#include "admin/gtk/dialogues_gtk.h"
#include "admin/images/images_admin.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

class PlateformeGtk;
// The one window of the process; wake-ups posted from other threads and
// timers find it here. Never freed: the process ends with _exit.
PlateformeGtk* fenetre_unique = nullptr;

// The fields are used from the GTK thread. poster_reveil, which may be called from elsewhere,
// reads none of them.
class PlateformeGtk : public Plateforme {
public:
    GtkWidget* fenetre = nullptr;
    GtkWidget* zone = nullptr;
    GtkWidget* barre = nullptr;
    GtkIMContext* im = nullptr;
    MenusCoches coches;
    std::unique_ptr<MoyensPeinture> moyens;
    // Device pixels per logical unit, never below 1. Every mouse coordinate and size sent to the
    // core is multiplied by it.
    int echelle = 1;
    // Source id of the single pending timer, or 0 when there is none.
    guint minuterie = 0;
    // Set whenever the core asks for a redraw or the buffer is recreated, and cleared only after a
    // successful paint. A draw that cannot borrow the state therefore paints on a later draw.
    bool invalide = true;
    cairo_surface_t* tampon = nullptr;
    // Counted where cairo frees them, so a reference kept elsewhere shows.
    int tampons_crees = 0;
    int tampons_liberes = 0;
    int peintures = 0;
    // The status bar last written for the tests.
    std::string barre_ecrite;
    std::map<CurseurSouris, GdkCursor*> curseurs;
    CurseurSouris curseur = CurseurSouris::Fleche;
    // A press of Alt with nothing else since: its release opens the first menu.
    bool alt_seul = false;
    // The last left press, for double clicks made here.
    guint32 temps_clic = 0;
    double x_clic = -1e9, y_clic = -1e9;
    // False after a double click, so a third quick press starts a new pair instead of making a
    // second double.
    bool double_possible = false;
    // Smooth wheel deltas, summed until a notch's worth.
    double molette = 0;

    void redessiner() override {
        invalide = true;
        if (zone) gtk_widget_queue_draw(zone);
    }
    // Only one timer exists at a time, because arming cancels the previous one. The callback
    // clears the id before dispatching, so the core may re-arm from inside msg::Minuterie, and the
    // source then removes itself.
    void armer_minuterie(uint32_t ms) override {
        arreter_minuterie();
        minuterie = g_timeout_add(
            ms,
            +[](gpointer d) -> gboolean {
                auto* p = static_cast<PlateformeGtk*>(d);
                p->minuterie = 0;
                p->envoyer(msg::Minuterie{1});
                return G_SOURCE_REMOVE;
            },
            this);
    }
    void arreter_minuterie() override {
        if (minuterie) g_source_remove(minuterie);
        minuterie = 0;
    }
    void changer_curseur(CurseurSouris forme) override {
        if (!zone || !gtk_widget_get_window(zone)) return;
        // The call is skipped when the shape is already set and its cursor exists. Each shape's
        // cursor is created once and cached in curseurs.
        if (forme == curseur && curseurs.count(forme)) return;
        curseur = forme;
        if (!curseurs.count(forme)) {
            const char* nom = "default";
            switch (forme) {
                case CurseurSouris::Fleche: nom = "default"; break;
                case CurseurSouris::Texte: nom = "text"; break;
                case CurseurSouris::RedimEO: nom = "ew-resize"; break;
                case CurseurSouris::RedimNS: nom = "ns-resize"; break;
                case CurseurSouris::Deplacer: nom = "move"; break;
                case CurseurSouris::Interdit: nom = "not-allowed"; break;
            }
            curseurs[forme] = gdk_cursor_new_from_name(gtk_widget_get_display(zone), nom);
        }
        gdk_window_set_cursor(gtk_widget_get_window(zone), curseurs[forme]);
    }
    // The pointer stays with the window while a button is down (GTK's
    // implicit grab); a broken grab is the capture lost.
    void capturer_pointeur() override {}
    void liberer_pointeur() override {}
    void cocher_menu(uint16_t id, bool coche) override { cocher_item(coches, id, coche); }
    // Reads the keyboard's live modifier state, not an event's: Shift, Ctrl, and Alt as GDK's
    // Mod1.
    Modificateurs modificateurs() override {
        GdkDisplay* d = gdk_display_get_default();
        if (!d) return {};
        const guint etat = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(d));
        return {(etat & GDK_SHIFT_MASK) != 0, (etat & GDK_CONTROL_MASK) != 0, (etat & GDK_MOD1_MASK) != 0};
    }
    std::optional<std::string> lire_presse_papiers() override {
        // Waits in a nested loop until the clipboard owner answers. It returns nullopt when the
        // clipboard holds no text.
        gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        if (!t) return std::nullopt;
        std::string r(t);
        g_free(t);
        return r;
    }
    // The length is passed explicitly, so the string_view need not end in a null.
    bool ecrire_presse_papiers(std::string_view texte) override {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), texte.data(),
                               static_cast<gint>(texte.size()));
        return true;
    }
    BoutonBoite boite_message(std::string_view texte, StyleBoite style) override {
        return ouvrir_boite_message(fenetre ? GTK_WINDOW(fenetre) : nullptr, texte, style);
    }
    uint16_t menu_surgissant(const MenuSurgissant& menu) override {
        if (!zone) return 0;
        return ouvrir_menu_surgissant(zone, echelle, menu);
    }
    std::optional<std::string> dialogue_renommer(std::string_view nom) override {
        return ouvrir_dialogue_renommer(fenetre ? GTK_WINDOW(fenetre) : nullptr, nom);
    }
    // fenetre and zone are cleared before the destroy, so callbacks that test them (redessiner,
    // the signal and second-instance handlers, the key handler) treat the window as gone.
    // gtk_main_quit then lets executer_fenetre go on past gtk_main.
    void detruire_fenetre() override {
        arreter_minuterie();
        if (fenetre) {
            GtkWidget* f = fenetre;
            fenetre = nullptr;
            zone = nullptr;
            gtk_widget_destroy(f);
        }
        gtk_main_quit();
    }
    void presenter_fenetre() override {
        if (fenetre) gtk_window_present(GTK_WINDOW(fenetre));
    }
    // The genre travels as the idle callback's pointer: 1 for Gestionnaire and 0 for the
    // terminals. The callback runs on the GTK thread and finds the window through fenetre_unique.
    void poster_reveil(GenreReveil genre) override {
        // g_idle_add may be called from any thread.
        g_idle_add(
            +[](gpointer d) -> gboolean {
                if (fenetre_unique) {
                    if (GPOINTER_TO_INT(d) == 1)
                        fenetre_unique->envoyer(msg::ReveilGestionnaire{});
                    else
                        fenetre_unique->envoyer(msg::ReveilTerminaux{});
                }
                return G_SOURCE_REMOVE;
            },
            GINT_TO_POINTER(genre == GenreReveil::Gestionnaire ? 1 : 0));
    }
    std::chrono::steady_clock::time_point maintenant() override { return std::chrono::steady_clock::now(); }

    // Every event reaches the core through this synchronous call. A set defaut in the result means
    // the core left the message to default handling.
    IssueMessage envoyer(const MessageFenetre& m) { return procedure_fenetre(*this, m); }
};

Modificateurs modificateurs_de(guint etat) {
    return {(etat & GDK_SHIFT_MASK) != 0, (etat & GDK_CONTROL_MASK) != 0, (etat & GDK_MOD1_MASK) != 0};
}

// Converts logical to device pixels, rounding down: 10.6 at scale 2 gives 21, and -0.3 gives -1.
int32_t en_pixels(double v, int echelle) { return static_cast<int32_t>(std::floor(v * echelle)); }

// Paints in two stages. The core's picture goes into the back buffer only when it is invalid and
// the state can be borrowed. The buffer is then painted onto the widget at 1/s scale. Borrowing
// fails while a handler holds the state in a nested loop; the old buffer is shown and invalide
// stays set.
gboolean dessiner(GtkWidget* w, cairo_t* cr, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    const int s = std::max(gtk_widget_get_scale_factor(w), 1);
    const int lw = std::max(gtk_widget_get_allocated_width(w) * s, 1);
    const int lh = std::max(gtk_widget_get_allocated_height(w) * s, 1);
    if (!p->tampon || cairo_image_surface_get_width(p->tampon) != lw ||
        cairo_image_surface_get_height(p->tampon) != lh) {
        // Any size change, a scale change included, replaces the buffer: a 400×300 widget at scale
        // 2 needs an 800×600 buffer.
        if (p->tampon) cairo_surface_destroy(p->tampon);
        p->tampon = cairo_image_surface_create(CAIRO_FORMAT_RGB24, lw, lh);
        // The key only needs a unique address. Its destroy callback counts each buffer that cairo
        // actually frees.
        static cairo_user_data_key_t cle;
        cairo_surface_set_user_data(p->tampon, &cle, p,
                                    [](void* d) { ++static_cast<PlateformeGtk*>(d)->tampons_liberes; });
        ++p->tampons_crees;
        p->invalide = true;
    }
    if (p->invalide) {
        if (auto e = emprunter_etat_fenetre()) {
            cairo_t* c = cairo_create(p->tampon);
            peindre_fenetre(**e, *p->moyens, c);
            cairo_destroy(c);
            p->invalide = false;
            ++p->peintures;
#ifdef QV_ESSAIS
            // Test builds: the status bar as it changes, which the tests
            // read as a user reads it (which terminal, with the keyboard).
            if ((**e).barre_etat != p->barre_ecrite) {
                p->barre_ecrite = (**e).barre_etat;
                const std::string ligne = "barre : " + p->barre_ecrite + "\n";
                (void)!write(1, ligne.data(), ligne.size());
            }
#endif
        }
    }
    cairo_save(cr);
    // Undoing GTK's scale maps buffer pixels one to one onto device pixels, and nearest filtering
    // keeps them unblended.
    cairo_scale(cr, 1.0 / s, 1.0 / s);
    cairo_set_source_surface(cr, p->tampon, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
}

// Sizes go to the core in device pixels. The scale is refreshed first, so later mouse events use
// the same factor.
void taille_allouee(GtkWidget* w, GdkRectangle* a, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    p->echelle = std::max(gtk_widget_get_scale_factor(w), 1);
    p->envoyer(msg::Taille{a->width * p->echelle, a->height * p->echelle});
}

// The input method hears of each focus change before the core does. FALSE leaves GTK's own focus
// handling in place.
gboolean focus_change(GtkWidget*, GdkEventFocus* ev, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    if (p->im) {
        if (ev->in)
            gtk_im_context_focus_in(p->im);
        else
            gtk_im_context_focus_out(p->im);
    }
    p->envoyer(msg::Focus{ev->in != 0});
    return FALSE;
}

// TRUE keeps GTK from destroying the window; the core decides on msg::Fermer whether and when to
// close.
gboolean fermeture(GtkWidget*, GdkEvent*, gpointer d) {
    static_cast<PlateformeGtk*>(d)->envoyer(msg::Fermer{});
    return TRUE;
}

// Selects the first title and drops its submenu below it with the first entry highlighted, as for
// a menu opened from the keyboard. An empty bar, or a first title without a submenu, does nothing.
void ouvrir_premier_menu(PlateformeGtk* p) {
    if (!p->barre) return;
    GList* items = gtk_container_get_children(GTK_CONTAINER(p->barre));
    if (items) {
        GtkWidget* premier = GTK_WIDGET(items->data);
        GtkWidget* sous = gtk_menu_item_get_submenu(GTK_MENU_ITEM(premier));
        if (sous) {
            gtk_menu_shell_select_item(GTK_MENU_SHELL(p->barre), premier);
            gtk_menu_popup_at_widget(GTK_MENU(sous), premier, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
            gtk_menu_shell_select_first(GTK_MENU_SHELL(sous), TRUE);
        }
    }
    g_list_free(items);
}

// The core sees every non-modifier key first, as a virtual key. Only keys it leaves to default
// handling become characters, in this order: Alt+F4 closes; Ctrl gives a control character; Alt
// gives an Alt character; Enter, Tab and Escape give CR, TAB and ESC; anything else goes to the
// input method or falls back to the key's Unicode value. Every path returns TRUE, so the window's
// own handling never acts on the key.
gboolean touche_appuyee(GtkWidget*, GdkEventKey* ev, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    // Another client's XSendEvent: nothing a program can forge reaches a
    // root shell this way.
    if (ev->send_event) return TRUE;
    // A modifier press only arms or disarms the lone-Alt mark. Alt pressed while Shift or Ctrl is
    // already held does not count.
    if (touche_modificatrice(ev->keyval)) {
        p->alt_seul = (ev->keyval == GDK_KEY_Alt_L || ev->keyval == GDK_KEY_Alt_R) &&
                      !(ev->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK));
        return TRUE;
    }
    p->alt_seul = false;
    const Modificateurs mods = modificateurs_de(ev->state);
    const uint16_t vk = touche_virtuelle(ev->keyval);
    const IssueMessage r = p->envoyer(msg::Touche{vk, mods});
    if (!r.defaut) return TRUE;
    // The core may have closed the window while handling the key.
    if (!p->fenetre) return TRUE;
    // The key passes: its characters, as a translated key would give them.
    if (mods.alt && vk == vk::F4) {
        p->envoyer(msg::Fermer{});
        return TRUE;
    }
    // Ctrl and Alt held together match neither of the two branches and continue below.
    if (mods.ctrl && !mods.alt) {
        if (auto c = caractere_controle(ev->keyval)) p->envoyer(msg::Caractere{*c});
        return TRUE;
    }
    if (mods.alt && !mods.ctrl) {
        if (const gunichar u = gdk_keyval_to_unicode(ev->keyval)) p->envoyer(msg::AltCaractere{u});
        return TRUE;
    }
    if (vk == vk::ENTREE) {
        p->envoyer(msg::Caractere{U'\r'});
        return TRUE;
    }
    if (vk == vk::TAB) {
        p->envoyer(msg::Caractere{U'\t'});
        return TRUE;
    }
    if (vk == vk::ECHAP) {
        p->envoyer(msg::Caractere{U'\x1b'});
        return TRUE;
    }
    if (p->im && gtk_im_context_filter_keypress(p->im, ev)) return TRUE;
    // This fallback runs when the input method does not take the key. Control codes and DEL are
    // dropped, so a key without a printable value sends nothing.
    if (const gunichar u = gdk_keyval_to_unicode(ev->keyval); u >= 0x20 && u != 0x7f) p->envoyer(msg::Caractere{u});
    return TRUE;
}

gboolean touche_relachee(GtkWidget*, GdkEventKey* ev, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    if (ev->send_event) return TRUE;
    // Releasing an Alt still marked as lone opens the first menu; any other key pressed in between
    // clears the mark.
    if ((ev->keyval == GDK_KEY_Alt_L || ev->keyval == GDK_KEY_Alt_R) && p->alt_seul) {
        p->alt_seul = false;
        ouvrir_premier_menu(p);
        return TRUE;
    }
    // The input method also sees releases, so its filter gets both halves of each key.
    if (p->im) gtk_im_context_filter_keypress(p->im, ev);
    return TRUE;
}

// Committed text may hold several characters, and each code point becomes its own message. A null
// text sends nothing.
void texte_saisi(GtkIMContext*, gchar* texte, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    for (const gchar* c = texte; c && *c; c = g_utf8_next_char(c)) p->envoyer(msg::Caractere{g_utf8_get_char(c)});
}

msg::Souris souris(PlateformeGtk* p, msg::GenreSouris g, double x, double y, guint etat) {
    msg::Souris m;
    m.genre = g;
    m.x = en_pixels(x, p->echelle);
    m.y = en_pixels(y, p->echelle);
    m.mods = modificateurs_de(etat);
    // Taken from the event's state, so it reflects the left button as it was when the event
    // happened.
    m.gauche_enfonce = (etat & GDK_BUTTON1_MASK) != 0;
    return m;
}

gboolean bouton_appuye(GtkWidget* w, GdkEventButton* ev, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    // GDK's own double and triple presses are ignored: double clicks are
    // made below from GTK's time and distance.
    if (ev->send_event || ev->type != GDK_BUTTON_PRESS) return TRUE;
    // A click also gives the drawing area keyboard focus.
    gtk_widget_grab_focus(w);
    msg::GenreSouris g;
    if (ev->button == 1) {
        gint temps = 400, distance = 5;
        g_object_get(gtk_widget_get_settings(w), "gtk-double-click-time", &temps, "gtk-double-click-distance",
                     &distance, nullptr);
        // Compares this press with the previous left press. Presses at (10, 10) and then (13, 8),
        // 300 ms apart, make a double under a 400 ms, 5-pixel setting. The unsigned subtraction
        // stays correct across a wrap of the 32-bit millisecond clock.
        const bool double_clic = p->double_possible && ev->time - p->temps_clic <= static_cast<guint32>(temps) &&
                                 std::abs(ev->x - p->x_clic) <= distance && std::abs(ev->y - p->y_clic) <= distance;
        g = double_clic ? msg::GenreSouris::GaucheDouble : msg::GenreSouris::GaucheAppui;
        p->double_possible = !double_clic;
        p->temps_clic = ev->time;
        p->x_clic = ev->x;
        p->y_clic = ev->y;
    } else if (ev->button == 2) {
        g = msg::GenreSouris::MilieuAppui;
    } else if (ev->button == 3) {
        g = msg::GenreSouris::DroitAppui;
    } else {
        // Any button other than the first three is ignored.
        return TRUE;
    }
    p->envoyer(souris(p, g, ev->x, ev->y, ev->state));
    return TRUE;
}

gboolean bouton_relache(GtkWidget*, GdkEventButton* ev, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    if (ev->send_event) return TRUE;
    msg::GenreSouris g;
    if (ev->button == 1)
        g = msg::GenreSouris::GaucheRelache;
    else if (ev->button == 2)
        g = msg::GenreSouris::MilieuRelache;
    else if (ev->button == 3)
        g = msg::GenreSouris::DroitRelache;
    else
        return TRUE;
    // The event's state is the one before this release, so the left-button bit is cleared;
    // otherwise a left release would report the button as still down.
    p->envoyer(souris(p, g, ev->x, ev->y, ev->state & ~GDK_BUTTON1_MASK));
    return TRUE;
}

gboolean mouvement(GtkWidget*, GdkEventMotion* ev, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    if (ev->send_event) return TRUE;
    p->envoyer(souris(p, msg::GenreSouris::Mouvement, ev->x, ev->y, ev->state));
    // Each motion gives two messages with the same device position: the mouse event and a
    // PointCurseur.
    p->envoyer(msg::PointCurseur{en_pixels(ev->x, p->echelle), en_pixels(ev->y, p->echelle)});
    return TRUE;
}

gboolean molette(GtkWidget*, GdkEventScroll* ev, gpointer d) {
    auto* p = static_cast<PlateformeGtk*>(d);
    if (ev->send_event) return TRUE;
    int32_t delta = 0;
    if (ev->direction == GDK_SCROLL_UP) {
        delta = 120;
    } else if (ev->direction == GDK_SCROLL_DOWN) {
        delta = -120;
    } else if (ev->direction == GDK_SCROLL_SMOOTH) {
        // One notch counts 120, with up positive. Smooth deltas add up: three deltas of 0.4 reach
        // -144, so one notch of -120 is sent and -24 is kept. Amounts below a notch, and
        // horizontal scrolls, send nothing.
        p->molette -= ev->delta_y * 120.0;
        const double crans = std::trunc(p->molette / 120.0);
        delta = static_cast<int32_t>(crans * 120.0);
        p->molette -= crans * 120.0;
    }
    if (delta == 0) return TRUE;
    msg::Souris m = souris(p, msg::GenreSouris::Molette, ev->x, ev->y, ev->state);
    m.delta = delta;
    p->envoyer(m);
    return TRUE;
}

gboolean capture_perdue(GtkWidget*, GdkEvent*, gpointer d) {
    static_cast<PlateformeGtk*>(d)->envoyer(msg::CapturePerdue{});
    // FALSE leaves GTK's own handling of the broken grab in place.
    return FALSE;
}

// Decodes each icon size that icone_fenetre provides, skipping sizes with no image or a failed
// decode. The list holds its own reference to each pixbuf, which outlives the loader's unref, and
// the caller frees both.
GList* icones() {
    GList* liste = nullptr;
    for (int taille : {16, 24, 32, 48, 64, 128, 256}) {
        auto img = icone_fenetre(taille);
        if (!img) continue;
        GdkPixbufLoader* l = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!l) continue;
        if (gdk_pixbuf_loader_write(l, img->donnees, img->taille, nullptr) && gdk_pixbuf_loader_close(l, nullptr)) {
            if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(l)) liste = g_list_append(liste, g_object_ref(pb));
        } else {
            gdk_pixbuf_loader_close(l, nullptr);
        }
        g_object_unref(l);
    }
    return liste;
}

// Monitor scale × screen resolution; an unknown resolution counts as 96.
uint32_t dpi_de(int echelle, double resolution) {
    // At scale 2 with 96 the result is 192, and a resolution of 144 at scale 1 gives 144. The
    // result is never below 1.
    if (resolution <= 0) resolution = 96;
    return static_cast<uint32_t>(std::max<long>(std::lround(resolution * std::max(echelle, 1)), 1));
}

void fixer_taille_minimum(PlateformeGtk* p, uint32_t dpi, int echelle) {
    GdkGeometry minimum{};
    // The minimum is 480×320 at 96 dpi, given in logical units and so divided by the scale: dpi
    // 192 at scale 2 gives 480×320 again.
    minimum.min_width = static_cast<gint>(480 * dpi / 96 / static_cast<uint32_t>(echelle));
    minimum.min_height = static_cast<gint>(320 * dpi / 96 / static_cast<uint32_t>(echelle));
    gtk_window_set_geometry_hints(GTK_WINDOW(p->fenetre), nullptr, &minimum, GDK_HINT_MIN_SIZE);
}

// A later dpi (the scale or the screen's resolution changed) is taken as it
// is: new faces, cell and chrome lengths, panes laid out again. GTK keeps
// the window's logical size, so only a new scale changes the device size.
gboolean suivre_dpi(gpointer d) {
    // Also used as a timeout callback, so it always returns G_SOURCE_REMOVE, and a retry is a new
    // one-shot timeout.
    auto* p = static_cast<PlateformeGtk*>(d);
    if (!p->fenetre || !p->zone) return G_SOURCE_REMOVE;
    const int echelle = std::max(gtk_widget_get_scale_factor(p->zone), 1);
    const uint32_t dpi = dpi_de(echelle, gdk_screen_get_resolution(gtk_widget_get_screen(p->zone)));
    // A notification that changes neither value is ignored.
    if (dpi == p->moyens->dpi && echelle == p->echelle) return G_SOURCE_REMOVE;
    // The new painting means are built first so that the message can carry the new cell size. They
    // replace the old ones only once the core has accepted the change.
    auto moyens = creer_moyens_peinture(dpi);
    const IssueMessage r =
        p->envoyer(msg::ChangementDpi{dpi, moyens->polices.largeur_cellule, moyens->polices.hauteur_cellule});
    if (r.defaut) {
        // The state was borrowed (a nested loop of a handler): again soon.
        g_timeout_add(50, suivre_dpi, p);
        return G_SOURCE_REMOVE;
    }
    p->moyens = std::move(moyens);
    fixer_taille_minimum(p, dpi, echelle);
    // Only a scale change alters the device size. That size is sent after the new means and the
    // new minimum are in place.
    if (echelle != p->echelle) {
        p->echelle = echelle;
        p->envoyer(msg::Taille{gtk_widget_get_allocated_width(p->zone) * echelle,
                               gtk_widget_get_allocated_height(p->zone) * echelle});
    }
    return G_SOURCE_REMOVE;
}

void dpi_change(GObject*, GParamSpec*, gpointer d) { suivre_dpi(d); }

// Start values come from the primary monitor, or else the first one. A computed dpi below 97
// becomes 96, so a reported resolution of 90 gives 96.
uint32_t dpi_depart(int& echelle) {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!m && d) m = gdk_display_get_monitor(d, 0);
    echelle = m ? std::max(gdk_monitor_get_scale_factor(m), 1) : 1;
    const uint32_t dpi = dpi_de(echelle, gdk_screen_get_resolution(gdk_screen_get_default()));
    return dpi < 97 ? 96 : dpi;
}

}  // namespace

// Runs the whole life of the window on the calling thread. It returns after gtk_main ends, the
// state is removed and the results box has been waited on.
void executer_fenetre(const ConfigDemarrage& config, const std::optional<std::string>& profil,
                      std::shared_ptr<RecepteurRelais> recepteur) {
    // The end signals close the window as its close box would; they were
    // held back until their handlers exist, and may be pending already.
    sigset_t fin;
    sigemptyset(&fin);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&fin, s);
        g_unix_signal_add(
            s,
            +[](gpointer) -> gboolean {
                if (fenetre_unique && fenetre_unique->fenetre) fenetre_unique->envoyer(msg::Fermer{});
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
    pthread_sigmask(SIG_UNBLOCK, &fin, nullptr);

    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* d = g_getenv("DISPLAY");
        afficher_erreur_fatale(std::string("gtk_init_check : affichage X11 indisponible (DISPLAY=") + (d ? d : "") +
                               ")");
    }
    gdk_set_program_class("QuorvaneAdministrateur");
    // F10 belongs to the terminal; the dark title bar is the theme's.
    g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", "gtk-application-prefer-dark-theme", TRUE,
                 nullptr);

    // Shared because the window state keeps it as its platform; fenetre_unique is a plain pointer
    // to the same object.
    auto p = std::make_shared<PlateformeGtk>();
    fenetre_unique = p.get();
    int echelle = 1;
    const uint32_t dpi = dpi_depart(echelle);
    p->echelle = echelle;
    p->moyens = creer_moyens_peinture(dpi);
    Reglages reglages = charger_reglages(config.fichier_reglages);

    p->fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p->fenetre), TITRE_FENETRE);
    // The default is 1040×680 at 96 dpi, in logical units: dpi 144 at scale 1 gives 1560×1020.
    gtk_window_set_default_size(GTK_WINDOW(p->fenetre), static_cast<gint>(1040 * dpi / 96 / echelle),
                                static_cast<gint>(680 * dpi / 96 / echelle));
    fixer_taille_minimum(p.get(), dpi, echelle);
    // The list and its references are released right after being handed to the window.
    if (GList* l = icones()) {
        gtk_window_set_icon_list(GTK_WINDOW(p->fenetre), l);
        g_list_free_full(l, g_object_unref);
    }

    GtkWidget* boite = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    p->barre = creer_barre_menus(
        menu_barre(reglages),
        [](uint16_t id) {
            // Menu commands reach the window through fenetre_unique rather than through a captured
            // pointer.
            if (fenetre_unique) fenetre_unique->envoyer(msg::Commande{id});
        },
        p->coches);
    gtk_box_pack_start(GTK_BOX(boite), p->barre, FALSE, FALSE, 0);
    p->zone = gtk_drawing_area_new();
    // The drawing area must be focusable to take key focus at start and on clicks.
    gtk_widget_set_can_focus(p->zone, TRUE);
    gtk_widget_add_events(p->zone, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                       GDK_FOCUS_CHANGE_MASK);
    gtk_box_pack_start(GTK_BOX(boite), p->zone, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(p->fenetre), boite);

    // A simple input method; the text it commits goes to texte_saisi.
    p->im = gtk_im_context_simple_new();
    g_signal_connect(p->im, "commit", G_CALLBACK(texte_saisi), p.get());
    // The input method needs the drawing area's GdkWindow, which exists only once the widget is
    // realized.
    g_signal_connect(p->zone, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer d) {
                         gtk_im_context_set_client_window(static_cast<PlateformeGtk*>(d)->im, gtk_widget_get_window(w));
                     }),
                     p.get());
    g_signal_connect(p->zone, "draw", G_CALLBACK(dessiner), p.get());
    g_signal_connect(p->zone, "size-allocate", G_CALLBACK(taille_allouee), p.get());
    g_signal_connect(p->zone, "button-press-event", G_CALLBACK(bouton_appuye), p.get());
    g_signal_connect(p->zone, "button-release-event", G_CALLBACK(bouton_relache), p.get());
    g_signal_connect(p->zone, "motion-notify-event", G_CALLBACK(mouvement), p.get());
    g_signal_connect(p->zone, "scroll-event", G_CALLBACK(molette), p.get());
    g_signal_connect(p->zone, "grab-broken-event", G_CALLBACK(capture_perdue), p.get());
    g_signal_connect(p->fenetre, "focus-in-event", G_CALLBACK(focus_change), p.get());
    g_signal_connect(p->fenetre, "focus-out-event", G_CALLBACK(focus_change), p.get());
    // Before the window's own handler: mnemonics and accelerators never see
    // a key the terminal should get.
    g_signal_connect(p->fenetre, "key-press-event", G_CALLBACK(touche_appuyee), p.get());
    g_signal_connect(p->fenetre, "key-release-event", G_CALLBACK(touche_relachee), p.get());
    g_signal_connect(p->fenetre, "delete-event", G_CALLBACK(fermeture), p.get());
    // The screen's resolution follows GTK's Xft/DPI setting; the scale is
    // the widget's.
    g_signal_connect(p->zone, "notify::scale-factor", G_CALLBACK(dpi_change), p.get());
    g_signal_connect(gtk_widget_get_screen(p->zone), "notify::resolution", G_CALLBACK(dpi_change), p.get());
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-xft-dpi", G_CALLBACK(dpi_change), p.get());

    // The border colour has no counterpart here: refused, so the painter
    // draws the window's own frame.
    auto etat = creer_etat_fenetre(p, std::make_shared<ConfigDemarrage>(config), dpi, true, reglages);
    etat->largeur_cellule = p->moyens->polices.largeur_cellule;
    etat->hauteur_cellule = p->moyens->polices.hauteur_cellule;
    // Kept past the state: the shut-down waits on the connections let go.
    const std::shared_ptr<BoiteResultats> resultats = etat->boite;
    // From here on, the state is reached only by borrowing it.
    installer_etat_fenetre(std::move(etat));

    gtk_widget_show_all(p->fenetre);
    // From the first moment, keys go to the terminal and not to the menu bar.
    gtk_widget_grab_focus(p->zone);

    // A second start's request becomes the second-instance message, handled
    // on this thread; its answer goes back to the waiting sender.
    if (recepteur) {
        // The callback may run off the GTK thread. It queues the request for the GTK thread and
        // waits up to 4.5 seconds for the answer, returning 0 on a timeout, when the window is
        // gone, or when the core leaves the message to default handling. The idle callback deletes
        // the Demande; after a timeout it still runs and sets a promise that no one reads.
        recepteur->installer_rappel([](std::string_view charge) -> uint8_t {
#ifdef QV_ESSAIS
            std::string ligne = "profil recu : " + std::string(charge) + "\n";
            (void)!write(1, ligne.data(), ligne.size());
#endif
            struct Demande {
                std::string charge;
                std::promise<uint8_t> reponse;
            };
            auto* d = new Demande{std::string(charge), {}};
            auto futur = d->reponse.get_future();
            g_idle_add(
                +[](gpointer x) -> gboolean {
                    auto* dem = static_cast<Demande*>(x);
                    uint8_t r = 0;
                    if (fenetre_unique && fenetre_unique->fenetre) {
                        const IssueMessage i =
                            fenetre_unique->envoyer(msg::DeuxiemeInstance{ETIQUETTE_DEUXIEME_INSTANCE, dem->charge});
                        // The core's valeur is narrowed to one byte for the answer.
                        r = i.defaut ? 0 : static_cast<uint8_t>(i.valeur);
                    }
                    dem->reponse.set_value(r);
                    delete dem;
                    return G_SOURCE_REMOVE;
                },
                d);
            if (futur.wait_for(4500ms) != std::future_status::ready) return 0;
            return futur.get();
        });
    }

    // The first request to the manager, carrying the requested profile if there is one.
    if (auto e = emprunter_etat_fenetre()) (*e)->requete_gestionnaire(true, profil, 0, 0);

    // Returns once detruire_fenetre calls gtk_main_quit.
    gtk_main();

#ifdef QV_ESSAIS
    // Test builds: the back buffers' account, for the resize test.
    if (const char* v = g_getenv("QV_ESSAI_TAMPONS"); v && *v) {
        const std::string ligne = "tampons arriere : " + std::to_string(p->tampons_crees - p->tampons_liberes) +
                                  " vivant(s), " + std::to_string(p->tampons_crees) + " cree(s), " +
                                  std::to_string(p->peintures) + " peinture(s)\n";
        (void)!write(2, ligne.data(), ligne.size());
    }
#endif

    // What was copied stays on the clipboard after the window is gone, when
    // a clipboard manager takes it.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    retirer_etat_fenetre();
    // The wait is bounded at 1.5 seconds, so connections that are slow to close cannot hold up the
    // end of this function.
    resultats->attendre_retirees(1500ms);
}

}  // namespace qv
