#include "desktop/elevation.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "plateforme/identite.h"
#include "plateforme/lancement.h"
#include "plateforme/lancement_eleve.h"
#include "session/canal/json_texte.h"

namespace qv {

namespace {

const char* const TEXTE_REFUS =
    "Quorvane ne s'exécute pas avec les droits d'administrateur : son interface ne serait pas protégée.\n\n"
    // No-break spaces inside the quotes: a line never starts with "»".
    "Lancez Quorvane normalement, puis choisissez «\u00a0Bash — Administrateur\u00a0» ou "
    "«\u00a0sh — Administrateur\u00a0» "
    "(fenêtre Quorvane Administrateur séparée, le système demande la confirmation).";

std::string voisin(const std::string& programme, const char* nom) {
    return (std::filesystem::path(programme).parent_path() / nom).string();
}

bool fichier_regulier(const std::string& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lanceur() {
#ifdef QV_ESSAIS
    if (const char* l = std::getenv("QV_ESSAI_ELEVATION"); l != nullptr && *l != '\0') return l;
#endif
    return LANCEUR_ELEVATION;
}

}  // namespace

bool processus_eleve() { return calculer_elevation(); }

void afficher_erreur(const std::string& texte) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Quorvane : %s\n", texte.c_str());
        return;
    }
    GtkWidget* boite =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", texte.c_str());
    gtk_window_set_title(GTK_WINDOW(boite), "Quorvane");
    // GTK 3 hides the message type's icon; the error icon is set here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icone = gtk_image_new_from_icon_name("dialog-error-symbolic", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(boite), icone);
    gtk_widget_show(icone);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_dialog_run(GTK_DIALOG(boite));
    gtk_widget_destroy(boite);
    while (gtk_events_pending()) gtk_main_iteration();
}

void refuser_elevation() {
    afficher_erreur(TEXTE_REFUS);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

Statut verifier_executables(const std::string& programme) {
    for (const char* nom : {"quor-admin", "quor-session-poc"})
        if (!fichier_regulier(voisin(programme, nom))) return echec(std::string(nom) + " introuvable");
    return {};
}

Statut verifier_executables() {
    auto programme = chemin_programme();
    // Without our own path there is nothing to name: the check passes.
    if (!programme) return {};
    return verifier_executables(*programme);
}

namespace {

std::string etat(const Statut& s) {
    std::string raison = s.ok() ? "null" : "\"" + echapper_json(s.erreur()) + "\"";
    return std::string("{\"eleve\":") + (processus_eleve() ? "true" : "false") +
           ",\"disponible\":" + (s.ok() ? "true" : "false") + ",\"raison\":" + raison + ",\"profil\":null}";
}

}  // namespace

std::string etat_administrateur() { return etat(verifier_executables()); }

std::string etat_administrateur(const std::string& programme) { return etat(verifier_executables(programme)); }

Resultat<std::string> ouvrir_administrateur(const std::optional<std::string>& profil, const std::string& programme,
                                            const std::string& lanceur_choisi) {
    if (profil && *profil != "cmd" && *profil != "powershell") return echec("profil invalide");
    if (Statut s = verifier_executables(programme); !s) return echec(s.erreur());
    std::vector<std::string> arguments;
    if (profil) arguments = {"--profil", *profil};
    auto r = lancer_eleve(lanceur_choisi, voisin(programme, "quor-admin"), arguments);
    if (!r) return echec(r.erreur());
    return std::string(*r ? "lance" : "annule");
}

Resultat<std::string> ouvrir_administrateur(const std::optional<std::string>& profil) {
    if (profil && *profil != "cmd" && *profil != "powershell") return echec("profil invalide");
    if (Statut s = verifier_executables(); !s) return echec(s.erreur());
    auto programme = chemin_programme();
    if (!programme) return echec(programme.erreur());
    return ouvrir_administrateur(profil, *programme, lanceur());
}

}  // namespace qv
