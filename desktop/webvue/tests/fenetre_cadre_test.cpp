// The framework in a real window under Xvfb, with its own test page: the
// page checks the policy, the bridge and the channels itself and reports
// each check on the console; these tests start it, act on the window, and
// read the reports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "desktop/webvue/tests/affichage_essai.h"
#include "essais/attendre.h"

using namespace qv::essais;
using namespace std::chrono_literals;

namespace {

// "ESSAI <name> <ok|echec> <detail>" lines of the page.
std::map<std::string, std::pair<bool, std::string>> rapports(const std::string& sortie) {
    std::map<std::string, std::pair<bool, std::string>> r;
    std::istringstream flux(sortie);
    std::string ligne;
    std::regex motif("ESSAI (\\S+) (ok|echec) ?(.*)$");
    std::smatch m;
    while (std::getline(flux, ligne))
        if (std::regex_search(ligne, m, motif)) r[m[1]] = {m[2] == "ok", m[3]};
    return r;
}

class FenetreCadre : public EssaiFenetre {
protected:
    void SetUp() override {
        preparer({"Xvfb", "openbox", "xdotool", "wmctrl", "xprop", "import", "xclip"});
        if (interrompu()) return;
        ouvrir_affichage(QV_RC_OPENBOX);
        if (interrompu()) return;
    }

    Processus lancer(const std::string& mode, std::vector<std::string> env = {}) {
        env.insert(env.end(), {"HOME=" + maison_, "XDG_RUNTIME_DIR=" + run_, "DISPLAY=" + affichage_->nom,
                               "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "NO_AT_BRIDGE=1",
                               "WEBVIEW2_USER_DATA_FOLDER=" + maison_ + "/donnees", "QV_ESSAI_MODE=" + mode});
        return Processus::lancer({QV_BANC}, env, compte_);
    }

    void fermer(Processus& p) {
        affichage_->commande("wmctrl -c 'Banc webvue'");
        auto code = p.attendre_fin(10s);
        EXPECT_EQ(code, std::optional<int>(0)) << p.lu;
    }
};

}  // namespace

TEST_F(FenetreCadre, PolitiquePontEtCanaux) {
    // A local listener that the page's fetch must never reach.
    int ecoute = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ecoute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ecoute, 4), 0);
    socklen_t l = sizeof a;
    getsockname(ecoute, reinterpret_cast<sockaddr*>(&a), &l);

    Processus p = lancer("general", {"QV_ESSAI_PORT=" + std::to_string(ntohs(a.sin_port))});
    ASSERT_TRUE(p.attendre_texte("ESSAI FIN", 60s)) << p.lu;
    std::this_thread::sleep_for(300ms);
    affichage_->capture(QV_CAPTURES "/cadre-general.png");
    auto r = rapports(p.lu);
    for (const char* nom : {"script_en_ligne_bloque",
                            "eval_bloque",
                            "image_data_affichee",
                            "fetch_bloque",
                            "fetch_propre_fichier",
                            "fichier_absent_404",
                            "window_open_refuse",
                            "geolocalisation_refusee",
                            "version",
                            "aller_retour_null_null",
                            "aller_retour_booleen_true",
                            "aller_retour_booleen_false",
                            "aller_retour_signe_-3",
                            "aller_retour_flottant_1.5",
                            "aller_retour_texte_{\"a\":[1,2]}",
                            "u64_exact",
                            "absent",
                            "rejet_texte_simple",
                            "tache_perdue",
                            "commande_inconnue",
                            "cadre_non_autorise",
                            "argument_invalide",
                            "texte_reste_texte",
                            "canal_inconnu",
                            "flux_ordonne_exact",
                            "envoi_apres_rechargement_abandonne"}) {
        ASSERT_TRUE(r.count(nom)) << nom << "\n" << p.lu;
        EXPECT_TRUE(r[nom].first) << nom << " : " << r[nom].second;
    }
    EXPECT_EQ(accept(ecoute, nullptr, nullptr), -1) << "le fetch a atteint l'écoute locale";
    close(ecoute);
    // Navigation away was refused: the page is still the test page.
    EXPECT_NE(affichage_->commande("wmctrl -l").find("Banc webvue"), std::string::npos);
    fermer(p);
}

TEST_F(FenetreCadre, VersionRefuseeHorsDeMain) {
    Processus p = lancer("etiquette", {"QV_ESSAI_ETIQUETTE=autre"});
    ASSERT_TRUE(p.attendre_texte("ESSAI FIN", 30s)) << p.lu;
    auto r = rapports(p.lu);
    EXPECT_TRUE(r["version_autre_etiquette"].first) << r["version_autre_etiquette"].second;
    fermer(p);
}

TEST_F(FenetreCadre, StockageLocalSurvitAuRedemarrage) {
    {
        Processus p = lancer("persistance_ecrire");
        ASSERT_TRUE(p.attendre_texte("ESSAI FIN", 30s)) << p.lu;
        EXPECT_TRUE(rapports(p.lu)["stockage_ecrit"].first);
        fermer(p);
    }
    Processus p = lancer("persistance_lire");
    ASSERT_TRUE(p.attendre_texte("ESSAI FIN", 30s)) << p.lu;
    auto r = rapports(p.lu);
    EXPECT_TRUE(r["stockage_relu"].first) << r["stockage_relu"].second;
    fermer(p);
}

TEST_F(FenetreCadre, TailleMinimaleEtEchelle) {
    for (int echelle : {1, 2}) {
        Processus p = lancer("fenetre", {"GDK_SCALE=" + std::to_string(echelle)});
        ASSERT_TRUE(p.attendre_texte("ESSAI PRET", 30s)) << p.lu;
        // The window manager answers with the smallest size allowed. The
        // order is sent again until it lands: on a loaded machine the window
        // may not be mapped yet when the page says it is ready.
        for (int i = 0; i < 50; ++i) {
            if (i % 10 == 0)
                affichage_->commande("xdotool search --onlyvisible --name 'Banc webvue' windowsize 100 100");
            std::string info = affichage_->commande("xwininfo -name 'Banc webvue'");
            std::smatch m;
            if (std::regex_search(info, m, std::regex("Width: ([0-9]+)")) && std::stoi(m[1]) < 800 * echelle) break;
            std::this_thread::sleep_for(100ms);
        }
        // Keys go through XTEST to the focused window: a key sent to a named
        // window would be a synthetic event, which the page never sees.
        affichage_->commande("xdotool search --onlyvisible --name 'Banc webvue' windowactivate --sync");
        affichage_->commande("xdotool key F2");
        ASSERT_TRUE(p.attendre_texte("ESSAI FIN", 20s)) << p.lu;
        std::string apres = rapports(p.lu)["fenetre_apres"].second;
        auto nombre = [&](const std::string& cle) {
            std::smatch m;
            return std::regex_search(apres, m, std::regex("\"" + cle + "\":([0-9.]+)")) ? std::stod(m[1]) : -1.0;
        };
        EXPECT_EQ(nombre("echelle"), echelle) << apres;
        // Physical pixels: the minimum is 480 x 320 logical pixels.
        EXPECT_GE(nombre("l"), 480 * echelle) << apres;
        EXPECT_GE(nombre("h"), 320 * echelle) << apres;
        EXPECT_LT(nombre("l"), 800 * echelle) << apres;
        fermer(p);
    }
}

TEST_F(FenetreCadre, LecturePressePapiersAccordee) {
    // xclip stays in the background as the clipboard's owner. The engine
    // asks for the MIME target, as desktop applications offer it.
    const std::string texte = dossier_->chemin() + "/presse-papiers.txt";
    { std::ofstream(texte) << "collé depuis le test"; }
    Processus xclip = Processus::lancer(
        {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "text/plain;charset=utf-8", "-i", texte},
        {"DISPLAY=" + affichage_->nom}, Compte{});
    // It takes the selection a moment after it starts.
    ASSERT_TRUE(attendre_que(
        [&] {
            return affichage_->commande("xclip -o -selection clipboard -t 'text/plain;charset=utf-8'") ==
                   "collé depuis le test";
        },
        15s));
    Processus p = lancer("presse_papiers");
    ASSERT_TRUE(p.attendre_texte("ESSAI PRET", 30s)) << p.lu;
    affichage_->commande("xdotool search --onlyvisible --name 'Banc webvue' windowactivate --sync");
    affichage_->commande("xdotool key ctrl+v");
    ASSERT_TRUE(p.attendre_texte("ESSAI FIN", 20s)) << p.lu;
    auto r = rapports(p.lu);
    EXPECT_EQ(r["presse_papiers"].second, "{\"resolu\":\"collé depuis le test\"}") << p.lu;
    fermer(p);
}
