/*
 * Builds the GTK application and serves its page files. construire selects the X11 backend, opens
 * the display, gives the web engine a per-user data folder (or an in-memory store when the folder
 * can't be prepared), marks the quor scheme secure and CORS-enabled, sets the default icon and
 * hands everything to ApplicationGtk. Its constructor computes the final policy, registers servir
 * as the quor handler with itself as user data, and adds the framework's own commands to the
 * router. executer creates the start-up windows, runs the preparation and the Pret callback, then
 * runs the GTK loop while any window lives. It then reports Sortie and ends the process with code
 * 0.
 */
#include <libsoup/soup.h>
#include <cstdlib>

#include "desktop/webvue/application_gtk.h"

namespace qv::webvue {

namespace {

// Answers with an empty 404 text/plain body; both local references are released once the request
// is finished.
void repondre_introuvable(WebKitURISchemeRequest* demande) {
    GInputStream* vide = g_memory_input_stream_new();
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(vide, 0);
    webkit_uri_scheme_response_set_status(r, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(r, "text/plain");
    webkit_uri_scheme_request_finish_with_response(demande, r);
    g_object_unref(r);
    g_object_unref(vide);
}

// quor://app/<path>: the file stored under exactly that path, with the
// page's policy as a header; anything else is 404.
void servir(WebKitURISchemeRequest* demande, gpointer donnees) {
    // donnees is the ApplicationGtk registered as user data in its constructor, so it must outlive
    // the web context's use of this handler.
    auto* application = static_cast<ApplicationGtk*>(donnees);
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(demande), G_URI_FLAGS_ENCODED, nullptr);
    bool hote_ok = uri != nullptr && g_strcmp0(g_uri_get_host(uri), "app") == 0 && g_uri_get_port(uri) == -1;
    // The path is copied before the URI is released, because g_uri_get_path returns memory the URI
    // owns.
    std::string chemin = uri != nullptr ? g_uri_get_path(uri) : "";
    if (uri != nullptr) g_uri_unref(uri);
    const FichierPage* fichier = hote_ok ? application->contexte().fichiers.chercher(chemin) : nullptr;
    if (fichier == nullptr) return repondre_introuvable(demande);
    auto corps = contenu_fichier(*fichier);
    // A listed file whose content cannot be had is also answered 404.
    if (!corps) return repondre_introuvable(demande);
    // g_bytes_new copies the content, so corps may go out of scope before the engine reads the
    // stream.
    GBytes* octets = g_bytes_new(corps->data(), corps->size());
    GInputStream* flux = g_memory_input_stream_new_from_bytes(octets);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flux, static_cast<gint64>(corps->size()));
    webkit_uri_scheme_response_set_status(r, 200, "OK");
    // The std::string supplies the null-terminated text the C calls need.
    std::string mime(fichier->mime);
    webkit_uri_scheme_response_set_content_type(r, mime.c_str());
    SoupMessageHeaders* entetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(entetes, "Content-Type", mime.c_str());
    // Every served file carries the policy computed once in the constructor, which includes the
    // page scripts' hashes.
    soup_message_headers_append(entetes, "Content-Security-Policy", application->politique_finale().c_str());
    // nosniff keeps the engine on the declared type instead of guessing it from the bytes.
    soup_message_headers_append(entetes, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(r, entetes);
    webkit_uri_scheme_request_finish_with_response(demande, r);
    g_object_unref(r);
    g_object_unref(flux);
    g_bytes_unref(octets);
}

// Decodes each PNG and sets the list as the default icon for GTK windows created afterwards;
// undecodable images are skipped, and nothing is set when there is no icon or none decodes.
void installer_icone(const std::optional<Icone>& icone) {
    if (!icone) return;
    GList* liste = nullptr;
    for (const auto& png : icone->images_png) {
        GdkPixbufLoader* chargeur = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (chargeur == nullptr) continue;
        // A loader's pixbuf is complete only after close; the failure branch still closes it
        // before it is released.
        if (gdk_pixbuf_loader_write(chargeur, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(chargeur, nullptr)) {
            // The pixbuf belongs to the loader, so the list takes its own reference before the
            // loader is unreferenced below.
            if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(chargeur))
                liste = g_list_append(liste, g_object_ref(image));
        } else {
            gdk_pixbuf_loader_close(chargeur, nullptr);
        }
        g_object_unref(chargeur);
    }
    if (liste != nullptr) gtk_window_set_default_icon_list(liste);
    // Drops the list's own references; on an empty list this does nothing.
    g_list_free_full(liste, g_object_unref);
}

}  // namespace

// Builder setters return *this for chaining; each replaces the earlier value, except
// ecouteur_fenetre, which adds.
ConstructeurApplication& ConstructeurApplication::preparation(Preparation p) {
    preparation_ = std::move(p);
    return *this;
}

// Listeners accumulate in call order and all of them are handed to the application.
ConstructeurApplication& ConstructeurApplication::ecouteur_fenetre(EcouteurFenetre e) {
    ecouteurs_.push_back(std::move(e));
    return *this;
}

ConstructeurApplication& ConstructeurApplication::aiguilleur(Aiguilleur a) {
    aiguilleur_ = std::move(a);
    return *this;
}

ConstructeurApplication& ConstructeurApplication::essai(OptionsEssai o) {
    essai_ = std::move(o);
    return *this;
}

// The backend choice must precede gtk_init_check to take effect. The builder's members are moved
// into the application, so the builder is spent after this call.
Resultat<std::unique_ptr<Application>> ConstructeurApplication::construire(ContexteApplication contexte) {
    // The window places itself: only X11 lets it.
    gdk_set_allowed_backends("x11");
    // The failure text shows DISPLAY as found; an unset variable gives "(DISPLAY=)".
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* affichage = std::getenv("DISPLAY");
        return echec(std::string("affichage X11 inaccessible (DISPLAY=") + (affichage ? affichage : "") + ")");
    }
    WebKitWebsiteDataManager* donnees = nullptr;
    auto dossier = dossier_utilisateur(contexte.configuration.identifiant);
    // Persistent web data needs both a resolvable folder and a successful preparation; otherwise
    // it lives in memory for this run only.
    if (dossier && preparer_dossier_utilisateur(contexte.configuration.identifiant).ok()) {
        std::string cache = *dossier + "/cache";
        donnees = webkit_website_data_manager_new("base-data-directory", dossier->c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
    } else {
        donnees = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(donnees);
    g_object_unref(donnees);
    WebKitSecurityManager* securite = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(securite, "quor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, "quor");
    // The icon is set here, before executer creates any window, so every window gets it as
    // default.
    installer_icone(contexte.icone);
    // etats_ is copied, not moved, so states added through gerer stay shared with the builder.
    auto application =
        std::make_unique<ApplicationGtk>(std::move(contexte), std::move(preparation_), std::move(ecouteurs_),
                                         std::move(aiguilleur_), std::move(essai_), etats_, web);
    return std::unique_ptr<Application>(std::move(application));
}

ApplicationGtk::ApplicationGtk(ContexteApplication contexte, Preparation preparation,
                               std::vector<EcouteurFenetre> ecouteurs, Aiguilleur aiguilleur, OptionsEssai essai,
                               std::shared_ptr<EtatsGeres> etats, WebKitWebContext* contexte_web)
    : contexte_(std::move(contexte)),
      preparation_(std::move(preparation)),
      ecouteurs_(std::move(ecouteurs)),
      essai_(std::move(essai)),
      etats_(std::move(etats)),
      routeur_(contexte_.permissions, std::move(aiguilleur)),
      contexte_web_(contexte_web) {
    // Computed once and sent unchanged by servir on every response.
    politique_finale_ =
        politique_avec_empreintes(contexte_.configuration.politique, contexte_.fichiers.empreintes_scripts);
    // Registered after politique_finale_ is ready, since servir reads it; this is the user data,
    // with no destroy notify.
    webkit_web_context_register_uri_scheme(contexte_web_, "quor", servir, this, nullptr);
    routeur_.commande_cadre(std::string(COMMANDE_VERSION),
                            [this](Invocation& i) { i.reponse.resoudre(contexte_.configuration.version); });
    // The engine's asynchronous clipboard reads only the MIME text target;
    // xterm and xclip offer UTF8_STRING, STRING and TEXT only, and their text
    // would paste as nothing. GTK reads whichever text target is offered.
    routeur_.commande_cadre(std::string(COMMANDE_PRESSE_PAPIERS), [](Invocation& i) {
        // Answers asynchronously: a heap copy of the Reponse travels as user data and the callback
        // owns it, resolving with the clipboard text or an empty string when there is none.
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, const gchar* texte, gpointer donnees) {
                std::unique_ptr<Reponse> r(static_cast<Reponse*>(donnees));
                r->resoudre(texte != nullptr ? texte : "");
            },
            new Reponse(i.reponse));
    });
    routeur_.commande_cadre("webvue:nom",
                            [this](Invocation& i) { i.reponse.resoudre(contexte_.configuration.nom_produit); });
    routeur_.commande_cadre("webvue:fenetre_titre", [this](Invocation& i) {
        // A bad title argument is reported before a closed window; only then is the window's
        // absence answered "fenêtre détruite".
        auto titre = lire_texte(i, "titre");
        auto* f = dynamic_cast<FenetreGtk*>(fenetre(i.fenetre));
        if (!titre) return i.reponse.rejeter(titre.erreur());
        if (f == nullptr) return i.reponse.rejeter("fenêtre détruite");
        // The title is set on the view's top-level GTK window.
        gtk_window_set_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(f->vue()))), titre->c_str());
        i.reponse.resoudre(nullptr);
    });
    routeur_.commande_cadre("webvue:fenetre_fermer", [this](Invocation& i) {
        Fenetre* f = fenetre(i.fenetre);
        if (f == nullptr) return i.reponse.rejeter("fenêtre détruite");
        auto s = f->fermer();
        if (!s) return i.reponse.rejeter(s.erreur());
        i.reponse.resoudre(nullptr);
    });
}

// Linear scan; dead windows stay in fenetres_ but are skipped, so a label matches only a live
// window.
Fenetre* ApplicationGtk::fenetre(const std::string& etiquette) {
    for (auto& f : fenetres_)
        if (f->vivante() && f->etiquette() == etiquette) return f.get();
    return nullptr;
}

// Called as each window is destroyed; the last one stops the GTK loop, and the guard keeps an
// extra call from wrapping the count below zero.
void ApplicationGtk::fenetre_detruite() {
    if (vivantes_ > 0 && --vivantes_ == 0) gtk_main_quit();
}

// Only windows with creee_au_demarrage are made here; when there are none the loop is skipped and
// Sortie follows Pret at once.
void ApplicationGtk::executer(RappelExecution rappel) {
    for (const auto& c : contexte_.configuration.fenetres) {
        if (!c.creee_au_demarrage) continue;
        fenetres_.push_back(std::make_unique<FenetreGtk>(*this, c));
        ++vivantes_;
    }
    // Preparation runs once the start-up windows exist and before Pret.
    if (preparation_) preparation_(*this);
    if (rappel) rappel(*this, EvenementExecution::Pret);
    if (vivantes_ > 0) gtk_main();
    if (rappel) rappel(*this, EvenementExecution::Sortie);
    // Flushed by hand because _exit skips stdio cleanup and static destructors.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace qv::webvue
