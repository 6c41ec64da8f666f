// quor-ui-poc: refuses to run elevated, journals its start, builds the
// application context on a thread with a large stack, and hands the event
// loop to the framework.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/contexte.h"
#include "desktop/cycle_vie.h"
#include "desktop/elevation.h"
#include "desktop/journal_client.h"
#include "desktop/webvue/application.h"
#include "desktop/webvue/erreur_fatale.h"
#include "qv_table_page_principale.h"

using namespace qv;

namespace {

struct Construction {
    webvue::TableFichiersPage table;
    std::optional<webvue::ContexteApplication> contexte;
};

void* construire(void* donnees) {
    auto* c = static_cast<Construction*>(donnees);
    webvue::executer_garde([&] { c->contexte = construire_contexte(std::move(c->table)); });
    return nullptr;
}

// The context needs a large stack frame: it is built on a thread of 8 MiB.
webvue::ContexteApplication contexte_sur_grande_pile() {
    Construction c{table_fichiers_page(), std::nullopt};
    pthread_attr_t attributs;
    pthread_attr_init(&attributs);
    pthread_attr_setstacksize(&attributs, 8 * 1024 * 1024);
    pthread_t fil;
    int r = pthread_create(&fil, &attributs, construire, &c);
    pthread_attr_destroy(&attributs);
    if (r != 0) webvue::erreur_fatale("création du fil du contexte impossible");
    pthread_join(fil, nullptr);
    if (!c.contexte) {
        std::fprintf(stderr, "quor-ui-poc : construction du contexte impossible\n");
        std::fflush(stderr);
        _exit(101);
    }
    return std::move(*c.contexte);
}

// Until the command layer lands, the two administrator commands.
bool aiguiller(webvue::Invocation& inv) {
    if (inv.commande == "etat_administrateur") {
        inv.reponse.resoudre(etat_administrateur());
        return true;
    }
    if (inv.commande == "ouvrir_administrateur") {
        webvue::lancer_tache(std::move(inv), [](webvue::Invocation& i) {
            auto profil = webvue::lire_texte_optionnel(i, "profil");
            if (!profil) return i.reponse.rejeter(profil.erreur());
            auto r = ouvrir_administrateur(*profil);
            if (!r) return i.reponse.rejeter(r.erreur());
            i.reponse.resoudre(*r);
        });
        return true;
    }
    return false;
}

webvue::OptionsEssai options_essai() {
    webvue::OptionsEssai o;
#ifdef QV_ESSAIS
    // Test builds: the tests drive any page through a probe script and read
    // its console on standard output.
    o.console_sur_sortie = true;
    if (const char* sonde = std::getenv("QV_ESSAI_SONDE"); sonde != nullptr && *sonde != '\0') {
        std::ifstream f(sonde);
        std::ostringstream texte;
        texte << f.rdbuf();
        o.script_sonde = texte.str();
    }
#endif
    return o;
}

}  // namespace

int main() {
    if (processus_eleve()) refuser_elevation();
    journaliser("demarrage");
    installer_crochet_panique();

    webvue::ConstructeurApplication constructeur;
    constructeur.preparation(preparer_application)
        .ecouteur_fenetre(traiter_evenement_fenetre)
        .aiguilleur(aiguiller)
        .essai(options_essai());
    auto application = constructeur.construire(contexte_sur_grande_pile());
    if (!application) webvue::erreur_fatale("lancement de l'interface : " + application.erreur());
    (*application)->executer(traiter_evenement_execution);
}
