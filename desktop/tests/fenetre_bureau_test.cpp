// quor-ui-poc in a real window under Xvfb with openbox, run as the test
// user: where it opens, what it journals, what it saves and restores, its
// page hook when minimised, and its refusal to run as root.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop/webvue/tests/affichage_essai.h"
#include "essais/attendre.h"

using namespace qv::essais;
using namespace std::chrono_literals;

namespace {

const std::string IDENTIFIANT = "org.quorvane.bureau.interface-session";

std::string lire(const std::string& chemin) {
    std::ifstream f(chemin);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

class FenetreBureau : public EssaiFenetre {
protected:
    void SetUp() override {
        preparer({"Xvfb", "openbox", "xdotool", "wmctrl", "xprop", "import"});
        if (interrompu()) return;
        donnees_ = maison_ + "/.local/share/" + IDENTIFIANT;
        ouvrir_affichage(QV_RC_OPENBOX);
        if (interrompu()) return;
    }

    std::vector<std::string> environnement(std::vector<std::string> env = {}) {
        env.insert(env.end(), {"HOME=" + maison_, "XDG_RUNTIME_DIR=" + run_, "DISPLAY=" + affichage_->nom,
                               "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "NO_AT_BRIDGE=1", "QV_ESSAI_SONDE=" QV_SONDE});
        return env;
    }

    Processus lancer(std::vector<std::string> env = {}) {
        return Processus::lancer({QV_PROGRAMME}, environnement(std::move(env)), compte_);
    }

    void attendre_pret(Processus& p) { ASSERT_TRUE(p.attendre_texte("SONDE pret", 30s)) << p.lu; }

    std::string fenetre() {
        std::string id = affichage_->commande("xdotool search --onlyvisible --name '^Quorvane$' | head -1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }

    // "x y l h" of the frame and the client, from wmctrl and xwininfo.
    std::vector<int> geometrie_client() {
        std::string w = fenetre();
        std::string info = affichage_->commande("xwininfo -id " + w);
        std::smatch m;
        std::vector<int> r;
        for (const char* cle : {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"}) {
            if (std::regex_search(info, m, std::regex(std::string(cle) + ":\\s+(-?[0-9]+)")))
                r.push_back(std::stoi(m[1]));
        }
        return r;
    }

    void fermer(Processus& p) {
        affichage_->commande("wmctrl -c Quorvane");
        auto code = p.attendre_fin(15s);
        EXPECT_EQ(code, std::optional<int>(0)) << p.lu;
    }

    std::vector<nlohmann::json> journal(const std::string& dossier) {
        std::vector<nlohmann::json> r;
        std::istringstream f(lire(dossier + "/client.jsonl"));
        std::string l;
        while (std::getline(f, l)) r.push_back(nlohmann::json::parse(l, nullptr, false));
        return r;
    }

    int affichages(const std::string& sortie) {
        int n = 0;
        for (size_t p = sortie.find("fenêtre main affichée"); p != std::string::npos;
             p = sortie.find("fenêtre main affichée", p + 1))
            ++n;
        return n;
    }

    std::string donnees_;
};

}  // namespace

TEST_F(FenetreBureau, PremierLancementDeplacementFermetureReouverture) {
    Processus p = lancer();
    attendre_pret(p);
    // Shown once, already at its place: frame at 240, 52, client 1440 x 896.
    EXPECT_NE(p.lu.find("webvue : fenêtre main affichée à 240,52 en 1440x896"), std::string::npos) << p.lu;
    auto g = geometrie_client();
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[2], 1440);
    EXPECT_EQ(g[3], 896);
    // The page paints a moment after it says it is ready.
    std::this_thread::sleep_for(1s);
    affichage_->capture(QV_CAPTURES "/bureau-premier-lancement.png");

    const std::string w = fenetre();
    affichage_->commande("xdotool windowmove --sync " + w + " 300 200");
    affichage_->commande("xdotool windowsize --sync " + w + " 1000 700");
    std::this_thread::sleep_for(300ms);
    fermer(p);
    EXPECT_EQ(affichages(p.lu), 1);

    auto j = journal(donnees_);
    ASSERT_EQ(j.size(), 3u) << lire(donnees_ + "/client.jsonl");
    EXPECT_EQ(j[0]["evenement"], "demarrage");
    EXPECT_EQ(j[1]["evenement"], "fermeture_demandee");
    EXPECT_EQ(j[2]["evenement"], "arret");
    EXPECT_EQ(std::set<int>({j[0]["pid"], j[1]["pid"], j[2]["pid"]}).size(), 1u);
    std::string texte = lire(donnees_ + "/fenetre.txt");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(texte, m, std::regex("x=(-?[0-9]+)\ny=(-?[0-9]+)\nl=1000\nh=700\nechelle=1\nmaximisee=0\n")))
        << texte;
    const std::string x = m[1], y = m[2];

    Processus q = lancer();
    attendre_pret(q);
    EXPECT_NE(q.lu.find("affichée à " + x + "," + y + " en 1000x700"), std::string::npos) << q.lu;
    fermer(q);
    EXPECT_EQ(lire(donnees_ + "/fenetre.txt"), texte);

    // The window started its manager detached, and that manager its hosts:
    // they outlive the window by design, and end with the test's folder.
    const std::string chemin = dossier_->chemin();
    dossier_.reset();
    EXPECT_TRUE(processus_lies(chemin).empty());
}

TEST_F(FenetreBureau, FermeeMaximiseeRouvertMaximisee) {
    const std::string donnees = maison_ + "/ailleurs";
    std::vector<std::string> env = {"WEBVIEW2_USER_DATA_FOLDER=" + donnees};
    Processus p = lancer(env);
    attendre_pret(p);
    affichage_->commande("wmctrl -r Quorvane -b add,maximized_vert,maximized_horz");
    EXPECT_TRUE(attendre_que(
        [&] {
            return affichage_->commande("xprop -id " + fenetre() + " _NET_WM_STATE").find("MAXIMIZED_HORZ") !=
                   std::string::npos;
        },
        30s, 100ms));
    fermer(p);
    EXPECT_EQ(lire(donnees + "/fenetre.txt"), "x=240\ny=52\nl=1440\nh=896\nechelle=1\nmaximisee=1\n");
    EXPECT_FALSE(std::filesystem::exists(donnees_)) << "le dossier par défaut a servi";

    Processus q = lancer(env);
    attendre_pret(q);
    EXPECT_TRUE(attendre_que(
        [&] {
            return affichage_->commande("xprop -id " + fenetre() + " _NET_WM_STATE").find("MAXIMIZED_HORZ") !=
                   std::string::npos;
        },
        30s, 100ms));
    affichage_->capture(QV_CAPTURES "/bureau-maximisee.png");
    affichage_->commande("wmctrl -r Quorvane -b remove,maximized_vert,maximized_horz");
    // The window manager restores the size in its own time.
    std::vector<int> g;
    attendre_que([&] { return (g = geometrie_client()).size() == 4u && g[2] == 1440 && g[3] == 896; }, 30s, 100ms);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[2], 1440);
    EXPECT_EQ(g[3], 896);
    fermer(q);
}

TEST_F(FenetreBureau, ReductionAppelleLeCrochetUneFoisChaque) {
    Processus p = lancer();
    attendre_pret(p);
    const std::string w = fenetre();
    affichage_->commande("xdotool windowminimize --sync " + w);
    EXPECT_TRUE(p.attendre_texte("SONDE reduite true", 10s)) << p.lu;
    affichage_->commande("xdotool windowmove " + w + " 10 10");  // moved while minimised: nothing more
    std::this_thread::sleep_for(300ms);
    affichage_->commande("wmctrl -a Quorvane");
    EXPECT_TRUE(p.attendre_texte("SONDE reduite false", 10s)) << p.lu;
    std::this_thread::sleep_for(300ms);
    fermer(p);
    auto compter = [&](const std::string& t) {
        int n = 0;
        for (size_t k = p.lu.find(t); k != std::string::npos; k = p.lu.find(t, k + 1)) ++n;
        return n;
    };
    EXPECT_EQ(compter("SONDE reduite true"), 1) << p.lu;
    EXPECT_EQ(compter("SONDE reduite false"), 1) << p.lu;
    EXPECT_LT(p.lu.find("SONDE reduite true"), p.lu.find("SONDE reduite false"));
}

TEST_F(FenetreBureau, SansAffichagePanique) {
    std::vector<std::string> env = {"HOME=" + maison_, "XDG_RUNTIME_DIR=" + run_, "PATH=/usr/bin:/bin"};
    Processus p = Processus::lancer({QV_PROGRAMME}, env, compte_);
    EXPECT_EQ(p.attendre_fin(20s), std::optional<int>(101)) << p.lu;
    EXPECT_NE(p.lu.find("lancement de l'interface : "), std::string::npos) << p.lu;
    auto j = journal(donnees_);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[1]["evenement"], "panique");
    EXPECT_TRUE(j[1]["lieu"].get<std::string>().find("desktop/main.cpp:") != std::string::npos) << j[1];
}

TEST_F(FenetreBureau, RefusEnRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "le refus ne se voit qu'en root (la CI tourne en root)";
    Processus p = Processus::lancer({QV_PROGRAMME}, environnement({"HOME=" + dossier_->chemin()}), Compte{});
    std::string boite;
    attendre_que(
        [&] {
            return !(boite = affichage_->commande("xdotool search --onlyvisible --name '^Quorvane$' | head -1"))
                        .empty();
        },
        60s, 100ms);
    ASSERT_FALSE(boite.empty()) << p.lu;
    std::this_thread::sleep_for(300ms);
    affichage_->capture(QV_CAPTURES "/bureau-refus-root.png");
    affichage_->commande("xdotool windowactivate --sync " + boite);
    affichage_->commande("xdotool key Return");
    EXPECT_EQ(p.attendre_fin(10s), std::optional<int>(1)) << p.lu;
    EXPECT_FALSE(std::filesystem::exists(dossier_->chemin() + "/.local/share/" + IDENTIFIANT + "/client.jsonl"));

    // Without a display the refusal goes to standard error.
    Processus q = Processus::lancer({QV_PROGRAMME}, {"HOME=" + dossier_->chemin(), "PATH=/usr/bin:/bin"}, Compte{});
    EXPECT_EQ(q.attendre_fin(10s), std::optional<int>(1)) << q.lu;
    EXPECT_NE(q.lu.find("Quorvane ne s'exécute pas avec les droits d'administrateur"), std::string::npos) << q.lu;
    EXPECT_NE(q.lu.find("le système demande la confirmation"), std::string::npos) << q.lu;
    EXPECT_FALSE(std::filesystem::exists(dossier_->chemin() + "/.local/share/" + IDENTIFIANT + "/client.jsonl"));
}

TEST_F(FenetreBureau, FichierNonUtf8PlacementParDefaut) {
    const std::string donnees = dossier_->sous("donnees-non-utf8");
    {
        std::ofstream f(donnees + "/fenetre.txt", std::ios::binary);
        f << "x=10\ny=10\nl=800\nh=600\nechelle=1\nmaximisee=1\n\xff\xfe\n";
    }
    if (compte_.changer && chown((donnees + "/fenetre.txt").c_str(), compte_.uid, compte_.gid) != 0) FAIL();
    Processus p = lancer({"WEBVIEW2_USER_DATA_FOLDER=" + donnees});
    attendre_pret(p);
    EXPECT_NE(p.lu.find("webvue : fenêtre main affichée à 240,52 en 1440x896"), std::string::npos) << p.lu;
    fermer(p);
}
