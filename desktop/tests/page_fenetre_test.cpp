// The real page in the real window: quor-ui-poc under Xvfb and openbox, as
// the test user, against a manager instance of its own and bash hosts; the
// page driven with xdotool and xclip, what reached the shell read by the
// test client attached as observer and by the host journals. A probe
// reports what the page shows; any console error or refused resource fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop/webvue/tests/affichage_essai.h"
#include "essais/attendre.h"
#include "essais/boucles_occupees.h"
#include "essais/collage_abandonne.h"
#include "essais/fichiers_tube.h"
#include "essais/lignes_base64.h"

using namespace qv::essais;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

std::size_t compter(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + motif.size())) ++n;
    return n;
}

// The console lines the engine reports as errors (script errors, policy
// refusals, failed loads).
std::vector<std::string> erreurs_console(const std::string& sortie) {
    std::vector<std::string> e;
    std::istringstream in(sortie);
    for (std::string l; std::getline(in, l);) {
        // "[<source>:<line>:<column>: ]CONSOLE [<kind> ]<level> <message>"
        static const std::regex erreur("(^|: )CONSOLE ([A-Z]+ )?ERROR |Refused to ");
        if (std::regex_search(l, erreur)) e.push_back(l);
    }
    return e;
}

// The probe's last summary in a window's output (an empty object before
// the first); `rapport`: another of its reports ("SONDE <rapport> {json}").
json dernier_etat(const std::string& sortie, const std::string& rapport = "etat") {
    const std::string debut = "SONDE " + rapport + " ";
    auto p = sortie.rfind(debut);
    if (p == std::string::npos) return json::object();
    p += debut.size();
    auto fin = sortie.find('\n', p);
    return json::parse(sortie.substr(p, fin == std::string::npos ? std::string::npos : fin - p), nullptr, false);
}

// A window under test. What it wrote (its console, with every summary of
// the probe) is kept in the captures folder whatever ends the test, and
// the probe's last summary beside it: an assertion that fails returns
// before the test closes the window.
class Fenetre : public Processus {
public:
    Fenetre(Processus p, std::string fichier) : Processus(std::move(p)), fichier_(std::move(fichier)) {}
    Fenetre(Fenetre&& o) noexcept : Processus(std::move(o)) { std::swap(fichier_, o.fichier_); }
    // The window replaced is kept as the temporary it moves into ends.
    Fenetre& operator=(Fenetre&& o) noexcept {
        Processus::operator=(std::move(o));
        std::swap(fichier_, o.fichier_);
        return *this;
    }
    ~Fenetre() {
        if (fichier_.empty()) return;
        lire(0);
        std::ofstream(fichier_ + ".txt") << lu;
        const json e = dernier_etat(lu);
        if (!e.is_discarded() && !e.empty()) std::ofstream(fichier_ + "-etat.json") << e.dump(2) << '\n';
    }

private:
    std::string fichier_;
};

class PageFenetre : public EssaiFenetre {
protected:
    // The screen's size: the window's first size and what a saved one is
    // fitted to depend on it.
    std::string ecran_ = "1920x1080";

    void SetUp() override {
        preparer({"Xvfb", "openbox", "xdotool", "xclip", "xwininfo", "import", "perl"});
        if (interrompu()) return;
        gestion_ = dossier_->sous("gestionnaire");
        instance_ = "page-" + std::to_string(getpid());
        // A prompt the tests can count.
        const std::string bashrc = maison_ + "/.bashrc";
        std::ofstream(bashrc) << "PS1='invite$ '\n";
        if (compte_.changer && chown(bashrc.c_str(), compte_.uid, compte_.gid) != 0) FAIL() << bashrc;
        std::filesystem::create_directories(QV_CAPTURES);
        ouvrir_affichage(QV_RC_OPENBOX, ecran_);
        if (interrompu()) return;
        // Hosts with the full model, as the manager the window starts for
        // itself gives them: the history comes back with the screen.
        gestionnaire_ =
            Processus::lancer({QV_SESSION_POC, "gestionnaire", "--dossier", gestion_, "--test-controle", instance_},
                              environnement({"QV_MODELE=complet"}), compte_);
        ASSERT_TRUE(attendre_que([&] { return !sessions().is_null(); }, 30s, 50ms)) << gestionnaire_.lu;
    }

    void TearDown() override {
        // Hosts outlive their manager by design: end the ones of this test.
        std::vector<int> pids;
        if (gestionnaire_.pid > 0) {
            for (const auto& s : sessions())
                if (s.contains("pid") && s["pid"].is_number_integer()) pids.push_back(s["pid"].get<int>());
        }
        gestionnaire_.tuer();
        for (int p : pids) kill(p, SIGKILL);
    }

    std::vector<std::string> environnement(std::vector<std::string> env = {}) const {
        env.insert(env.end(), {"HOME=" + maison_, "XDG_RUNTIME_DIR=" + run_, "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                               "SHELL=/bin/bash"});
        return env;
    }

    // One request on the manager's control socket, as the test user.
    json controle(const std::string& methode, const json& params = json::object()) {
        const std::string socket = "/tmp/quorvane-" + std::to_string(compte_.uid) + "/ctl." + instance_;
        const json requete{{"jsonrpc", "2.0"}, {"id", 1}, {"method", methode}, {"params", params}};
        Processus p =
            Processus::lancer({"/usr/bin/perl", "-MSocket", "-MIO::Socket::UNIX", "-e",
                               "my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or exit 1;"
                               "print $s \"$ARGV[1]\\n\"; my $l = <$s>; print $l if defined $l;",
                               socket, requete.dump()},
                              environnement(), compte_);
        p.attendre_fin(10s);
        return json::parse(p.lu, nullptr, false);
    }
    // The manager's sessions (null while it does not answer).
    json sessions() {
        auto r = controle("sessions.lister");
        if (r.is_discarded() || !r.contains("result")) return nullptr;
        const auto& res = r["result"];
        if (res.is_array()) return res;
        if (res.contains("sessions")) return res["sessions"];
        return res;
    }
    // Host socket names are the user's: a name of this run only.
    std::string creer_session(const std::string& prefixe, const std::string& profil) {
        const std::string nom = prefixe + "-" + std::to_string(getpid());
        auto r = controle("session.creer", {{"profil", profil}, {"session", nom}});
        EXPECT_TRUE(r.contains("result")) << r.dump();
        return nom;
    }
    std::string journal_hote(const std::string& session) {
        return lire_fichier(gestion_ + "/hote-" + session + ".jsonl");
    }

    // The window, with the probe of the real page (`sonde`: another probe
    // file). Its output goes to "<test>-<n>.txt" in the captures folder.
    Fenetre lancer_fenetre(const std::string& sonde = QV_SONDE_PAGE) {
        std::string nom = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(nom.begin(), nom.end(), '/', '-');
        return Fenetre(Processus::lancer({QV_PROGRAMME},
                                         environnement({"DISPLAY=" + affichage_->nom, "NO_AT_BRIDGE=1",
                                                        "QV_ESSAI_SONDE=" + sonde, "QV_CONTROLE_ESSAI=" + instance_}),
                                         compte_),
                       std::string(QV_CAPTURES "/") + nom + "-" + std::to_string(++fenetres_));
    }
    std::string fenetre() {
        std::string id = affichage_->commande("xdotool search --onlyvisible --name '^Quorvane$' | head -1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    // Where the page's (0, 0) is on the screen.
    std::pair<int, int> origine() {
        std::string info = affichage_->commande("xwininfo -id " + fenetre());
        std::smatch x, y;
        if (!std::regex_search(info, x, std::regex("Absolute upper-left X:\\s+(-?[0-9]+)")) ||
            !std::regex_search(info, y, std::regex("Absolute upper-left Y:\\s+(-?[0-9]+)")))
            return {0, 0};
        return {std::stoi(x[1]), std::stoi(y[1])};
    }
    // A fixed size, so that the screenshots compare from run to run.
    // Resizes the window, then waits until the page has laid itself out at
    // that size: places read from the probe before then would be the old
    // layout's.
    void dimensionner(Processus& f, int l, int h) {
        const std::string w = fenetre();
        affichage_->commande("xdotool windowmove --sync " + w + " 60 60");
        affichage_->commande("xdotool windowsize --sync " + w + " " + std::to_string(l) + " " + std::to_string(h));
        affichage_->commande("xdotool windowactivate --sync " + w);
        EXPECT_TRUE(attendre_etat(
            f,
            [&](const json& e) {
                return e["vue"] == json({l, h});
            },
            60s))
            << etat(f).dump();
    }

    // The last summary the probe reported.
    static json etat(Processus& f) {
        f.lire(0);
        return dernier_etat(f.lu);
    }
    static bool attendre_etat(Processus& f, const std::function<bool(const json&)>& test,
                              std::chrono::milliseconds delai = 60s) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        for (;;) {
            f.lire(50);
            auto e = etat(f);
            if (!e.is_discarded() && !e.empty() && test(e)) return true;
            if (std::chrono::steady_clock::now() > limite || f.termine()) return false;
        }
    }

    // Screen point of a page rectangle's given fraction.
    std::pair<int, int> point(const json& r, double fx, double fy) {
        auto [ox, oy] = origine();
        return {ox + r[0].get<int>() + static_cast<int>(r[2].get<int>() * fx),
                oy + r[1].get<int>() + static_cast<int>(r[3].get<int>() * fy)};
    }
    void cliquer(const std::pair<int, int>& p, int bouton = 1) {
        affichage_->commande("xdotool mousemove --sync " + std::to_string(p.first) + " " + std::to_string(p.second) +
                             " click " + std::to_string(bouton));
    }
    void taper(const std::string& texte) {
        affichage_->commande("xdotool type --delay 20 '" + texte + "'");
        affichage_->commande("xdotool key Return");
    }

    // The screen of a session as the test client attached as observer
    // rebuilds it.
    std::string ecran(const std::string& session, const std::string& motif) {
        Processus c = Processus::lancer({QV_SESSION_POC, "client", "--session", session, "--observateur", "--attendre",
                                         motif, "--delai-ms", "2000"},
                                        environnement(), compte_);
        c.attendre_fin(10s);
        auto p = c.lu.find("{\"evenement\":\"resultat\"");
        if (p == std::string::npos) return "";
        auto r = json::parse(c.lu.substr(p, c.lu.find('\n', p) - p), nullptr, false);
        return r.is_object() && r.contains("ecran") && r["ecran"].is_string() ? r["ecran"].get<std::string>() : "";
    }
    std::string attendre_ecran(const std::string& session, const std::string& motif,
                               std::chrono::milliseconds delai = 10s) {
        std::string e;
        attendre_que([&] { return (e = ecran(session, motif)).find(motif) != std::string::npos; }, delai, 200ms);
        return e;
    }

    // A real pointer gesture: press, moves in steps, release.
    void glisser(const std::pair<int, int>& de, const std::pair<int, int>& vers) {
        std::string c = "xdotool mousemove --sync " + std::to_string(de.first) + " " + std::to_string(de.second) +
                        " mousedown 1; sleep 0.1";
        for (int i = 1; i <= 12; ++i) {
            const int x = de.first + (vers.first - de.first) * i / 12;
            const int y = de.second + (vers.second - de.second) * i / 12;
            c += "; xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + "; sleep 0.03";
        }
        c += "; sleep 0.3; xdotool mouseup 1";
        affichage_->commande(c);
    }
    void touches(const std::string& t) { affichage_->commande("xdotool key --clearmodifiers " + t); }
    // xclip serves the text from a child of its own, which takes the
    // selection a moment after xclip returns: the text is in place once a
    // read gives it back. `cible` empty: xclip's default targets.
    void mettre_selection(const std::string& texte, const std::string& selection, const std::string& cible = "") {
        const std::string t = cible.empty() ? "" : " -t '" + cible + "'";
        affichage_->commande("printf '%s' '" + texte + "' | xclip -selection " + selection + t + " >/dev/null");
        ASSERT_TRUE(
            attendre_que([&] { return affichage_->commande("xclip -o -selection " + selection + t) == texte; }, 15s))
            << texte;
    }
    // The panel of the probe's summary showing this profile's label.
    static json panneau(const json& e, const std::string& profil) {
        for (const auto& p : e["panneaux"])
            if (p["profil"] == profil) return p;
        return json::object();
    }
    static bool dialogue_ouvert(const json& e, const std::string& id) {
        for (const auto& d : e["dialogues"])
            if (d == id) return true;
        return false;
    }

    // A screenshot of the window once painted: the engine may show a blank
    // surface for a moment after a change of size or a dialog.
    void capture(const std::string& nom) {
        const std::string fichier = QV_CAPTURES "/" + nom + ".png";
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(300ms);
            affichage_->commande("import -window " + fenetre() + " " + fichier);
            const std::string couleurs = affichage_->commande("identify -format %k " + fichier);
            if (!couleurs.empty() && std::atoi(couleurs.c_str()) > 8) return;
        }
        std::fprintf(stderr, "capture restée vide : %s\n", fichier.c_str());
    }

    void fermer(Processus& f) {
        affichage_->commande("wmctrl -c Quorvane");
        if (!f.attendre_fin(15s)) f.tuer();
        EXPECT_EQ(erreurs_console(f.lu), std::vector<std::string>{}) << f.lu;
    }

    // The SHA-256 of a file, as sha256sum prints it.
    std::string empreinte(const std::string& fichier) {
        const std::string e = affichage_->commande("sha256sum < '" + fichier + "'");
        return e.substr(0, e.find(' '));
    }
    static std::uintmax_t taille(const std::string& fichier) {
        std::error_code e;
        const auto t = std::filesystem::file_size(fichier, e);
        return e ? 0 : t;
    }

    // A click in the panel's terminal, and the keyboard there. While the
    // page is busy (a long paste), the engine may deliver keys typed after
    // a click before the click itself: the keys wait until the panel says
    // it has the keyboard.
    void prendre_clavier(Processus& f, std::size_t panneau) {
        cliquer(point(etat(f)["panneaux"][panneau]["terminal"], 0.5, 0.5));
        ASSERT_TRUE(attendre_etat(
            f, [&](const json& e) { return e["panneaux"][panneau]["role"] == "Vous pouvez saisir"; }, 60s))
            << etat(f).dump();
    }

    // Ctrl+Maj+V in the panel that has the keyboard, then « Coller » in the
    // confirmation; `capture_confirmation`: a screenshot of it by that name.
    void coller_et_confirmer(Processus& f, const std::string& capture_confirmation = {}) {
        touches("ctrl+shift+v");
        ASSERT_TRUE(attendre_etat(
            f, [](const json& e) { return dialogue_ouvert(e, "dialogue-confirmer"); }, 60s))
            << f.lu;
        if (!capture_confirmation.empty()) capture(capture_confirmation);
        cliquer(point(etat(f)["boutonConfirmer"], 0.5, 0.5));
        ASSERT_TRUE(attendre_etat(
            f, [](const json& e) { return !dialogue_ouvert(e, "dialogue-confirmer"); }, 60s))
            << f.lu;
    }

    // 5 MB of base64 lines pasted with Ctrl+Maj+V into a program that reads
    // nothing until the test lets it, then `cat > colle.txt` with echo off.
    // While the paste waits, the window types in another panel; the Enter
    // and Ctrl+D typed after the paste reach the shell after it; the file
    // ends up holding the text exactly. With `charge`, four busy loops run
    // beside the paste.
    void coller_cinq_mo(const std::string& prefixe, bool charge) {
        const std::string session = creer_session(prefixe, "powershell");
        // Deadlines for a machine busy beside the test (the loops' run).
        Fenetre f = lancer_fenetre();
        ASSERT_TRUE(attendre_etat(
            f, [](const json& e) { return e["panneaux"].size() == 1; }, 120s))
            << f.lu;
        dimensionner(f, 1100, 700);
        ASSERT_TRUE(attendre_etat(
            f, [](const json& e) { return e["panneaux"][0]["role"].get<std::string>() != ""; }, 60s))
            << f.lu;
        attendre_ecran(session, "invite$", 60s);
        const std::string texte = lignes_base64(5000000, 5);
        const std::string source = dossier_->chemin() + "/texte.txt";
        std::ofstream(source, std::ios::binary) << texte;
        const std::string attendue = empreinte(source);
        const std::string recu = maison_ + "/colle.txt", lire = maison_ + "/lire";

        cliquer(point(etat(f)["panneaux"][0]["terminal"], 0.5, 0.5));
        taper("stty -echo; echo PRET''-CAT; until [ -e lire ]; do sleep 0.1; done; cat > colle.txt");
        ASSERT_NE(attendre_ecran(session, "PRET-CAT", 30s).find("PRET-CAT"), std::string::npos);
        // A second panel, to type in while the paste waits.
        touches("ctrl+shift+d");
        ASSERT_TRUE(attendre_etat(
            f, [](const json& e) { return e["panneaux"].size() == 2 && e["panneaux"][1]["role"] != ""; }, 60s))
            << f.lu;
        std::string autre;
        attendre_que(
            [&] {
                for (const auto& s : sessions())
                    if (s["session"] != session) autre = s["session"];
                return !autre.empty();
            },
            60s);
        ASSERT_FALSE(autre.empty()) << sessions().dump();
        attendre_ecran(autre, "invite$", 60s);

        // Under load: four busy loops from here to the end.
        std::optional<BouclesOccupees> boucles;
        if (charge) boucles.emplace();
        affichage_->commande("xclip -selection clipboard -i '" + source + "' >/dev/null");
        ASSERT_TRUE(attendre_que(
            [&] {
                const std::string e = affichage_->commande("xclip -o -selection clipboard | sha256sum");
                return e.substr(0, e.find(' ')) == attendue;
            },
            30s, 200ms));
        auto e = etat(f);
        cliquer(point(e["panneaux"][0]["terminal"], 0.5, 0.5));
        ASSERT_NO_FATAL_FAILURE(coller_et_confirmer(f, prefixe + "-confirmation"));

        // The program reads nothing yet: the window still types elsewhere.
        ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 1));
        taper("echo pendant-$((3*3))");
        EXPECT_NE(attendre_ecran(autre, "pendant-9", 60s).find("pendant-9"), std::string::npos);
        // Typed after the paste, in its panel: the last line's end, then the
        // end of input. Nothing is clicked after them: the engine may hand a
        // click to the page before keys still on their way.
        ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
        touches("Return ctrl+d");
        capture(prefixe + "-en-attente");
        EXPECT_FALSE(std::filesystem::exists(recu));

        std::ofstream(lire).put('\n');
        EXPECT_TRUE(attendre_que([&] { return taille(recu) >= texte.size(); }, 180s, 100ms))
            << taille(recu) << " octets sur " << texte.size();
        // cat ends on the Ctrl+D, which follows the whole paste.
        EXPECT_TRUE(attendre_que([&] { return compter(ecran(session, "invite$"), "invite$") >= 2; }, 30s, 200ms))
            << ecran(session, "invite$");
        EXPECT_EQ(taille(recu), texte.size());
        EXPECT_EQ(empreinte(recu), attendue);
        capture(prefixe + "-fini");
        EXPECT_EQ(compter(journal_hote(session), "client_ejecte"), 0u) << journal_hote(session);
        fermer(f);
    }

    std::string gestion_, instance_;
    Processus gestionnaire_;
    int fenetres_ = 0;
};

// A session made through the control socket is shown; typed text reaches
// the shell; a middle click with a primary selection sends only Enter; a
// restart creates no session and attaches again.
TEST_F(PageFenetre, SessionMontreeSaisieEtRedemarrage) {
    const std::string session = creer_session("montree", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["panneaux"][0]["role"].get<std::string>() != ""; }))
        << f.lu;
    auto e = etat(f);
    EXPECT_EQ(e["mouvementReduit"], false);
    EXPECT_EQ(compter(journal_hote(session), "\"bail_accorde\""), 1u) << journal_hote(session);

    cliquer(point(e["panneaux"][0]["terminal"], 0.5, 0.5));
    taper("echo bonjour-$((6*7))");
    EXPECT_NE(attendre_ecran(session, "bonjour-42").find("bonjour-42"), std::string::npos);
    capture("page-fenetre-session");

    // The primary selection is never pasted: only the Enter of the click.
    ASSERT_NO_FATAL_FAILURE(mettre_selection("echo primaire-$((2*3))", "primary"));
    cliquer(point(e["panneaux"][0]["terminal"], 0.5, 0.5), 2);
    std::this_thread::sleep_for(500ms);
    taper("echo fin-$((1+1))");
    // The prompt after "fin-2" may be drawn a moment after it.
    std::string vu;
    attendre_que([&] { return compter(vu = ecran(session, "fin-2"), "invite$") >= 4u; }, 30s, 100ms);
    EXPECT_NE(vu.find("fin-2"), std::string::npos) << vu;
    EXPECT_EQ(vu.find("primaire"), std::string::npos) << vu;
    EXPECT_EQ(compter(vu, "invite$"), 4u) << vu;

    fermer(f);
    Fenetre g = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        g, [](const json& e) { return e["panneaux"].size() == 1; }, 90s))
        << g.lu;
    EXPECT_EQ(sessions().size(), 1u) << sessions().dump();
    // The window holds the lease: its attaches are the leases granted.
    attendre_que([&] { return compter(journal_hote(session), "\"bail_accorde\"") >= 2; }, 30s, 100ms);
    EXPECT_EQ(compter(journal_hote(session), "\"bail_accorde\""), 2u) << journal_hote(session);
    fermer(g);
}

// A shell floods 100 MB while the window and the test client follow it: the
// host cuts none of them off, and the window's keyboard still works after.
TEST_F(PageFenetre, InondationDe100MoSansEjection) {
    const std::string session = creer_session("flot", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1 && e["panneaux"][0]["role"] != ""; }, 90s))
        << f.lu;
    // The marker is split in the typed line: only the output carries it whole.
    Processus observateur = Processus::lancer({QV_SESSION_POC, "client", "--session", session, "--observateur",
                                               "--attendre", "FIN-DU-FLOT", "--delai-ms", "300000"},
                                              environnement(), compte_);
    attendre_que([&] { return compter(journal_hote(session), "\"attache\"") >= 2; }, 60s, 50ms);
    ASSERT_EQ(compter(journal_hote(session), "\"attache\""), 2u) << journal_hote(session);

    auto e = etat(f);
    cliquer(point(e["panneaux"][0]["terminal"], 0.5, 0.5));
    taper("yes abcdefghijklmnopqrstuvwxyz | head -c 100000000; echo FIN-DU\"\"-FLOT");
    ASSERT_TRUE(observateur.attendre_fin(300s)) << observateur.lu.substr(0, 2000);
    const auto p = observateur.lu.find("{\"evenement\":\"resultat\"");
    ASSERT_NE(p, std::string::npos) << observateur.lu.substr(0, 2000);
    const auto r = json::parse(observateur.lu.substr(p, observateur.lu.find('\n', p) - p), nullptr, false);
    EXPECT_EQ(r.value("motif_trouve", false), true) << r.dump();
    EXPECT_EQ(r.value("trous", 1), 0) << r.dump();

    taper("echo apres-$((2*4))");
    EXPECT_NE(attendre_ecran(session, "apres-8", 60s).find("apres-8"), std::string::npos);
    EXPECT_EQ(compter(journal_hote(session), "client_ejecte"), 0u) << journal_hote(session);
    fermer(f);
}

// A host killed under the window (its pid from the manager's list): once the
// view's own attempt to attach again finds no host, the panel says the
// session is gone, keeps its last screen and no longer offers to come back
// or says that the terminal may continue.
TEST_F(PageFenetre, HoteTueSessionIntrouvable) {
    const std::string session = creer_session("tue", "powershell");
    // The killed host's socket and lock files go with the test.
    const RetraitFichiersTube nettoyage{"/tmp/quorvane-" + std::to_string(compte_.uid) + "/host." + session};
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1 && e["panneaux"][0]["role"] != ""; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    auto e = etat(f);
    cliquer(point(e["panneaux"][0]["terminal"], 0.5, 0.5));
    taper("echo dernier-$((6*7))");
    EXPECT_NE(attendre_ecran(session, "dernier-42").find("dernier-42"), std::string::npos);
    int pid = 0;
    for (const auto& s : sessions())
        if (s.value("session", "") == session && s.contains("pid") && s["pid"].is_number_integer())
            pid = s["pid"].get<int>();
    ASSERT_GT(pid, 0) << sessions().dump();
    const std::string titre = etat(f)["panneaux"][0]["titre"];
    ASSERT_EQ(etat(f)["titresOnglets"], json({titre})) << etat(f).dump();
    ASSERT_EQ(kill(pid, SIGKILL), 0);

    ASSERT_TRUE(attendre_etat(
        f,
        [](const json& e) {
            return e["panneaux"].size() == 1 &&
                   e["panneaux"][0].value("bandeau", "").find("session introuvable (hôte absent)") != std::string::npos;
        },
        60s))
        << f.lu;
    // Once the page has heard from the manager that the session is gone,
    // the panel and its tab keep the name they had.
    EXPECT_TRUE(attendre_etat(
        f, [](const json& e) { return e["etatGestionnaire"] == "0 terminal actif"; }, 60s))
        << etat(f).dump();
    e = etat(f);
    const json p = e["panneaux"][0];
    EXPECT_EQ(p["role"], "Arrêté") << p.dump();
    EXPECT_EQ(p["titre"], titre) << p.dump();
    EXPECT_EQ(e["titresOnglets"], json({titre})) << e.dump();
    EXPECT_EQ(p["vide"], false) << p.dump();
    EXPECT_EQ(p["bandeau"].get<std::string>().find("peut continuer"), std::string::npos) << p.dump();
    EXPECT_EQ(p["aides"].get<std::string>().find("peut continuer"), std::string::npos) << p.dump();

    // The header's tooltip goes when the pointer leaves the window over it.
    affichage_->commande("xdotool mousemove --sync " + std::to_string(point(p["entete"], 0.3, 0.5).first) + " " +
                         std::to_string(point(p["entete"], 0.3, 0.5).second));
    EXPECT_TRUE(attendre_etat(
        f, [](const json& e) { return e["infobulle"].get<std::string>().rfind("Clic : saisir", 0) == 0; }, 60s))
        << etat(f).dump();
    affichage_->commande("xdotool mousemove --sync 1700 1000");
    EXPECT_TRUE(attendre_etat(
        f, [](const json& e) { return e["infobulle"] == ""; }, 60s))
        << etat(f).dump();
    capture("page-fenetre-hote-absent");
    fermer(f);
}

// Moving a panel by its header, pasting two lines where the shell would run
// them and where it waits (bracketed paste), copying, a new terminal.
TEST_F(PageFenetre, GlisserCollerCopierNouveau) {
    const std::string sh = creer_session("sh", "cmd");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["panneaux"][0]["role"].get<std::string>() != ""; }));
    cliquer(point(etat(f)["panneaux"][0]["terminal"], 0.5, 0.5));
    touches("ctrl+shift+d");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) {
        return e["panneaux"].size() == 2 && !panneau(e, "Bash").empty() && panneau(e, "Bash")["role"] != "";
    })) << f.lu;
    std::string bash;
    for (const auto& s : sessions())
        if (s["session"] != sh) bash = s["session"];
    ASSERT_FALSE(bash.empty()) << sessions().dump();
    attendre_ecran(bash, "invite$");

    // Two lines in the X clipboard, with the target the engine reads (xclip
    // serves it until the display ends).
    ASSERT_NO_FATAL_FAILURE(
        mettre_selection("echo un-$((1))\necho deux-$((2))\n", "clipboard", "text/plain;charset=utf-8"));
    auto e = etat(f);
    cliquer(point(panneau(e, "sh")["terminal"], 0.5, 0.5));
    ASSERT_NO_FATAL_FAILURE(coller_et_confirmer(f, "page-fenetre-confirmation"));
    // The first line runs; the last one, its line end dropped, waits.
    const std::string vu_sh = attendre_ecran(sh, "un-1");
    EXPECT_NE(vu_sh.find("un-1"), std::string::npos) << vu_sh;
    EXPECT_EQ(vu_sh.find("deux-2"), std::string::npos) << vu_sh;
    touches("Return");
    EXPECT_NE(attendre_ecran(sh, "deux-2").find("deux-2"), std::string::npos);

    // Bash has bracketed paste on: no question, and nothing runs.
    cliquer(point(panneau(e, "Bash")["terminal"], 0.5, 0.5));
    touches("ctrl+shift+v");
    const std::string vu_bash = attendre_ecran(bash, "deux-$((2))");
    EXPECT_NE(vu_bash.find("echo deux-$((2))"), std::string::npos) << vu_bash;
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(dialogue_ouvert(etat(f), "dialogue-confirmer"));
    const std::string encore = ecran(bash, "deux");
    EXPECT_EQ(encore.find("un-1"), std::string::npos) << encore;
    EXPECT_EQ(encore.find("deux-2"), std::string::npos) << encore;
    capture("page-fenetre-deux-panneaux");
    touches("ctrl+c");

    // Copy: the selection goes to the X clipboard with line feeds only.
    touches("ctrl+shift+s");
    touches("ctrl+shift+c");
    std::string copie;
    attendre_que(
        [&] {
            return (copie = affichage_->commande("xclip -o -selection clipboard")).find("invite$") != std::string::npos;
        },
        30s, 100ms);
    EXPECT_NE(copie.find("invite$"), std::string::npos) << copie;
    EXPECT_NE(copie.find('\n'), std::string::npos) << copie;
    EXPECT_EQ(copie.find('\r'), std::string::npos) << copie;

    // The sh panel dragged by its header onto the Bash panel's right edge.
    const std::size_t detaches_sh = compter(journal_hote(sh), "\"detache\"");
    const std::size_t detaches_bash = compter(journal_hote(bash), "\"detache\"");
    e = etat(f);
    glisser(point(panneau(e, "sh")["entete"], 0.3, 0.5), point(panneau(e, "Bash")["terminal"], 0.97, 0.5));
    ASSERT_TRUE(attendre_etat(f, [](const json& e) {
        return e["panneaux"].size() == 2 && panneau(e, "sh")["entete"][0] > panneau(e, "Bash")["entete"][0];
    })) << etat(f).dump();
    capture("page-fenetre-notice-deplacement");
    EXPECT_EQ(compter(journal_hote(sh), "\"detache\""), detaches_sh) << journal_hote(sh);
    EXPECT_EQ(compter(journal_hote(bash), "\"detache\""), detaches_bash) << journal_hote(bash);

    // A new terminal in a new tab: exactly one session more.
    const std::size_t onglets = etat(f)["onglets"].get<std::size_t>();
    touches("ctrl+shift+t");
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) { return e["onglets"].get<std::size_t>() == onglets + 1; }))
        << etat(f).dump();
    attendre_que([&] { return sessions().size() >= 3u; }, 30s, 100ms);
    EXPECT_EQ(sessions().size(), 3u) << sessions().dump();
    fermer(f);
}

// The side list with the mascot, under the test user's GTK settings that
// turn animations off: the page sees reduced motion.
TEST_F(PageFenetre, VoletMascotteMouvementReduit) {
    std::filesystem::create_directories(maison_ + "/.config/gtk-3.0");
    std::ofstream(maison_ + "/.config/gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
    for (const char* c : {"/.config", "/.config/gtk-3.0", "/.config/gtk-3.0/settings.ini"}) {
        const std::string chemin = maison_ + c;
        if (compte_.changer && chown(chemin.c_str(), compte_.uid, compte_.gid) != 0) FAIL() << chemin;
    }
    creer_session("volet", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    EXPECT_TRUE(attendre_etat(f, [](const json& e) { return e["mouvementReduit"] == true; })) << etat(f).dump();
    cliquer(point(etat(f)["panneaux"][0]["terminal"], 0.5, 0.5));
    touches("ctrl+shift+b");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) {
        return e["lateral"] == true && e["illustration"] != "" && e["illustration"] != "aucune";
    })) << etat(f).dump();
    capture("page-fenetre-volet");
    // Xvfb's GL is Mesa's software rasteriser: the web view offers no WebGL
    // there, so the character takes its 2D path.
    EXPECT_TRUE(attendre_etat(f, [](const json& e) { return e["renduMascotte"] == "2d"; })) << etat(f).dump();

    // A menu: the panel's, from the keyboard.
    touches("shift+F10");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["menu"] == true; })) << etat(f).dump();
    capture("page-fenetre-menu");
    touches("Escape");
    fermer(f);
}

// A window that starts again on a shell idle at its prompt shows that
// prompt in the restored panel from the snapshot alone: ten starts in a
// row, the shell printing nothing meanwhile (its output's last number stays).
TEST_F(PageFenetre, PanneauRestaureMontreInviteSansSortie) {
    const std::string session = creer_session("restaure", "powershell");
    const auto montre_invite = [](const json& e) {
        if (e["panneaux"].size() != 1) return false;
        for (const auto& l : e["panneaux"][0]["lignes"])
            if (l.get<std::string>().find("invite$") != std::string::npos) return true;
        return false;
    };
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(f, montre_invite, 90s)) << etat(f).dump();
    dimensionner(f, 1100, 700);
    attendre_ecran(session, "invite$");
    cliquer(point(etat(f)["panneaux"][0]["terminal"], 0.5, 0.5));
    taper("seq 1 300");
    attendre_ecran(session, "300");
    // The window saves its size as it closes: the next starts keep it, so
    // no resize makes the shell draw its prompt again.
    fermer(f);
    f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(f, montre_invite, 90s)) << etat(f).dump();
    fermer(f);
    const auto derniere_seq = [&] {
        Processus c = Processus::lancer({QV_SESSION_POC, "client", "--session", session, "--observateur", "--attendre",
                                         "invite$", "--delai-ms", "5000"},
                                        environnement(), compte_);
        c.attendre_fin(10s);
        std::smatch m;
        return std::regex_search(c.lu, m, std::regex("\"derniere_seq\":([0-9]+)")) ? std::stoull(m[1]) : 0ull;
    };
    const auto seq = derniere_seq();
    ASSERT_GT(seq, 0u);
    for (int i = 1; i <= 10; ++i) {
        Fenetre g = lancer_fenetre();
        EXPECT_TRUE(attendre_etat(g, montre_invite, 90s)) << "démarrage " << i << " : " << etat(g).dump();
        if (i == 1) capture("page-fenetre-panneau-restaure");
        fermer(g);
    }
    EXPECT_EQ(derniere_seq(), seq) << "le shell a écrit pendant les démarrages";
}

// A paste into a program that reads nothing, given up: the panel hidden
// (then, a second time, the window closed) while the paste waits. The
// terminal opened again from the side list (or restored) holds the
// keyboard by itself, and what is typed there reaches the program; neither
// the rest of the paste nor what was typed after it ever does.
TEST_F(PageFenetre, CollageAbandonneEnMasquantOuEnFermant) {
    const std::string session = creer_session("abandon", "powershell");
    const std::string texte = lignes_base64(5000000, 19);
    const std::string source = dossier_->chemin() + "/texte.txt";
    std::ofstream(source, std::ios::binary) << texte;
    const std::string recu = maison_ + "/recu.txt", lire = maison_ + "/lire";
    const auto ecrivain = [](const json& e) {
        return e["panneaux"].size() == 1 &&
               (e["panneaux"][0]["role"] == "Vous pouvez saisir" || e["panneaux"][0]["role"] == "Cliquez pour saisir");
    };
    // The program waits; 5 MB are pasted and confirmed, then a line typed.
    const auto coller_en_attente = [&](Processus& f) {
        cliquer(point(etat(f)["panneaux"][0]["terminal"], 0.5, 0.5));
        taper("stty -echo; echo PRET''-CAT; until [ -e lire ]; do sleep 0.1; done; cat > recu.txt");
        ASSERT_NE(attendre_ecran(session, "PRET-CAT", 30s).find("PRET-CAT"), std::string::npos);
        affichage_->commande("xclip -selection clipboard -i '" + source + "' >/dev/null");
        ASSERT_TRUE(attendre_que(
            [&] {
                const std::string e = affichage_->commande("xclip -o -selection clipboard | wc -c");
                return std::atoll(e.c_str()) == static_cast<long long>(texte.size());
            },
            30s, 200ms));
        ASSERT_NO_FATAL_FAILURE(coller_et_confirmer(f));
        ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
        taper("APRES-COLLAGE");
    };
    // Typed in the terminal opened again, then the program reads: it gets
    // what the host had taken of the paste, then that line.
    const auto verifier_recu = [&](Processus& f, const std::string& ligne) {
        ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
        taper(ligne);
        touches("ctrl+d");
        std::ofstream(lire).put('\n');
        qv::essais::verifier_collage_abandonne(recu, texte, ligne, "APRES-COLLAGE");
        std::filesystem::remove(lire);
        std::filesystem::remove(recu);
    };

    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(f, ecrivain, 120s)) << f.lu;
    dimensionner(f, 1100, 700);
    attendre_ecran(session, "invite$", 60s);
    ASSERT_NO_FATAL_FAILURE(coller_en_attente(f));
    capture("page-fenetre-collage-avant-masquer");
    // Hidden, then shown again from the side list.
    touches("ctrl+shift+w");
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].empty(); }, 60s))
        << etat(f).dump();
    touches("ctrl+shift+b");
    ASSERT_TRUE(attendre_etat(
        f,
        [&](const json& e) {
            for (const auto& l : e["sessionsLaterales"])
                if (l["session"] == session) return true;
            return false;
        },
        60s))
        << etat(f).dump();
    const json lateral = etat(f)["sessionsLaterales"];
    for (const auto& l : lateral)
        if (l["session"] == session) cliquer(point(l["rect"], 0.5, 0.5));
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 60s))
        << etat(f).dump();
    ASSERT_TRUE(attendre_etat(f, ecrivain, 60s)) << etat(f).dump();
    capture("page-fenetre-collage-abandonne");
    ASSERT_NO_FATAL_FAILURE(verifier_recu(f, "NOUVELLE-VUE"));
    ASSERT_TRUE(attendre_que([&] { return compter(ecran(session, "invite$"), "invite$") >= 2; }, 60s, 200ms))
        << ecran(session, "invite$");

    // The window closed while the paste waits; the next one restores it.
    ASSERT_NO_FATAL_FAILURE(coller_en_attente(f));
    fermer(f);
    Fenetre g = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(g, ecrivain, 120s)) << etat(g).dump();
    ASSERT_NO_FATAL_FAILURE(verifier_recu(g, "FENETRE-ROUVERTE"));
    fermer(g);
}

// Panels restored in tabs that are not shown at start-up: a split's upper
// and lower panels in the second tab, a single one in the third, each
// having printed more lines than it has rows. Whenever its tab is shown it
// shows what a panel that stayed open shows: the end of its output, the
// prompt on its last row, its scrollbar at the bottom. The screen's size
// matters (the split's panels then have other sizes than their hosts').
class PanneauRestaure : public PageFenetre, public testing::WithParamInterface<const char*> {
protected:
    PanneauRestaure() { ecran_ = GetParam(); }
};

TEST_P(PanneauRestaure, OngletCacheMontreLaFinDeSaSortie) {
    creer_session("restaure-onglets", "powershell");
    // The end of `seq 1 70` with the prompt under it, the scrollbar's slider
    // at the bottom of its track.
    const auto montre_fin = [](const json& p) {
        const auto& l = p["lignes"];
        const auto& d = p["defilement"];
        return l.size() >= 2 && l[l.size() - 1] == "invite$" && l[l.size() - 2] == "70" && d.is_object() &&
               d["hauteur"].get<int>() > 0 && d["hauteur"].get<int>() < d["piste"].get<int>() &&
               std::abs(d["haut"].get<int>() + d["hauteur"].get<int>() - d["piste"].get<int>()) <= 2;
    };
    const auto onglet_montre = [&](std::size_t panneaux) {
        return [&, panneaux](const json& e) {
            if (e["panneaux"].size() != panneaux) return false;
            for (const auto& p : e["panneaux"])
                if (!montre_fin(p)) return false;
            return true;
        };
    };
    const auto ecrire_seq = [&](Processus& f, std::size_t panneaux, std::size_t i) {
        ASSERT_TRUE(attendre_etat(
            f,
            [&](const json& e) {
                return e["panneaux"].size() == panneaux && e["panneaux"][i]["role"] != "" &&
                       !e["panneaux"][i]["lignes"].empty() && e["panneaux"][i]["lignes"].back() == "invite$";
            },
            90s))
            << etat(f).dump();
        prendre_clavier(f, i);
        if (HasFatalFailure()) return;
        taper("seq 1 70");
        ASSERT_TRUE(attendre_etat(
            f, [&](const json& e) { return montre_fin(e["panneaux"][i]); }, 60s))
            << etat(f).dump();
    };
    const auto cliquer_onglet = [&](Processus& f, std::size_t onglet) {
        ASSERT_TRUE(attendre_etat(
            f, [](const json& e) { return e["rectsOnglets"].size() == 3; }, 90s))
            << etat(f).dump();
        cliquer(point(etat(f)["rectsOnglets"][onglet], 0.5, 0.5));
        ASSERT_TRUE(attendre_etat(
            f, [&](const json& e) { return e["ongletActif"] == static_cast<int>(onglet); }, 60s))
            << etat(f).dump();
    };

    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 90s))
        << f.lu;
    touches("ctrl+shift+t");
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["onglets"] == 2; }, 60s))
        << etat(f).dump();
    ecrire_seq(f, 1, 0);
    if (HasFatalFailure()) return;
    touches("ctrl+shift+e");
    ecrire_seq(f, 2, 1);
    if (HasFatalFailure()) return;
    touches("ctrl+shift+t");
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["onglets"] == 3; }, 60s))
        << etat(f).dump();
    ecrire_seq(f, 1, 0);
    if (HasFatalFailure()) return;
    cliquer_onglet(f, 0);
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 60s))
        << etat(f).dump();
    fermer(f);

    const std::string nom = std::string("page-fenetre-restaure-scinde-") + GetParam();
    for (int i = 1; i <= 10; ++i) {
        Fenetre g = lancer_fenetre();
        cliquer_onglet(g, 1);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(attendre_etat(g, onglet_montre(2), 60s)) << "démarrage " << i << " : " << etat(g).dump();
        if (i == 1) capture(nom);
        cliquer_onglet(g, 2);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(attendre_etat(g, onglet_montre(1), 60s)) << "démarrage " << i << " : " << etat(g).dump();
        if (i == 1) capture(nom + "-troisieme");
        fermer(g);
        if (HasFailure()) return;
    }
}

// Presses that the page answers by building the pressed element again: the
// tab strip and the side list rendered during a press on a tab or on a
// side-list entry (the probe makes the shown terminal lose the focus and
// take it again, which activates its panel), a header whose panel is hidden
// during its press. Each click takes at once and no drag outlives its
// release: the strip follows the workspace, and tabs, headers and side-list
// entries still drag.
TEST_F(PageFenetre, AppuisPendantQueLaPageReconstruit) {
    creer_session("appuis", "powershell");
    const std::string sonde = dossier_->chemin() + "/sonde-appuis.js";
    std::ofstream(sonde) << lire_fichier(QV_SONDE_PAGE) << lire_fichier(QV_SONDE_APPUI);
    Fenetre f = lancer_fenetre(sonde);
    const auto prets = [](std::size_t n) {
        return [n](const json& e) {
            if (e["panneaux"].size() != n) return false;
            for (const auto& p : e["panneaux"])
                if (p["role"] == "" || p["titre"] == "") return false;
            return true;
        };
    };
    ASSERT_TRUE(attendre_etat(f, prets(1), 90s)) << f.lu;
    dimensionner(f, 1400, 800);
    // Tab 1 holds two panels side by side, tabs 2 and 3 one each.
    ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
    touches("ctrl+shift+d");
    ASSERT_TRUE(attendre_etat(f, prets(2))) << etat(f).dump();
    for (std::size_t n : {2, 3}) {
        touches("ctrl+shift+t");
        ASSERT_TRUE(attendre_etat(f, [&](const json& e) { return e["onglets"] == n && prets(1)(e); }))
            << etat(f).dump();
    }
    touches("ctrl+shift+b");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["sessionsLaterales"].size() == 4; })) << etat(f).dump();

    const auto ids = [](const json& e) {
        std::set<std::string> s;
        for (const auto& p : e["panneaux"]) s.insert(p["id"].get<std::string>());
        return s;
    };
    const auto panneau_id = [](const json& e, const std::string& id) {
        for (const auto& p : e["panneaux"])
            if (p["id"] == id) return p;
        return json();
    };
    // Tab `i` marked in the strip, showing exactly `panneaux`.
    const auto montre = [&](int i, const std::set<std::string>& panneaux) {
        return [&, i](const json& e) { return e["ongletActif"] == i && ids(e) == panneaux; };
    };
    const auto cliquer_onglet = [&](int i) { cliquer(point(etat(f)["rectsOnglets"][i], 0.5, 0.5)); };
    const auto cliquer_lateral = [&](const std::string& nom) {
        const json e = etat(f);
        for (const auto& l : e["sessionsLaterales"])
            if (l["nom"] == nom) return cliquer(point(l["rect"], 0.5, 0.5));
        ADD_FAILURE() << nom << " absent du volet : " << etat(f).dump();
    };
    // Arms the probe (F9: render during the next press; F8: hide the
    // pressed header's panel), once it says so.
    const auto armer = [&](const std::string& touche) {
        f.lire(0);
        const std::size_t avant = compter(f.lu, "SONDE arme ");
        touches(touche);
        return attendre_que(
            [&] {
                f.lire(50);
                return compter(f.lu, "SONDE arme ") > avant;
            },
            60s);
    };

    // Each tab's panels, and each panel's terminal name.
    std::vector<std::set<std::string>> onglets(3);
    std::map<std::string, std::string> nom_de;
    const auto noter = [&](int i) {
        const json e = etat(f);
        onglets[i] = ids(e);
        for (const auto& p : e["panneaux"]) nom_de[p["id"]] = p["titre"];
    };
    noter(2);
    for (int i : {0, 1}) {
        cliquer_onglet(i);
        ASSERT_TRUE(attendre_etat(f, [&](const json& e) { return e["ongletActif"] == i && prets(i == 0 ? 2 : 1)(e); }))
            << etat(f).dump();
        noter(i);
    }
    cliquer_onglet(0);
    ASSERT_TRUE(attendre_etat(f, montre(0, onglets[0]))) << etat(f).dump();
    const json titres = etat(f)["titresOnglets"];

    // A tab pressed while the strip is built again: its one click shows it.
    ASSERT_TRUE(armer("F9"));
    cliquer_onglet(1);
    ASSERT_TRUE(attendre_etat(f, montre(1, onglets[1]))) << etat(f).dump();
    for (int i : {2, 0, 1, 0}) {
        cliquer_onglet(i);
        ASSERT_TRUE(attendre_etat(f, montre(i, onglets[i]))) << "onglet " << i << " : " << etat(f).dump();
    }

    // The first tab dragged past the third, then its left panel's header
    // onto the right edge of the other panel.
    json e = etat(f);
    glisser(point(e["rectsOnglets"][0], 0.3, 0.5), point(e["rectsOnglets"][2], 0.8, 0.5));
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
        return e["titresOnglets"] == json({titres[1], titres[2], titres[0]}) && montre(2, onglets[0])(e);
    })) << etat(f).dump();
    e = etat(f);
    const std::string gauche = e["panneaux"][0]["terminal"][0] < e["panneaux"][1]["terminal"][0]
                                   ? e["panneaux"][0]["id"].get<std::string>()
                                   : e["panneaux"][1]["id"].get<std::string>();
    const std::string droite =
        *std::find_if(onglets[0].begin(), onglets[0].end(), [&](const std::string& id) { return id != gauche; });
    glisser(point(panneau_id(e, gauche)["entete"], 0.25, 0.5), point(panneau_id(e, droite)["terminal"], 0.9, 0.5));
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
        const json g = panneau_id(e, gauche), d = panneau_id(e, droite);
        return !g.is_null() && !d.is_null() && g["terminal"][0] > d["terminal"][0];
    })) << etat(f).dump();

    // A side-list entry pressed while the list is built again: its one
    // click shows its terminal's tab.
    ASSERT_TRUE(armer("F9"));
    cliquer_lateral(nom_de[*onglets[1].begin()]);
    ASSERT_TRUE(attendre_etat(f, montre(0, onglets[1]))) << etat(f).dump();

    // A header whose panel is hidden during its press: its release ends the
    // drag; the hidden terminal then dragged from the side list onto the
    // other panel's right edge comes back beside it.
    cliquer_onglet(2);
    ASSERT_TRUE(attendre_etat(f, montre(2, onglets[0]))) << etat(f).dump();
    e = etat(f);
    const std::string nom_cache = nom_de[gauche];
    ASSERT_TRUE(armer("F8"));
    glisser(point(panneau_id(e, gauche)["entete"], 0.25, 0.5), point(panneau_id(e, droite)["terminal"], 0.1, 0.5));
    ASSERT_TRUE(attendre_etat(f, montre(2, {droite}))) << etat(f).dump();
    e = etat(f);
    json entree;
    for (const auto& l : e["sessionsLaterales"])
        if (l["nom"] == nom_cache) entree = l;
    ASSERT_FALSE(entree.is_null()) << e.dump();
    glisser(point(entree["rect"], 0.3, 0.5), point(panneau_id(e, droite)["terminal"], 0.9, 0.5));
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
        if (e["ongletActif"] != 2 || !prets(2)(e)) return false;
        const json d = panneau_id(e, droite);
        for (const auto& p : e["panneaux"])
            if (p["id"] != droite)
                return !d.is_null() && p["titre"] == nom_cache && p["terminal"][0] > d["terminal"][0];
        return false;
    })) << etat(f).dump();
    capture("page-fenetre-appuis");
    fermer(f);
}

// Keys typed in one panel while another visible panel floods, and a click
// on a third panel, or on another tab, 0.3 s after the Enter: the engine
// hands the page the click before the keys still on their way, and those
// keys went to the panel clicked (the tail of the line ran in that shell).
// The other way round, the keys typed just after the click on the typing
// panel, while the page is busy, reached it before the click and went to
// the panel the click left (the line's first letter into the flood).
// Every line must run whole in the shell it was typed into: each shell has
// a folder of its own, and every file of the lines is found whole in the
// typing shell's folder, none in the others'.
TEST_F(PageFenetre, FrappesPendantUneInondationRestentDansLeurPanneau) {
    creer_session("frappes", "powershell");
    const std::string sonde = dossier_->chemin() + "/sonde-occupation.js";
    std::ofstream(sonde) << lire_fichier(QV_SONDE_PAGE) << lire_fichier(QV_SONDE_OCCUPATION);
    Fenetre f = lancer_fenetre(sonde);
    const auto prets = [](std::size_t n) {
        return [n](const json& e) {
            if (e["panneaux"].size() != n) return false;
            for (const auto& p : e["panneaux"]) {
                bool invite = false;
                for (const auto& l : p["lignes"]) invite = invite || l.get<std::string>().find("invite$") == 0;
                if (p["role"] == "" || !invite) return false;
            }
            return true;
        };
    };
    ASSERT_TRUE(attendre_etat(f, prets(1), 90s)) << f.lu;
    dimensionner(f, 1500, 900);
    const auto lignes_de = [](const json& p) {
        std::string t;
        for (const auto& l : p["lignes"]) t += l.get<std::string>() + "\n";
        return t;
    };
    // A command typed in the panel that has the keyboard, once it has run.
    const auto executer = [&](std::size_t panneau, const std::string& commande, const std::string& motif) {
        ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, panneau));
        taper(commande);
        ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
            return e["panneaux"].size() > panneau && lignes_de(e["panneaux"][panneau]).find(motif) != std::string::npos;
        })) << etat(f).dump();
    };
    ASSERT_NO_FATAL_FAILURE(executer(0, "mkdir -p a c d && cd a && echo EN-''A", "EN-A"));
    // Tab 2: one terminal, in its own folder.
    touches("ctrl+shift+t");
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) { return e["onglets"] == 2 && prets(1)(e); })) << etat(f).dump();
    ASSERT_NO_FATAL_FAILURE(executer(0, "cd ~/d && echo EN-''D", "EN-D"));
    const json onglets = etat(f)["rectsOnglets"];
    cliquer(point(onglets[0], 0.5, 0.5));
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) { return e["ongletActif"] == 0 && prets(1)(e); }))
        << etat(f).dump();
    // Tab 1: A | B over C.
    ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
    touches("ctrl+shift+d");
    ASSERT_TRUE(attendre_etat(f, prets(2))) << etat(f).dump();
    touches("ctrl+shift+e");
    ASSERT_TRUE(attendre_etat(f, prets(3))) << etat(f).dump();
    const json e = etat(f);
    std::size_t a = 0, b = 0, c = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = e["panneaux"][i]["terminal"];
        if (r[0] < e["panneaux"][a]["terminal"][0]) a = i;
    }
    // B over C on the right.
    std::vector<std::size_t> droite;
    for (std::size_t i = 0; i < 3; ++i)
        if (i != a) droite.push_back(i);
    b = droite[0];
    c = droite[1];
    if (e["panneaux"][c]["terminal"][1] < e["panneaux"][b]["terminal"][1]) std::swap(b, c);
    ASSERT_NO_FATAL_FAILURE(executer(c, "cd ~/c && echo EN-''C", "EN-C"));
    ASSERT_NO_FATAL_FAILURE(executer(b, "yes inondation", "inondation\ninondation"));

    const auto pa = point(e["panneaux"][a]["terminal"], 0.5, 0.5);
    const auto pc = point(e["panneaux"][c]["terminal"], 0.5, 0.5);
    const auto clic = [](const std::pair<int, int>& p) {
        return "xdotool mousemove --sync " + std::to_string(p.first) + " " + std::to_string(p.second) + " click 1; ";
    };
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    constexpr int essais = 5;
    for (int n = 1; n <= 2 * essais; ++n) {
        // 25 keys a second, then a click 0.3 s after the Enter: on C, or on
        // the second tab and back.
        const std::string ligne = "echo K" + std::to_string(n) + "-" + alphabet + " > k" + std::to_string(n);
        std::string c =
            clic(pa) + "sleep 0.1; xdotool type --delay 40 '" + ligne + "'; xdotool key Return; sleep 0.3; ";
        if (n <= essais)
            c += clic(pc);
        else
            c += clic(point(onglets[1], 0.5, 0.5)) + "sleep 0.5; " + clic(point(onglets[0], 0.5, 0.5));
        affichage_->commande(c + "sleep 0.5");
    }
    // The page busy as the click on A is made: C prints the probe's mark,
    // and the line is typed at once after the click.
    const int occupe = 2 * essais + 1;
    affichage_->commande(clic(pc) +
                         "sleep 0.3; xdotool type --delay 40 'sleep 1; echo QV-OCCUPER-1'; xdotool key Return");
    ASSERT_TRUE(attendre_que(
        [&] {
            f.lire(50);
            return f.lu.find("SONDE occupee 1") != std::string::npos;
        },
        120s, 0ms))
        << etat(f).dump();
    affichage_->commande(clic(pa) + "xdotool type --delay 40 'echo K" + std::to_string(occupe) + "-" + alphabet +
                         " > k" + std::to_string(occupe) + "'; xdotool key Return");
    const auto contenu = [&](const std::string& dossier, int n) {
        return lire_fichier(maison_ + "/" + dossier + "/k" + std::to_string(n));
    };
    EXPECT_TRUE(attendre_que(
        [&] {
            for (int n = 1; n <= occupe; ++n)
                if (contenu("a", n).empty()) return false;
            return true;
        },
        180s, 200ms))
        << etat(f).dump();
    for (int n = 1; n <= occupe; ++n)
        EXPECT_EQ(contenu("a", n), "K" + std::to_string(n) + "-" + alphabet + "\n") << "ligne " << n;
    for (const std::string autre : {"c", "d"}) {
        std::vector<std::string> trouves;
        for (const auto& x : std::filesystem::directory_iterator(maison_ + "/" + autre))
            trouves.push_back(x.path().filename());
        EXPECT_EQ(trouves, std::vector<std::string>{}) << "dans " << autre;
    }
    capture("page-fenetre-frappes-inondation");
    // The flood ends before the window closes.
    ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, b));
    touches("ctrl+c");
    fermer(f);
}

INSTANTIATE_TEST_SUITE_P(Ecrans, PanneauRestaure, testing::Values("1600x1000", "1920x1080"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             return "Ecran" + n.substr(0, n.find('x'));
                         });

// The « Plus » menu from its button: its sections, a background chosen
// (applied to the terminals and stored), the diagnostics dialog. The page's
// globals of its pure modules are there.
TEST_F(PageFenetre, MenuPlusFondEtDiagnostics) {
    creer_session("plus", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1 && e["panneaux"][0]["role"] != ""; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    EXPECT_EQ(etat(f)["globaux"], json({"QuorDispo", "QuorTheme", "QuorMascotte"})) << etat(f).dump();
    // The entry of the open menu whose text starts with `debut`.
    const auto item = [&](const std::string& debut) {
        const json e = etat(f);
        for (const auto& i : e["menuItems"])
            if (!i["titre"].get<bool>() && i["texte"].get<std::string>().rfind(debut, 0) == 0) return i;
        return json();
    };
    const auto ouvrir_plus = [&] {
        cliquer(point(etat(f)["boutonPlus"], 0.5, 0.5));
        return attendre_etat(f, [](const json& e) { return e["menu"] == true && !e["menuItems"].empty(); });
    };

    ASSERT_TRUE(ouvrir_plus()) << etat(f).dump();
    std::vector<std::string> titres;
    const json menu = etat(f);
    for (const auto& i : menu["menuItems"])
        if (i["titre"].get<bool>()) titres.push_back(i["texte"]);
    EXPECT_EQ(titres,
              (std::vector<std::string>{"Fond des terminaux", "Souris dans les terminaux", "Mascotte du volet"}));
    EXPECT_FALSE(item("Diagnostics techniques").is_null()) << etat(f).dump();
    capture("page-fenetre-menu-plus");
    const json kali = item("Kali Dark d’origine");
    ASSERT_FALSE(kali.is_null()) << etat(f).dump();
    cliquer(point(kali["rect"], 0.5, 0.5));
    EXPECT_TRUE(attendre_etat(f, [](const json& e) {
        return e["menu"] == false && e["fond"] == "#23252E" && e["apparence"] == R"({"version":1,"fond":"kali"})";
    })) << etat(f).dump();

    ASSERT_TRUE(ouvrir_plus()) << etat(f).dump();
    const json diagnostics = item("Diagnostics techniques");
    ASSERT_FALSE(diagnostics.is_null()) << etat(f).dump();
    cliquer(point(diagnostics["rect"], 0.5, 0.5));
    EXPECT_TRUE(attendre_etat(f, [](const json& e) { return dialogue_ouvert(e, "dialogue-diagnostics"); }))
        << etat(f).dump();
    touches("Escape");
    fermer(f);
}

// Four panels, two of them views of one terminal: the writer and an
// observer whose typing raises the read-only band.
TEST_F(PageFenetre, QuatrePanneauxEcrivainEtObservateur) {
    const std::string session = creer_session("quatre", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["panneaux"][0]["role"].get<std::string>() != ""; }));
    cliquer(point(etat(f)["panneaux"][0]["terminal"], 0.5, 0.5));
    // The panel menu's third item: another view of this terminal on the right.
    touches("shift+F10");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["menu"] == true; })) << etat(f).dump();
    touches("Down Down Return");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) {
        return e["panneaux"].size() == 2 && e["panneaux"][1]["role"] != "" &&
               e["panneaux"][0]["role"] != e["panneaux"][1]["role"];
    })) << etat(f).dump();
    EXPECT_EQ(sessions().size(), 1u);
    auto e = etat(f);
    for (const auto& p : e["panneaux"]) {
        cliquer(point(p["terminal"], 0.5, 0.5));
        touches("ctrl+shift+e");
        const std::size_t n = etat(f)["panneaux"].size() + 1;
        ASSERT_TRUE(attendre_etat(f, [&](const json& e) { return e["panneaux"].size() == n; })) << etat(f).dump();
    }
    ASSERT_TRUE(attendre_etat(f, [](const json& e) {
        for (const auto& p : e["panneaux"])
            if (p["role"] == "") return false;
        return true;
    })) << etat(f).dump();
    EXPECT_EQ(sessions().size(), 3u);
    std::this_thread::sleep_for(1s);
    capture("page-fenetre-2x2");

    // Typing in the observer: nothing reaches the shell, the band says why.
    json observateur;
    e = etat(f);
    for (const auto& p : e["panneaux"])
        if (p["role"] == "Lecture seule") observateur = p;
    ASSERT_FALSE(observateur.is_null()) << etat(f).dump();
    cliquer(point(observateur["terminal"], 0.5, 0.5));
    affichage_->commande("xdotool type --delay 20 'observe'");
    std::this_thread::sleep_for(500ms);
    capture("page-fenetre-bandeau-lecture-seule");
    EXPECT_EQ(ecran(session, "observe").find("observe"), std::string::npos);
    fermer(f);
}

// A paste far past a frame's size and the host's input queue arrives whole.
TEST_F(PageFenetre, CollageDeCinqMo) { coller_cinq_mo("page-fenetre-collage", false); }

TEST_F(PageFenetre, CollageDeCinqMoAvecQuatreBoucles) { coller_cinq_mo("page-fenetre-collage-charge", true); }

}  // namespace

// Wide characters and pastes in the real window: the widget counts emoji as
// bash and the host's model do, so a cursor report after three of them
// answers column 7; a right click pastes the X clipboard at the prompt
// without running it; a text whose owner offers only the older X text
// targets (xclip's default, xterm) pastes too.
TEST_F(PageFenetre, CaracteresLargesEtCollages) {
    const std::string session = creer_session("larges", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["panneaux"][0]["role"].get<std::string>() != ""; }))
        << f.lu;
    const auto terminal = etat(f)["panneaux"][0]["terminal"];
    attendre_ecran(session, "invite$");
    cliquer(point(terminal, 0.5, 0.5));

    taper("printf \"\\U1F600\\U1F44D\\U1F389\\e[6n\"; read -rs -d R r; echo \" colonne=${r##*;}\"");
    const std::string rapport = attendre_ecran(session, "colonne=7", 15s);
    EXPECT_NE(rapport.find("colonne=7"), std::string::npos) << rapport;
    taper("printf \"\\U1F600\\U1F44D\\U1F389 | \\u65E5\\u672C | e\\u0301t\\u00E9 |\\n\"");
    attendre_ecran(session, "| e");
    capture("page-fenetre-caracteres-larges");

    // Right click: the text stands at the prompt, not run.
    touches("ctrl+l");
    ASSERT_NO_FATAL_FAILURE(mettre_selection("echo droit-$((3*4))", "clipboard", "text/plain;charset=utf-8"));
    cliquer(point(terminal, 0.5, 0.5), 3);
    const std::string colle = attendre_ecran(session, "echo droit-$((3*4))");
    EXPECT_NE(colle.find("invite$ echo droit-$((3*4))"), std::string::npos) << colle;
    EXPECT_EQ(colle.find("droit-12"), std::string::npos) << colle;
    touches("Return");
    EXPECT_NE(attendre_ecran(session, "droit-12").find("droit-12"), std::string::npos);

    // xclip's default targets: UTF8_STRING and the older ones, no MIME type.
    ASSERT_NO_FATAL_FAILURE(mettre_selection("echo ancien-$((5*5))", "clipboard"));
    touches("ctrl+shift+v");
    const std::string ancien = attendre_ecran(session, "echo ancien-$((5*5))");
    EXPECT_NE(ancien.find("invite$ echo ancien-$((5*5))"), std::string::npos) << ancien;
    touches("Return");
    EXPECT_NE(attendre_ecran(session, "ancien-25").find("ancien-25"), std::string::npos);
    fermer(f);
}

// A mouse selection of three lines is offered as the X primary selection
// with its line feeds, so a middle click in another program pastes three
// lines: from the panel that writes and from a read-only view of the same
// terminal.
TEST_F(PageFenetre, SelectionSourisPrimaireAvecSesFinsDeLigne) {
    const std::string session = creer_session("primaire", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1 && e["panneaux"][0]["role"] != ""; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    attendre_ecran(session, "invite$");
    ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
    taper("clear; seq 101 103");
    // Another view of this terminal on the right: the panel menu's third item.
    touches("shift+F10");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) { return e["menu"] == true; })) << etat(f).dump();
    touches("Down Down Return");
    // The row of "101" in a panel that shows "101", "102", "103" one under
    // another (-1 while it does not).
    const auto rangee_101 = [](const json& p) {
        const auto& l = p["lignes"];
        for (std::size_t i = 0; i + 2 < l.size(); ++i)
            if (l[i] == "101" && l[i + 1] == "102" && l[i + 2] == "103") return static_cast<int>(i);
        return -1;
    };
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
        if (e["panneaux"].size() != 2 || e["panneaux"][0]["role"] == e["panneaux"][1]["role"]) return false;
        for (const auto& p : e["panneaux"])
            if (rangee_101(p) < 0) return false;
        return true;
    })) << etat(f).dump();

    for (const bool lecture_seule : {false, true}) {
        const json e = etat(f);
        json p;
        for (const auto& x : e["panneaux"])
            if ((x["role"] == "Lecture seule") == lecture_seule) p = x;
        ASSERT_FALSE(p.is_null()) << e.dump();
        ASSERT_NO_FATAL_FAILURE(mettre_selection("avant", "primary"));
        const int i = rangee_101(p);
        // From the first cell of "101" to the middle of the row of "103".
        glisser(point(p["rectsLignes"][i], 0.002, 0.5), point(p["rectsLignes"][i + 2], 0.5, 0.5));
        std::string primaire;
        attendre_que([&] { return (primaire = affichage_->commande("xclip -o -selection primary")) != "avant"; }, 30s,
                     100ms);
        EXPECT_EQ(primaire, "101\n102\n103") << (lecture_seule ? "panneau en lecture seule" : "panneau écrivain");
    }
    capture("page-fenetre-selection-primaire");
    fermer(f);
}

// A panel restored in a tab that is not shown, whose shell prints while the
// panel is hidden: the widget draws its rows there too. Once its tab is
// shown, its first frame (and every one after) draws each letter in one
// cell of its font, never with a blank cell after each.
TEST_F(PageFenetre, PanneauCacheMontreSesLettresAuPasDeSaPolice) {
    creer_session("espacement", "powershell");
    const std::string sonde = dossier_->chemin() + "/sonde-espacement.js";
    std::ofstream(sonde) << lire_fichier(QV_SONDE_PAGE) << lire_fichier(QV_SONDE_ESPACEMENT);
    const auto pret = [](const json& e) {
        return e["panneaux"].size() == 1 && e["panneaux"][0]["role"] != "" && !e["panneaux"][0]["lignes"].empty();
    };
    // Every letter a panel ever showed in one cell of its font.
    const auto au_pas = [](Processus& f) {
        f.lire(0);
        const json espacement = dernier_etat(f.lu, "espacement");
        for (const auto& [id, ratio] : espacement.items()) EXPECT_LE(ratio.get<double>(), 1.05) << id;
        return espacement;
    };

    Fenetre f = lancer_fenetre(sonde);
    ASSERT_TRUE(attendre_etat(f, pret, 90s)) << f.lu;
    dimensionner(f, 1100, 700);
    // A second tab whose shell prints 70 lines once the test lets it.
    touches("ctrl+shift+t");
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
        return e["onglets"] == 2 && e["ongletActif"] == 1 && pret(e) && e["panneaux"][0]["lignes"].back() == "invite$";
    })) << etat(f).dump();
    const std::string cache = etat(f)["panneaux"][0]["id"];
    ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
    taper("until [ -e sortie ]; do sleep 0.1; done; seq 1 70");
    // The whole line has reached the shell before the window closes.
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
        const auto& l = e["panneaux"][0]["lignes"];
        return !l.empty() && l.back().get<std::string>().find("seq 1 70") != std::string::npos;
    })) << etat(f).dump();
    // The first tab is the one shown when the window closes.
    cliquer(point(etat(f)["rectsOnglets"][0], 0.5, 0.5));
    ASSERT_TRUE(attendre_etat(f, [&](const json& e) { return e["ongletActif"] == 0 && pret(e); })) << etat(f).dump();
    au_pas(f);
    fermer(f);

    Fenetre g = lancer_fenetre(sonde);
    ASSERT_TRUE(attendre_etat(
        g, [&](const json& e) { return e["onglets"] == 2 && e["ongletActif"] == 0 && pret(e); }, 90s))
        << etat(g).dump();
    std::ofstream(maison_ + "/sortie").put('\n');
    // The hidden panel's widget has drawn the output, prompt last.
    EXPECT_TRUE(attendre_que(
        [&] {
            g.lire(50);
            // the last row drawn there: at the output's last scroll or after
            const std::string fin = dernier_etat(g.lu, "cache").value(cache, "");
            return fin == "70" || fin == "invite$";
        },
        60s))
        << dernier_etat(g.lu, "cache").dump();
    cliquer(point(etat(g)["rectsOnglets"][1], 0.5, 0.5));
    ASSERT_TRUE(attendre_etat(g, [&](const json& e) {
        return e["ongletActif"] == 1 && pret(e) && e["panneaux"][0]["lignes"].back() == "invite$" &&
               e["panneaux"][0]["lignes"].size() > 2;
    })) << etat(g).dump();
    capture("page-fenetre-panneau-cache-montre");
    EXPECT_TRUE(au_pas(g).contains(cache)) << g.lu;
    fermer(g);
}

// At the window's smallest size two panels side by side do not fit: the
// notice says so, and its buttons lie inside the window, with the side
// list closed and open.
TEST_F(PageFenetre, AvisDeDebordementDansLaFenetreMinimale) {
    creer_session("minimale", "powershell");
    Fenetre f = lancer_fenetre();
    ASSERT_TRUE(attendre_etat(
        f, [](const json& e) { return e["panneaux"].size() == 1 && e["panneaux"][0]["role"] != ""; }, 90s))
        << f.lu;
    dimensionner(f, 1100, 700);
    ASSERT_NO_FATAL_FAILURE(prendre_clavier(f, 0));
    touches("ctrl+shift+d");
    ASSERT_TRUE(attendre_etat(f, [](const json& e) {
        return e["panneaux"].size() == 2 && e["panneaux"][0]["role"] != "" && e["panneaux"][1]["role"] != "";
    })) << etat(f).dump();
    dimensionner(f, 480, 320);
    // The pointer away from the window: no tooltip over the screenshots.
    affichage_->commande("xdotool mousemove --sync 1700 1000");
    for (const bool lateral : {false, true}) {
        if (lateral) touches("ctrl+shift+b");
        // Laid out again for the side list: the panels start right of it.
        ASSERT_TRUE(attendre_etat(f, [&](const json& e) {
            return e["lateral"] == lateral && e["boutonsBarre"].size() == 2 && e["panneaux"].size() == 2 &&
                   (e["panneaux"][0]["entete"][0].get<int>() > 200) == lateral;
        })) << etat(f).dump();
        capture(std::string("page-fenetre-avis-480x320") + (lateral ? "-volet" : ""));
        const json e = etat(f);
        for (const auto& b : e["boutonsBarre"]) {
            const auto& r = b["rect"];
            EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[0].get<int>() + r[2].get<int>() <= 480 &&
                        r[1].get<int>() + r[3].get<int>() <= 320)
                << (lateral ? "volet ouvert : " : "volet fermé : ") << b.dump();
        }
    }
    fermer(f);
}
