/*
 * Builds and drives one GTK toplevel window holding a WebKit view. The constructor applies the
 * window configuration, registers the "webvue" script-message handler with reply, injects the
 * application's global scripts (plus the test probe script when set) at document start, connects
 * every signal to the static handlers below and loads the page under ORIGINE_PAGE. Geometry
 * getters and setters convert between GTK's logical units and device pixels through the window's
 * scale factor. A page message becomes an Invocation handed to the application's router, and its
 * reply is posted back to the main context and built there in the page's JavaScript context. Once
 * "destroy" has run, fenetre_ and vue_ are null and the methods that check them return the
 * "fenêtre détruite" failure.
 */
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "desktop/webvue/application_gtk.h"
#include "desktop/webvue/rendu_logiciel.h"

namespace qv::webvue {

namespace {

// Shared failure for every method that finds fenetre_ or vue_ already cleared by sur_destruction.
Echec<std::string> detruite() { return echec("fenêtre détruite"); }

// A reply in transit to the main context: it holds the references on reponse and contexte taken in
// sur_message, and repondre releases them and deletes it.
struct ReponseEnVol {
    WebKitScriptMessageReply* reponse;
    JSCContext* contexte;
    std::string json;
};

// On the GTK thread only: the reply value is made in the page's context.
gboolean repondre(gpointer donnees) {
    // When json does not parse (null or undefined value), a fixed error object replaces it; for
    // instance a command whose success text is not valid JSON makes "{\"ok\":" + text + "}"
    // unreadable and the page gets this error instead.
    auto* r = static_cast<ReponseEnVol*>(donnees);
    JSCValue* valeur = jsc_value_new_from_json(r->contexte, r->json.c_str());
    if (valeur == nullptr || jsc_value_is_undefined(valeur)) {
        if (valeur) g_object_unref(valeur);
        valeur = jsc_value_new_from_json(r->contexte, "{\"err\":\"erreur interne : réponse illisible\"}");
    }
    // A null value would crash the engine: there is always one here.
    webkit_script_message_reply_return_value(r->reponse, valeur);
    // Releases the value and the two references taken in sur_message; G_SOURCE_REMOVE makes the
    // call run once.
    g_object_unref(valeur);
    webkit_script_message_reply_unref(r->reponse);
    g_object_unref(r->contexte);
    delete r;
    return G_SOURCE_REMOVE;
}

}  // namespace

FenetreGtk::FenetreGtk(ApplicationGtk& application, const FenetreConfiguree& c)
    : application_(application), etiquette_(c.etiquette) {
    fenetre_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(fenetre_, c.titre.c_str());
    gtk_window_set_default_size(fenetre_, static_cast<int>(c.largeur), static_cast<int>(c.hauteur));
    gtk_window_set_resizable(fenetre_, c.redimensionnable);
    gtk_window_set_decorated(fenetre_, c.decoree);
    if (c.centree) gtk_window_set_position(fenetre_, GTK_WIN_POS_CENTER);
    // Size hints are set only when at least one minimum is positive.
    if (c.largeur_min > 0 || c.hauteur_min > 0) {
        GdkGeometry g{};
        g.min_width = static_cast<int>(c.largeur_min);
        g.min_height = static_cast<int>(c.hauteur_min);
        gtk_window_set_geometry_hints(fenetre_, nullptr, &g, GDK_HINT_MIN_SIZE);
    }

    WebKitUserContentManager* contenu = webkit_user_content_manager_new();
    // The handler name here and the detail of the signal on the next line must stay identical, or
    // messages reach no handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(contenu, "webvue", nullptr);
    g_signal_connect(contenu, "script-message-with-reply-received::webvue", G_CALLBACK(sur_message), this);
    // A copy, so appending the probe script leaves the application's list unchanged.
    std::vector<std::string> scripts = application.contexte().scripts_globaux;
    if (!application.essai().script_sonde.empty()) scripts.push_back(application.essai().script_sonde);
    for (const auto& s : scripts) {
        // Top frame only, and before any script of the page itself runs.
        WebKitUserScript* u = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenu, u);
        webkit_user_script_unref(u);
    }
    vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", application.contexte_web(),
                                        "user-content-manager", contenu, nullptr));
    // The local reference is dropped once the view has been built with the content manager.
    g_object_unref(contenu);
    WebKitSettings* reglages = webkit_web_view_get_settings(vue_);
    webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
    webkit_settings_set_enable_developer_extras(reglages, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(reglages, application.essai().console_sur_sortie);
    // With software GL, hardware acceleration and WebGL are both turned off.
    if (gl_logiciel()) {
        webkit_settings_set_hardware_acceleration_policy(reglages, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_webgl(reglages, FALSE);
    }
    // Held in a shared_ptr so message callbacks can keep a weak_ptr that turns null once the
    // window is gone.
    canaux_ = std::make_shared<PuitsCanaux>(vue_);

    g_signal_connect(vue_, "decide-policy", G_CALLBACK(sur_politique), this);
    g_signal_connect(vue_, "permission-request", G_CALLBACK(sur_permission), this);
    g_signal_connect(vue_, "create", G_CALLBACK(sur_creation), this);
    g_signal_connect(vue_, "load-changed", G_CALLBACK(sur_chargement), this);
    // Press and release share one handler, which tells them apart by event type.
    g_signal_connect(vue_, "button-press-event", G_CALLBACK(sur_bouton), this);
    g_signal_connect(vue_, "button-release-event", G_CALLBACK(sur_bouton), this);
    g_signal_connect(fenetre_, "delete-event", G_CALLBACK(sur_suppression), this);
    g_signal_connect(fenetre_, "destroy", G_CALLBACK(sur_destruction), this);
    g_signal_connect(fenetre_, "configure-event", G_CALLBACK(sur_configuration), this);
    g_signal_connect(fenetre_, "focus-in-event", G_CALLBACK(sur_focus), this);
    g_signal_connect(fenetre_, "focus-out-event", G_CALLBACK(sur_focus), this);
    g_signal_connect(fenetre_, "window-state-event", G_CALLBACK(sur_etat), this);
    if (application.essai().console_sur_sortie) {
        // Tests see each time the window is mapped, and where.
        g_signal_connect(fenetre_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer soi) -> gboolean {
                             auto* f = static_cast<FenetreGtk*>(soi);
                             auto p = f->position_exterieure();
                             auto t = f->taille_interieure();
                             std::printf("webvue : fenêtre %s affichée à %d,%d en %ux%u\n", f->etiquette_.c_str(),
                                         p ? p->x : -1, p ? p->y : -1, t ? t->largeur : 0, t ? t->hauteur : 0);
                             std::fflush(stdout);
                             return FALSE;
                         }),
                         this);
    }

    gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));
    gtk_widget_show(GTK_WIDGET(vue_));
    // The address starts with ORIGINE_PAGE + "/", the only prefix sur_politique lets the view
    // navigate to.
    std::string adresse = std::string(ORIGINE_PAGE) + "/" + c.page;
    webkit_web_view_load_uri(vue_, adresse.c_str());
    if (c.maximisee) gtk_window_maximize(fenetre_);
    if (c.visible) gtk_widget_show(GTK_WIDGET(fenetre_));
}

FenetreGtk::~FenetreGtk() {
    // Skipped when "destroy" already ran; otherwise destroying emits "destroy" and sur_destruction
    // runs while this object is still alive.
    if (fenetre_ != nullptr) gtk_widget_destroy(GTK_WIDGET(fenetre_));
}

int FenetreGtk::echelle() const {
    // At least 1, so the setters' divisions by the scale never divide by zero; 1 after destruction
    // too.
    return fenetre_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(fenetre_))) : 1;
}

std::string FenetreGtk::origine_page() const {
    if (vue_ == nullptr) return {};
    const char* adresse = webkit_web_view_get_uri(vue_);
    if (adresse == nullptr) return {};
    GUri* uri = g_uri_parse(adresse, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return {};
    std::string origine = std::string(g_uri_get_scheme(uri)) + "://";
    if (const char* hote = g_uri_get_host(uri)) origine += hote;
    if (g_uri_get_port(uri) != -1) origine += ":" + std::to_string(g_uri_get_port(uri));
    g_uri_unref(uri);
    return origine;
}

Resultat<bool> FenetreGtk::est_minimisee() const {
    if (!fenetre_) return detruite();
    // An unrealized window has no GdkWindow, so the answer is a failure rather than false.
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(fenetre_));
    if (w == nullptr) return echec("fenêtre non réalisée");
    return (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Resultat<bool> FenetreGtk::est_maximisee() const {
    if (!fenetre_) return detruite();
    return gtk_window_is_maximized(fenetre_) != FALSE;
}

Resultat<bool> FenetreGtk::est_visible() const {
    if (!fenetre_) return detruite();
    return gtk_widget_get_visible(GTK_WIDGET(fenetre_)) != FALSE;
}

Resultat<Position> FenetreGtk::position_exterieure() const {
    if (!fenetre_) return detruite();
    int x = 0, y = 0;
    gtk_window_get_position(fenetre_, &x, &y);
    // Logical to device pixels: at scale 2, a GTK position of 100,50 is reported as 200,100.
    return Position{x * echelle(), y * echelle()};
}

Resultat<Taille> FenetreGtk::taille_interieure() const {
    if (!fenetre_) return detruite();
    int l = 0, h = 0;
    gtk_window_get_size(fenetre_, &l, &h);
    // Negative sizes are clamped to 0 before the unsigned cast.
    return Taille{static_cast<uint32_t>(std::max(0, l * echelle())), static_cast<uint32_t>(std::max(0, h * echelle()))};
}

Resultat<double> FenetreGtk::facteur_echelle() const {
    if (!fenetre_) return detruite();
    return static_cast<double>(echelle());
}

namespace {

// The monitor's work area in device pixels at that monitor's own scale: 0,0 1920x1080 at scale 2
// gives 0,0 3840x2160 with factor 2.0.
Moniteur zone_moniteur(GdkMonitor* m) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(m, &r);
    int s = std::max(1, gdk_monitor_get_scale_factor(m));
    return Moniteur{r.x * s, r.y * s, static_cast<uint32_t>(std::max(0, r.width * s)),
                    static_cast<uint32_t>(std::max(0, r.height * s)), static_cast<double>(s)};
}

}  // namespace

// Needs no window, so it still answers after destruction; monitors the display returns as null are
// skipped.
Resultat<std::vector<Moniteur>> FenetreGtk::moniteurs() const {
    GdkDisplay* d = gdk_display_get_default();
    if (d == nullptr) return echec("aucun affichage");
    std::vector<Moniteur> zones;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(d, i)) zones.push_back(zone_moniteur(m));
    return zones;
}

Resultat<Moniteur> FenetreGtk::moniteur_principal() const {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (m == nullptr) return echec("aucun moniteur principal");
    return zone_moniteur(m);
}

Statut FenetreGtk::fixer_position(Position p) {
    if (!fenetre_) return detruite();
    // Device to logical pixels with truncating division: at scale 2, x = 201 moves to logical 100.
    gtk_window_move(fenetre_, p.x / echelle(), p.y / echelle());
    return {};
}

Statut FenetreGtk::fixer_taille(Taille t) {
    if (!fenetre_) return detruite();
    int s = echelle();
    // Each side is capped at INT32_MAX before the int cast, divided by the scale and kept at least
    // 1: width 1 at scale 2 gives 0, raised to 1.
    gtk_window_resize(fenetre_, std::max(1, static_cast<int>(std::min<uint32_t>(t.largeur, INT32_MAX) / s)),
                      std::max(1, static_cast<int>(std::min<uint32_t>(t.hauteur, INT32_MAX) / s)));
    return {};
}

Statut FenetreGtk::maximiser() {
    if (!fenetre_) return detruite();
    gtk_window_maximize(fenetre_);
    return {};
}

Statut FenetreGtk::montrer() {
    if (!fenetre_) return detruite();
    gtk_widget_show(GTK_WIDGET(fenetre_));
    return {};
}

Statut FenetreGtk::focaliser() {
    if (!fenetre_) return detruite();
    // Presenting raises and focuses the window, showing it if hidden.
    gtk_window_present(fenetre_);
    return {};
}

Statut FenetreGtk::fermer() {
    if (!fenetre_) return detruite();
    // Closing goes through "delete-event" like a user close, so sur_suppression emits
    // FermetureDemandee first.
    gtk_window_close(fenetre_);
    return {};
}

Statut FenetreGtk::evaluer_script(const std::string& script) {
    if (!vue_) return detruite();
    // Fire and forget: no callback, so the script's result and errors are dropped.
    webkit_web_view_evaluate_javascript(vue_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

void FenetreGtk::emettre(const EvenementFenetre& e) {
    // Every listener the application holds is called in turn, synchronously, on the thread that
    // emits.
    for (const auto& ecouteur : application_.ecouteurs()) ecouteur(*this, e);
}

gboolean FenetreGtk::sur_suppression(GtkWidget*, GdkEvent*, gpointer soi) {
    static_cast<FenetreGtk*>(soi)->emettre({GenreEvenementFenetre::FermetureDemandee});
    return FALSE;  // a close is never prevented
}

void FenetreGtk::sur_destruction(GtkWidget*, gpointer soi) {
    auto* f = static_cast<FenetreGtk*>(soi);
    // Runs once: a second "destroy" finds fenetre_ cleared and returns. Channels are closed before
    // listeners hear Detruite, and the pointers are cleared before the application is told, so
    // later calls fail with detruite.
    if (f->fenetre_ == nullptr) return;
    f->canaux_->fermer();
    f->emettre({GenreEvenementFenetre::Detruite});
    f->fenetre_ = nullptr;
    f->vue_ = nullptr;
    f->application_.fenetre_detruite();
}

gboolean FenetreGtk::sur_configuration(GtkWidget*, GdkEventConfigure*, gpointer soi) {
    auto* f = static_cast<FenetreGtk*>(soi);
    auto p = f->position_exterieure();
    auto t = f->taille_interieure();
    // Deplacee and Redimensionnee are emitted only when the value differs from the last one seen,
    // so a configure event that changes nothing emits nothing.
    if (p && (p->x != f->derniere_position_.x || p->y != f->derniere_position_.y)) {
        f->derniere_position_ = *p;
        f->emettre({GenreEvenementFenetre::Deplacee});
    }
    if (t && (t->largeur != f->derniere_taille_.largeur || t->hauteur != f->derniere_taille_.hauteur)) {
        f->derniere_taille_ = *t;
        f->emettre({GenreEvenementFenetre::Redimensionnee});
    }
    return FALSE;
}

gboolean FenetreGtk::sur_focus(GtkWidget*, GdkEventFocus* e, gpointer soi) {
    // The event's in flag tells focus gained (non-zero) from focus lost.
    static_cast<FenetreGtk*>(soi)->emettre({GenreEvenementFenetre::Focus, e->in != 0});
    return FALSE;
}

// Runs before the engine takes the event: the notice reaches the page
// ahead of the keys typed after the press, which the engine may hand over
// before the press itself (its pointer events wait in a queue of their own).
gboolean FenetreGtk::sur_bouton(GtkWidget*, GdkEventButton* e, gpointer soi) {
    auto* f = static_cast<FenetreGtk*>(soi);
    // A double or triple click comes as a second event beside its press.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return FALSE;
    // Calls the page's hook only if it exists, e.g. window.__webvue_appui &&
    // __webvue_appui("presse", 12345) with the event time; FALSE still hands the event to the
    // engine.
    const std::string script = std::string("window.__webvue_appui && __webvue_appui(\"") +
                               (e->type == GDK_BUTTON_PRESS ? "presse" : "relache") + "\", " + std::to_string(e->time) +
                               ")";
    (void)f->evaluer_script(script);
    return FALSE;
}

gboolean FenetreGtk::sur_etat(GtkWidget*, GdkEventWindowState*, gpointer soi) {
    static_cast<FenetreGtk*>(soi)->emettre({GenreEvenementFenetre::EtatChange});
    return FALSE;
}

gboolean FenetreGtk::sur_message(WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* reponse,
                                 gpointer soi) {
    auto* f = static_cast<FenetreGtk*>(soi);
    // The reply and the context are referenced so they outlive this handler; repondre releases
    // both.
    webkit_script_message_reply_ref(reponse);
    JSCContext* contexte = jsc_value_get_context(valeur);
    g_object_ref(contexte);
    // The reply may come from any thread, so it is carried to the default main context; success
    // text is inserted as raw JSON, while an error text is encoded as a JSON string with invalid
    // UTF-8 replaced.
    Reponse r([reponse, contexte](bool ok, std::string texte) {
        std::string json =
            ok ? "{\"ok\":" + texte + "}"
               : "{\"err\":" + nlohmann::json(texte).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                     "}";
        g_main_context_invoke(nullptr, repondre, new ReponseEnVol{reponse, contexte, std::move(json)});
    });
    std::string texte;
    // A message that is not a string leaves texte empty for analyser_message.
    if (jsc_value_is_string(valeur)) {
        gchar* t = jsc_value_to_string(valeur);
        texte = t;
        g_free(t);
    }
    auto message = analyser_message(texte);
    // Returning TRUE keeps the reply pending for the Reponse, which has just rejected it.
    if (!message) {
        r.rejeter(message.erreur());
        return TRUE;
    }
    Invocation inv;
    inv.commande = std::move(message->commande);
    inv.arguments = std::move(message->arguments);
    inv.fenetre = f->etiquette_;
    inv.origine = f->origine_page();
    inv.reponse = std::move(r);
    inv.etats = &f->application_.etats();
    inv.pool = &f->application_.pool();
    std::weak_ptr<PuitsCanaux> puits = f->canaux_;
    // The load number taken now is passed with every later channel lookup for this call.
    uint64_t chargement = f->canaux_->chargement();
    // Only a channel the page made for this call: an id no channel has
    // would have the program push into nothing until detached.
    inv.canal = [puits, chargement, connus = std::move(message->canaux)](uint64_t id) -> std::shared_ptr<CanalPage> {
        if (std::find(connus.begin(), connus.end(), id) == connus.end()) return nullptr;
        auto p = puits.lock();
        return p ? p->canal(chargement, id) : nullptr;
    };
    // From here the reply belongs to the invocation and the router.
    f->application_.routeur().traiter(std::move(inv));
    return TRUE;
}

gboolean FenetreGtk::sur_politique(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // New-window requests are always refused.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* adresse = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string prefixe = std::string(ORIGINE_PAGE) + "/";
        // Only addresses under ORIGINE_PAGE + "/" load; the slash in the prefix means a host that
        // merely begins with the same text is refused.
        if (adresse != nullptr && std::string_view(adresse).starts_with(prefixe)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    // Other decision types keep WebKit's default handling.
    return FALSE;
}

gboolean FenetreGtk::sur_permission(WebKitWebView*, WebKitPermissionRequest* demande, gpointer soi) {
    auto* f = static_cast<FenetreGtk*>(soi);
    // The page pastes through the asynchronous clipboard: its own read is
    // the one request granted.
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(demande) && f->origine_page() == ORIGINE_PAGE) {
        webkit_permission_request_allow(demande);
    } else {
        webkit_permission_request_deny(demande);
    }
    return TRUE;
}

// Returning null means no view is created for the page's window requests.
GtkWidget* FenetreGtk::sur_creation(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void FenetreGtk::sur_chargement(WebKitWebView*, WebKitLoadEvent evenement, gpointer soi) {
    // Each committed load advances the channel sink's load number, which sur_message captures for
    // its lookups.
    if (evenement == WEBKIT_LOAD_COMMITTED) static_cast<FenetreGtk*>(soi)->canaux_->nouveau_chargement();
}

}  // namespace qv::webvue
