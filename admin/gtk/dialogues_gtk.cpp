/*
 * Builds the GTK widgets behind the core's menus and boxes, and runs them. The menu bar is built
 * once. Each item's activation calls the given command with its id, and check items are recorded
 * in MenusCoches so that cocher_item can set them later without firing the command. Popups and
 * message boxes are modal: the popup runs a nested main loop until the menu closes and returns the
 * chosen id, and the boxes run gtk_dialog_run and map the response to the core's buttons. The
 * fatal-error box starts GTK itself when it is not up yet.
 */
#include "admin/gtk/dialogues_gtk.h"

#include <algorithm>
#include <memory>

#include "admin/fenetre/commandes.h"

namespace qv {

// Walks the label once. '&&' yields a literal '&' and skips its second character, a lone '&'
// becomes GTK's '_', and an existing '_' is doubled so that GTK shows it. For example, "&Fichier_A
// && B" becomes "_Fichier__A & B". A trailing '&' becomes a bare '_'.
std::string mnemonique_gtk(std::string_view l) {
    std::string r;
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == '&') {
            if (i + 1 < l.size() && l[i + 1] == '&') {
                r += '&';
                ++i;
            } else {
                r += '_';
            }
        } else if (l[i] == '_') {
            r += "__";
        } else {
            r += l[i];
        }
    }
    return r;
}

namespace {

// Data for one item's activate handler: its own copy of the command callback and the item's id.
// GTK deletes it through the destroy notify given to g_signal_connect_data.
struct RappelCommande {
    std::function<void(uint16_t)> commande;
    uint16_t id;
};

// The label with its shortcut hint on the right, dim, never an accelerator.
void remplir_item(GtkWidget* item, const ElementMenu& el) {
    // The 24-pixel spacing keeps the hint apart from the label, and packing the hint at the end
    // puts it on the right edge.
    GtkWidget* boite = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    GtkWidget* libelle = gtk_label_new(el.libelle.c_str());
    gtk_label_set_xalign(GTK_LABEL(libelle), 0.0f);
    gtk_box_pack_start(GTK_BOX(boite), libelle, TRUE, TRUE, 0);
    if (!el.indication.empty()) {
        GtkWidget* indication = gtk_label_new(el.indication.c_str());
        gtk_widget_set_opacity(indication, 0.6);
        gtk_label_set_xalign(GTK_LABEL(indication), 1.0f);
        gtk_box_pack_end(GTK_BOX(boite), indication, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(item), boite);
}

// The work area of the monitor the parent is on (the first one without a
// parent): the screen less the panels the window manager keeps.
GdkRectangle zone_de_travail(GtkWindow* parent) {
    // This default is returned as is when there is no display or no monitor can be found.
    GdkRectangle zone{0, 0, 1024, 768};
    GdkDisplay* affichage = gdk_display_get_default();
    if (!affichage) return zone;
    GdkWindow* fenetre = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    GdkMonitor* ecran = fenetre ? gdk_display_get_monitor_at_window(affichage, fenetre) : nullptr;
    // The fallback order is the parent's monitor, then the primary one, then monitor 0. Whichever
    // is found overwrites the default rectangle.
    if (!ecran) ecran = gdk_display_get_primary_monitor(affichage);
    if (!ecran) ecran = gdk_display_get_monitor(affichage, 0);
    if (ecran) gdk_monitor_get_workarea(ecran, &zone);
    return zone;
}

// A long text (the help) is laid out wide and scrolls within the work
// area, so the box with its buttons is always whole on the screen.
void ajuster_a_la_zone_de_travail(GtkWidget* boite, GtkWindow* parent) {
    // Only the first child of the message area is moved, and only when it is a label. Otherwise
    // the box keeps GTK's layout.
    GtkWidget* zone_message = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(boite));
    GList* enfants = gtk_container_get_children(GTK_CONTAINER(zone_message));
    GtkWidget* libelle = enfants ? GTK_WIDGET(enfants->data) : nullptr;
    g_list_free(enfants);
    if (!libelle || !GTK_IS_LABEL(libelle)) return;
    const GdkRectangle zone = zone_de_travail(parent);
    // Room for the title bar, the box's margins and its buttons.
    const int hauteur = std::max(zone.height - 220, 120);
    // The width is capped at 720 and floored at 240. A 1920×1080 work area gives 720 wide and 860
    // high, and a 300-pixel-wide area gives 240.
    const int largeur = std::max(std::min(zone.width - 120, 720), 240);
    gtk_label_set_max_width_chars(GTK_LABEL(libelle), 100);
    gtk_label_set_selectable(GTK_LABEL(libelle), FALSE);
    // The extra reference keeps the label alive after it leaves the message area, which drops that
    // container's hold, until the scrolled window takes it. It is released once the new parent
    // holds the label.
    g_object_ref(libelle);
    gtk_container_remove(GTK_CONTAINER(zone_message), libelle);
    GtkWidget* defilement = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(defilement), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    // Natural size passes up to the maxima, so a short text gives a box no bigger than it needs
    // and only a long text scrolls.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(defilement), TRUE);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(defilement), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(defilement), hauteur);
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(defilement), largeur);
    gtk_container_add(GTK_CONTAINER(defilement), libelle);
    g_object_unref(libelle);
    gtk_box_pack_start(GTK_BOX(zone_message), defilement, TRUE, TRUE, 0);
}

// GTK 3 no longer shows a message box's kind: the box carries its icon
// itself, as message boxes do elsewhere.
void poser_icone(GtkWidget* boite, const char* nom) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icone = gtk_image_new_from_icon_name(nom, GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(boite), icone);
    gtk_widget_show(icone);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

// Each item gets a fresh RappelCommande holding its own copy of the command, while separators get
// no handler. Check items are entered in coches before their first state is set, because
// cocher_item finds them there.
GtkWidget* creer_barre_menus(const std::vector<MenuBarre>& menus, std::function<void(uint16_t)> commande,
                             MenusCoches& coches) {
    GtkWidget* barre = gtk_menu_bar_new();
    for (const MenuBarre& m : menus) {
        GtkWidget* titre = gtk_menu_item_new_with_mnemonic(mnemonique_gtk(m.titre).c_str());
        GtkWidget* sous = gtk_menu_new();
        for (const ElementMenu& el : m.elements) {
            if (el.separateur) {
                gtk_menu_shell_append(GTK_MENU_SHELL(sous), gtk_separator_menu_item_new());
                continue;
            }
            // commande_a_cocher decides both the widget type and, further down, whether the item
            // is registered in coches.
            GtkWidget* item = commande_a_cocher(el.id) ? gtk_check_menu_item_new() : gtk_menu_item_new();
            remplir_item(item, el);
            if (el.grise) gtk_widget_set_sensitive(item, FALSE);
            auto* rappel = new RappelCommande{commande, el.id};
            // The handler id is kept so that cocher_item can block exactly this handler.
            const gulong h = g_signal_connect_data(
                item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                    auto* r = static_cast<RappelCommande*>(d);
                    r->commande(r->id);
                }),
                rappel, +[](gpointer d, GClosure*) { delete static_cast<RappelCommande*>(d); }, G_CONNECT_DEFAULT);
            if (commande_a_cocher(el.id)) {
                coches.items[el.id] = {GTK_CHECK_MENU_ITEM(item), h};
                // The initial state goes through cocher_item, so building the bar dispatches no
                // command.
                cocher_item(coches, el.id, el.coche);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(sous), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(titre), sous);
        gtk_menu_shell_append(GTK_MENU_SHELL(barre), titre);
    }
    return barre;
}

// An unknown id is ignored. set_active on a check item emits activate, so the handler is blocked
// around it to keep a state set by the core from reaching the core again as a command.
void cocher_item(MenusCoches& coches, uint16_t id, bool coche) {
    auto it = coches.items.find(id);
    if (it == coches.items.end()) return;
    auto [item, h] = it->second;
    g_signal_handler_block(item, h);
    gtk_check_menu_item_set_active(item, coche);
    g_signal_handler_unblock(item, h);
}

// Returns the id of the activated item, or 0 when the menu closes without a choice. Etat lives in
// this stack frame. The handlers pointing at it belong to the menu, which is destroyed before the
// frame ends.
uint16_t ouvrir_menu_surgissant(GtkWidget* zone, int echelle, const MenuSurgissant& menu) {
    struct Etat {
        GMainLoop* boucle;
        uint16_t choisi = 0;
    } etat{g_main_loop_new(nullptr, FALSE)};
    GtkWidget* m = gtk_menu_new();
    for (const ElementMenu& el : menu.elements) {
        if (el.separateur) {
            gtk_menu_shell_append(GTK_MENU_SHELL(m), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* item = gtk_menu_item_new();
        remplir_item(item, el);
        // An item whose id is 0 is greyed out too, since 0 is the answer for no choice and could
        // not be told from a dismissal.
        if (el.grise || el.id == 0) gtk_widget_set_sensitive(item, FALSE);
        // The id is stored on the item itself, so one handler body serves every item.
        g_object_set_data(G_OBJECT(item), "qv-id", GUINT_TO_POINTER(el.id));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* i, gpointer d) {
                             static_cast<Etat*>(d)->choisi =
                                 static_cast<uint16_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(i), "qv-id")));
                         }),
                         &etat);
        gtk_menu_shell_append(GTK_MENU_SHELL(m), item);
    }
    // The activation follows the deactivation in the same dispatch: the
    // loop ends after both.
    g_signal_connect(m, "deactivate",
                     G_CALLBACK(+[](GtkMenuShell*, gpointer d) { g_main_loop_quit(static_cast<Etat*>(d)->boucle); }),
                     &etat);
    gtk_widget_show_all(m);
    gtk_menu_attach_to_widget(GTK_MENU(m), zone, nullptr);
    // menu.x and menu.y are device pixels, and dividing by the scale gives GTK's logical
    // coordinates: (300, 200) at scale 2 becomes (150, 100). A scale below 1 counts as 1.
    const int e = echelle < 1 ? 1 : echelle;
    GdkRectangle r{menu.x / e, menu.y / e, 1, 1};
    // The current event, when there is one, ties the popup to the click that opened it.
    // gtk_get_current_event returns a copy, which is freed just after.
    GdkEvent* evenement = gtk_get_current_event();
    gtk_menu_popup_at_rect(GTK_MENU(m), gtk_widget_get_window(zone), &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           evenement);
    if (evenement) gdk_event_free(evenement);
    // If the popup did not appear, no deactivate signal would ever end the loop, so the loop runs
    // only while the menu is visible.
    if (gtk_widget_get_visible(m)) g_main_loop_run(etat.boucle);
    g_main_loop_unref(etat.boucle);
    gtk_widget_destroy(m);
    return etat.choisi;
}

// Information and MasquageOnglet get the information kind, and every other style gets the warning
// kind. The buttons carry responses 1 and 2, and a two-button box makes 2 the default. Only
// ConfirmationArret is labelled Oui/Non; the other two-button styles show OK/Annuler.
GtkWidget* creer_boite_message(GtkWindow* parent, std::string_view texte, StyleBoite style) {
    const bool info = style == StyleBoite::Information || style == StyleBoite::MasquageOnglet;
    GtkWidget* d = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        info ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", std::string(texte).c_str());
    gtk_window_set_title(GTK_WINDOW(d), TITRE_FENETRE);
    poser_icone(d, info ? "dialog-information-symbolic" : "dialog-warning-symbolic");
    // This runs before the buttons are added and touches only the message area.
    ajuster_a_la_zone_de_travail(d, parent);
    const bool oui_non = style == StyleBoite::ConfirmationArret;
    GtkWidget* b1 = gtk_dialog_add_button(GTK_DIALOG(d), oui_non ? "Oui" : "OK", 1);
    GtkWidget* defaut = b1;
    if (style != StyleBoite::Information) {
        defaut = gtk_dialog_add_button(GTK_DIALOG(d), oui_non ? "Non" : "Annuler", 2);
        gtk_dialog_set_default_response(GTK_DIALOG(d), 2);
    } else {
        gtk_dialog_set_default_response(GTK_DIALOG(d), 1);
    }
    // Only the two-button boxes get this key handler; a lone OK keeps GTK's own handling.
    if (defaut != b1) {
        // Tab and the arrows go from one button to the other and back, as
        // in a system message box, never to nothing.
        g_object_set_data(G_OBJECT(d), "qv-b1", b1);
        g_object_set_data(G_OBJECT(d), "qv-b2", defaut);
        g_signal_connect(d, "key-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventKey* ev, gpointer) -> gboolean {
                             switch (ev->keyval) {
                                 case GDK_KEY_Tab:
                                 case GDK_KEY_ISO_Left_Tab:
                                 case GDK_KEY_Left:
                                 case GDK_KEY_Right: {
                                     auto* a = GTK_WIDGET(g_object_get_data(G_OBJECT(w), "qv-b1"));
                                     auto* b = GTK_WIDGET(g_object_get_data(G_OBJECT(w), "qv-b2"));
                                     // Each of the four keys moves focus to whichever button lacks
                                     // it, so with two buttons Left and Right both lead to the
                                     // other one.
                                     gtk_widget_grab_focus(gtk_widget_has_focus(a) ? b : a);
                                     return TRUE;
                                 }
                                 default: return FALSE;
                             }
                         }),
                         nullptr);
    }
    return d;
}

// Response 1 maps to the first button and 2 to the second. Any other response, such as closing the
// box, counts as the second button in a two-button box and as OK in the single-button one.
BoutonBoite ouvrir_boite_message(GtkWindow* parent, std::string_view texte, StyleBoite style) {
    GtkWidget* d = creer_boite_message(parent, texte, style);
    const bool oui_non = style == StyleBoite::ConfirmationArret;
    const BoutonBoite premier = oui_non ? BoutonBoite::Oui : BoutonBoite::Ok;
    const BoutonBoite second = oui_non ? BoutonBoite::Non : BoutonBoite::Annuler;
    const bool deux = style != StyleBoite::Information;
    gtk_widget_show_all(d);
    // The safe answer has the keyboard from the start, and shows it.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), deux ? 2 : 1));
    gtk_window_set_focus_visible(GTK_WINDOW(d), TRUE);
    const int r = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    if (r == 1) return premier;
    if (r == 2) return second;
    return deux ? second : premier;  // closed
}

// Returns the entry's text on Enregistrer, which Enter also triggers because the entry activates
// the default response. It returns nullopt on Annuler or when the dialog is closed. An empty text
// is returned as an empty string. This function caps only the length, at 80 characters.
std::optional<std::string> ouvrir_dialogue_renommer(GtkWindow* parent, std::string_view nom) {
    GtkWidget* d = gtk_dialog_new_with_buttons(
        "Renommer le terminal", parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        "Annuler", GTK_RESPONSE_CANCEL, "Enregistrer", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    GtkWidget* contenu = gtk_dialog_get_content_area(GTK_DIALOG(d));
    gtk_container_set_border_width(GTK_CONTAINER(contenu), 10);
    gtk_box_set_spacing(GTK_BOX(contenu), 8);
    GtkWidget* libelle = gtk_label_new(
        "Nom affiché (80 caractères au plus, sans guillemet ni barre oblique inverse ; vide : nom par défaut). "
        "Le terminal n'est ni arrêté ni recréé.");
    gtk_label_set_line_wrap(GTK_LABEL(libelle), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(libelle), 50);
    gtk_label_set_xalign(GTK_LABEL(libelle), 0.0f);
    GtkWidget* champ = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(champ), 80);
    gtk_entry_set_text(GTK_ENTRY(champ), std::string(nom).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(champ), TRUE);
    gtk_box_pack_start(GTK_BOX(contenu), libelle, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(contenu), champ, FALSE, FALSE, 0);
    gtk_widget_show_all(d);
    gtk_widget_grab_focus(champ);
    gtk_window_set_focus_visible(GTK_WINDOW(d), TRUE);
    // The whole old name is selected, so typing replaces it.
    gtk_editable_select_region(GTK_EDITABLE(champ), 0, -1);
    const int r = gtk_dialog_run(GTK_DIALOG(d));
    std::optional<std::string> texte;
    // The text is copied into the std::string before destroy, which frees the entry and its
    // buffer.
    if (r == GTK_RESPONSE_OK) texte = gtk_entry_get_text(GTK_ENTRY(champ));
    gtk_widget_destroy(d);
    return texte;
}

}  // namespace qv

namespace qv {

// This may run before executer_fenetre has started GTK. In that case it tries the same X11 backend
// and program class itself, and returns silently if no display opens.
void afficher_erreur_fatale_gtk(std::string_view texte) {
    // Before the window exists GTK may not be up yet: a display that does
    // not open leaves the text to standard error alone.
    if (!gdk_display_get_default()) {
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) return;
        gdk_set_program_class("QuorvaneAdministrateur");
    }
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          std::string(texte).c_str());
    // The product's name as caption, and the error icon: the same box as
    // the desktop's refusal.
    gtk_window_set_title(GTK_WINDOW(d), "Quorvane");
    poser_icone(d, "dialog-error-symbolic");
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    // The OK button takes focus, so Enter answers it at once.
    if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK)) gtk_widget_grab_focus(ok);
    gtk_window_present(GTK_WINDOW(d));
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    // The box is gone from the screen before the process ends.
    gdk_display_flush(gdk_display_get_default());
}

}  // namespace qv
