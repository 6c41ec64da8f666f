// The framework alone, with a page of its own: the program the window
// tests drive. It answers a few test commands; the page (page_essai/)
// checks the rest itself and prints "ESSAI <name> <ok|echec> <detail>" on
// the console, which goes to standard output.
//
// QV_ESSAI_MODE picks the page's scenario; QV_ESSAI_ETIQUETTE the window's
// label (default "main").
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "desktop/webvue/application.h"
#include "desktop/webvue/erreur_fatale.h"
#include "qv_table_page_essai.h"

using namespace qv::webvue;
using nlohmann::json;

namespace {

// Returns the environment value, or `defaut` only when the variable is unset; a variable set to an
// empty string yields "".
std::string variable(const char* nom, const char* defaut = "") {
    const char* v = std::getenv(nom);
    return v ? v : defaut;
}

// Guards `canal_garde`, which "garder_canal" writes and "envoyer_garde" reads.
std::mutex verrou_garde;
std::shared_ptr<CanalPage> canal_garde;
// Set in main once construction succeeds and before `executer`; "fenetre" and "quitter"
// dereference it.
Application* application = nullptr;

// Returns true for each command answered here and false for any other name, which is left to the
// framework.
bool aiguiller(Invocation& inv) {
    const std::string& c = inv.commande;
    if (c == "mode") {
        inv.reponse.resoudre(
            json{{"mode", variable("QV_ESSAI_MODE", "general")}, {"port", variable("QV_ESSAI_PORT", "0")}});
    } else if (c == "echo") {
        inv.reponse.resoudre(inv.arguments.contains("v") ? inv.arguments["v"] : json());
    } else if (c == "genre") {
        // How the argument arrived: the JSON kinds are kept apart.
        const json& v = inv.arguments["v"];
        // Unsigned is tested before signed because nlohmann's is_number_integer is also true for
        // unsigned values, so 5 reports "non_signe" and -3 reports "signe".
        std::string g = v.is_null()              ? "null"
                        : v.is_boolean()         ? "booleen"
                        : v.is_number_unsigned() ? "non_signe"
                        : v.is_number_integer()  ? "signe"
                        : v.is_number_float()    ? "flottant"
                        : v.is_string()          ? "texte"
                                                 : "autre";
        // "max" is true only when the argument reads as a u64 equal to 18446744073709551615, so
        // the value crossed the bridge without rounding.
        auto u = lire_u64(inv, "v");
        inv.reponse.resoudre(
            json{{"genre", g}, {"max", u.ok() && *u == std::numeric_limits<uint64_t>::max()}, {"valeur", v}});
    } else if (c == "rejeter") {
        lancer_tache(std::move(inv), [](Invocation& i) { i.reponse.rejeter(*lire_texte(i, "texte")); });
    } else if (c == "perdre") {
        lancer_tache(std::move(inv), [](Invocation&) { erreur_fatale("tâche perdue"); });
    } else if (c == "flux") {
        lancer_tache(std::move(inv), [](Invocation& i) {
            auto canal = lire_canal(i, "canal");
            auto n = lire_u32(i, "n");
            if (!canal) return i.reponse.rejeter(canal.erreur());
            if (!n) return i.reponse.rejeter(n.erreur());
            // Even k sends 1 + k % 300 bytes where byte j is (k + j) & 0xff: for k = 4 that is 04
            // 05 06 07 08. Odd k sends JSON carrying "é", an escaped U+2028 and "</script>".
            for (uint32_t k = 0; k < *n; ++k) {
                if (k % 2 == 0) {
                    std::string octets(1 + k % 300, '\0');
                    for (size_t j = 0; j < octets.size(); ++j) octets[j] = static_cast<char>((k + j) & 0xff);
                    (*canal)->envoyer_octets({reinterpret_cast<const uint8_t*>(octets.data()), octets.size()});
                } else {
                    (*canal)->envoyer_json("{\"k\":" + std::to_string(k) + ",\"t\":\"é\\u2028</script>\"}");
                }
                // Only when n exceeds 1001 does the stream also carry one malformed JSON text and
                // one script-like text, right after message 1000 and message 1001.
                if (k == 1000) (*canal)->envoyer_json("{\"k\": pas du JSON");
                if (k == 1001) (*canal)->envoyer_json("alert('exécuté')");
            }
            (*canal)->envoyer_json("{\"fin\":true}");
            // The reply comes after the {"fin":true} message, so the page sees every message
            // before the call settles.
            i.reponse.resoudre(nullptr);
        });
    } else if (c == "garder_canal") {
        auto canal = lire_canal(inv, "canal");
        // The comma operator rejects, then returns true so the command counts as handled.
        if (!canal) return inv.reponse.rejeter(canal.erreur()), true;
        std::lock_guard<std::mutex> g(verrou_garde);
        canal_garde = *canal;
        inv.reponse.resoudre(nullptr);
    } else if (c == "envoyer_garde") {
        std::lock_guard<std::mutex> g(verrou_garde);
        // False when no channel has been kept, otherwise whatever `envoyer_json` reports for that
        // channel.
        bool envoye = canal_garde && canal_garde->envoyer_json("{\"ancien\":true}");
        inv.reponse.resoudre(envoye);
    } else if (c == "fenetre") {
        Fenetre* f = application->fenetre(inv.fenetre);
        auto t = f->taille_interieure();
        auto e = f->facteur_echelle();
        // A missing size or scale is reported as 0.
        inv.reponse.resoudre(json{{"l", t ? t->largeur : 0}, {"h", t ? t->hauteur : 0}, {"echelle", e ? *e : 0}});
    } else if (c == "quitter") {
        (void)application->fenetre(inv.fenetre)->fermer();
        inv.reponse.resoudre(nullptr);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    installer_terminaison();
    ContexteApplication ctx;
    ctx.configuration.nom_produit = "Banc";
    ctx.configuration.version = "1.2.0+24";
    ctx.configuration.identifiant = "org.quorvane.essais.banc-webvue-cadre";
    FenetreConfiguree f;
    f.etiquette = variable("QV_ESSAI_ETIQUETTE", "main");
    f.titre = "Banc webvue";
    f.largeur = 800;
    f.hauteur = 600;
    f.largeur_min = 480;
    f.hauteur_min = 320;
    ctx.configuration.fenetres = {f};
    ctx.configuration.politique =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'";
    ctx.fichiers = qv_table_page_essai();
    ctx.permissions = TablePermissions({{std::string(COMMANDE_VERSION), {"main"}, {"quor://app"}}});
    ctx.scripts_globaux = {script_pont()};
    ConstructeurApplication b;
    b.aiguilleur(aiguiller).essai({"", true});
    auto app = b.construire(std::move(ctx));
    if (!app) {
        std::fprintf(stderr, "lancement de l'interface : %s\n", app.erreur().c_str());
        // 101 tells a failed start apart from the window's own exit codes.
        return 101;
    }
    // Published before `executer` runs so that commands arriving from the page can reach their
    // window.
    application = app->get();
    (*app)->executer(nullptr);
}
