#include "admin/demarrage/erreur_fatale.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "plateforme/tube.h"

namespace qv {

namespace {
std::atomic<AfficheurErreurFatale> afficheur_installe{nullptr};
}  // namespace

void definir_afficheur_erreur_fatale(AfficheurErreurFatale afficheur) { afficheur_installe = afficheur; }

void afficher_erreur_fatale(std::string_view texte) {
    std::string ligne = "Quorvane : ";
    ligne += texte;
    ligne += '\n';
    // One write, so that nothing else can cut into the message.
    size_t fait = 0;
    while (fait < ligne.size()) {
        ssize_t n = ::write(2, ligne.data() + fait, ligne.size() - fait);
        if (n <= 0) break;
        fait += static_cast<size_t>(n);
    }
    // A box belongs to the main thread's toolkit; another thread's failure
    // stays on standard error.
    AfficheurErreurFatale afficheur = afficheur_installe.load();
    if (afficheur && ::syscall(SYS_gettid) == ::getpid()) afficheur(texte);
    // Detached threads (the hand-off receiver) may still run: no destructor
    // runs, so the instance socket is removed here.
    liberer_noms_tubes();
    ::_exit(1);
}

void echec_demarrage_sur(std::string_view message) {
    std::string texte = "Quorvane Administrateur ne peut pas démarrer de façon sûre :\n\n";
    texte += message;
    afficher_erreur_fatale(texte);
}

}  // namespace qv
