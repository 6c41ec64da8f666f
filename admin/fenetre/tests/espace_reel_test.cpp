// The workspace against the real administrator manager and its hosts (in
// the test's own namespaces), and against hosts played by the test for
// the refusals a real one gives only in a race.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "admin/fenetre/commandes.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "admin/terminal/tests/hote_scripte.h"
#include "essais/environnement_essai.h"
#include "essais/lignes_base64.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::essais;
namespace fs = std::filesystem;

namespace {

class EspaceReel : public ::testing::Test {
protected:
    // One platform for every test, as one window per process: the readers
    // of a previous test's connections still wake it, and the handling of
    // their wake-ups clears the pending flag for everyone.
    static inline std::shared_ptr<PlateformeEssai> p = std::make_shared<PlateformeEssai>();
    std::shared_ptr<ConfigDemarrage> config = std::make_shared<ConfigDemarrage>();

    void SetUp() override {
        ASSERT_EQ(chdir("/usr/bin"), 0);
        const fs::path protege = "/var/lib/QuorvaneAdmin-S-1-22-1-0";
        fs::create_directories(protege / "donnees");
        fs::permissions(protege, fs::perms::owner_all);
        fs::permissions(protege / "donnees", fs::perms::owner_all);
        config->executable_service = QV_PROGRAMME;
        config->dossier_donnees = protege / "donnees";
        config->dossier_systeme = "/usr/bin";
        config->fichier_reglages = protege / "reglages-fenetre.txt";
        config->fichier_disposition = protege / "disposition-fenetre.txt";
        fs::remove(config->fichier_disposition);
        auto e = creer_etat_fenetre(p, config, 96, false, Reglages{});
        e->largeur_client = 1000;
        e->hauteur_client = 700;
        installer_etat_fenetre(std::move(e));
        p->boites.clear();
        p->reponses_boites.clear();
        p->menus.clear();
        p->reponses_menus.clear();
        p->dialogues.clear();
        p->reponses_dialogues.clear();
        p->detruite = false;
    }
    void TearDown() override {
        if (auto e = emprunter_etat_fenetre()) {
            (*e)->disposition_restauree = false;  // each test starts without a layout
            fermer_fenetre(**e);
        }
        retirer_etat_fenetre();
    }

    EtatFenetre& e() {
        auto emprunt = emprunter_etat_fenetre();
        return **emprunt;
    }
    void envoyer(const MessageFenetre& m) { procedure_fenetre(*p, m); }

    // Handles the posted wake-ups, as the window's loop would, until the
    // condition holds. Calm, a terminal attaches in well under a second; the
    // deadline is for a machine loaded many times over.
    template <class F>
    bool pomper(F condition, std::chrono::milliseconds delai = 120s) {
        return essais::attendre_que(
            [&] {
                for (auto r : p->prendre_reveils()) {
                    if (r == GenreReveil::Terminaux) envoyer(msg::ReveilTerminaux{});
                    if (r == GenreReveil::Gestionnaire) envoyer(msg::ReveilGestionnaire{});
                }
                return condition();
            },
            delai, 10ms);
    }

    static bool attache_avec_clavier(const TerminalAdmin& t) {
        auto v = etat_verrouille(*t);
        return v->statut.genre == StatutConnexion::Attache && v->bail.ecrivain() && v->modele;
    }
    // The manager no longer lists the session as alive (it notices the end
    // of a host a little after the host's clients do).
    static bool fin_listee(const std::string& session) {
        return essais::attendre_que(
            [&] {
                auto liste = demander_liste_sessions();
                if (!liste.ok()) return false;
                for (auto& x : *liste)
                    if (x.session == session && x.vivant) return false;
                return true;
            },
            60s, 50ms);
    }
    size_t panneaux() { return e().onglets.empty() ? 0 : e().onglets[e().onglet_actif].terminaux.size(); }
    // Where a wait stopped: the tabs, the banner and the active terminal.
    std::string etat_vu() {
        std::string d = std::to_string(e().onglets.size()) + " onglet(s), actif " + std::to_string(e().onglet_actif) +
                        " (" + std::to_string(panneaux()) + " terminaux), bandeau « " + e().bandeau.value_or("") + " »";
        if (TerminalAdmin t = actif()) {
            auto v = etat_verrouille(*t);
            d += ", terminal " + t->session + " : statut " + std::to_string(static_cast<int>(v->statut.genre)) + " " +
                 v->statut.texte + ", clavier " + (v->bail.ecrivain() ? "oui" : "non") + ", modèle " +
                 (v->modele ? "oui" : "non") + ", avis « " + v->avis.value_or("") + " »";
        }
        return d + "\n" + journaux();
    }
    // The manager's and hosts' journals, which die with the test's namespace.
    std::string journaux() {
        std::string d;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(config->dossier_donnees, ec)) {
            if (f.path().extension() != ".jsonl") continue;
            std::ifstream in(f.path());
            std::string texte((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (texte.size() > 6000) texte = "…" + texte.substr(texte.size() - 6000);
            d += "== " + f.path().filename().string() + "\n" + texte;
        }
        return d;
    }
    TerminalAdmin actif() { return terminal_actif(e()); }

    // The start-up request with a new sh, then its terminal attached.
    TerminalAdmin demarrer() {
        e().requete_gestionnaire(true, std::string("cmd"), 0, 0);
        EXPECT_TRUE(pomper([&] { return e().disposition_restauree && actif() && attache_avec_clavier(actif()); }))
            << etat_vu();
        return actif();
    }
    // Command 103 (a new terminal in this grid), placed and attached.
    void diviser() {
        const size_t avant = panneaux();
        envoyer(msg::Commande{103});
        EXPECT_TRUE(pomper([&] { return panneaux() == avant + 1 && attache_avec_clavier(actif()); })) << etat_vu();
    }
};

TEST_F(EspaceReel, GrilleCompleteMasquerRouvrirFermerUnOnglet) {
    demarrer();
    diviser();
    diviser();
    diviser();
    ASSERT_EQ(panneaux(), 4u);
    // A fifth in this grid opens a new tab, with the banner.
    envoyer(msg::Commande{103});
    EXPECT_EQ(e().bandeau, "Grille complète (4 terminaux) : ouvert dans un nouvel onglet");
    ASSERT_TRUE(pomper([&] { return e().onglets.size() == 2 && attache_avec_clavier(actif()); })) << etat_vu();
    EXPECT_EQ(e().onglet_actif, 1u);

    // Hide and reopen: the same session, a fresh connection.
    const TerminalAdmin cache = actif();
    envoyer(msg::Commande{105});
    ASSERT_EQ(e().terminaux_sans_affichage.size(), 1u);
    EXPECT_EQ(e().terminaux_sans_affichage[0].session, cache->session);
    envoyer(msg::Commande{2000});
    ASSERT_TRUE(pomper([&] { return e().onglets.size() == 2 && attache_avec_clavier(actif()); })) << etat_vu();
    EXPECT_EQ(actif()->session, cache->session);
    EXPECT_NE(actif(), cache);
    EXPECT_TRUE(e().terminaux_sans_affichage.empty());

    // A tab of three, one ended: two records.
    e().onglet_actif = 0;
    envoyer(msg::Commande{105});
    ASSERT_EQ(e().onglets[0].terminaux.size(), 3u);
    const TerminalAdmin fini = e().onglets[0].terminaux[1];
    ASSERT_TRUE(envoyer_saisie(*fini, "exit\r"));
    ASSERT_TRUE(pomper([&] {
        auto v = etat_verrouille(*fini);
        return v->statut.genre == StatutConnexion::Arrete;
    }));
    e().terminaux_sans_affichage.clear();
    auto a = fermer_onglet(e(), 0);
    ASSERT_TRUE(a);
    p->reponses_boites.push_back(BoutonBoite::Ok);
    executer_action_differee(*p, std::move(*a));
    EXPECT_EQ(e().bandeau, "Onglet fermé : 3 affichages retirés, les terminaux continuent (volet Terminaux)");
    EXPECT_EQ(e().terminaux_sans_affichage.size(), 2u);
    EXPECT_EQ(e().onglets.size(), 1u);
}

TEST_F(EspaceReel, ArretAnnonceApresLaFinEtDepuisLaListe) {
    const TerminalAdmin t = demarrer();
    const std::string nom = nom_affiche(*t);
    p->reponses_boites.push_back(BoutonBoite::Oui);
    envoyer(msg::Commande{114});
    EXPECT_EQ(e().bandeau, "Arrêt de « " + nom + " » demandé…");
    ASSERT_TRUE(pomper([&] { return e().bandeau == "« " + nom + " » arrêté"; })) << e().bandeau.value_or("");
    {
        auto v = etat_verrouille(*t);
        EXPECT_EQ(v->statut.genre, StatutConnexion::Arrete);
    }
    EXPECT_TRUE(fin_listee(t->session));

    // Hidden, then its shell ends elsewhere: a stop from the list says so.
    diviser();
    const TerminalAdmin u = actif();
    const SessionListee fiche = fiche_terminal(*u);
    envoyer(msg::Commande{105});
    ASSERT_EQ(e().terminaux_sans_affichage.size(), 1u);
    // The host let the hidden connection go (and its lease with it).
    ASSERT_TRUE(pomper([&] {
        auto v = etat_verrouille(*u);
        return v->lecteur_termine;
    }));
    travail_action_terminal(fiche.session, fiche.titre, fiche.jeton, fiche.profil, e().boite);
    auto arret = e().boite->prendre_arrets();
    ASSERT_EQ(arret.size(), 1u);
    ASSERT_FALSE(arret[0].erreur) << *arret[0].erreur;
    ASSERT_TRUE(fin_listee(fiche.session));
    envoyer(msg::Commande{4000});
    EXPECT_EQ(e().bandeau, "« " + fiche.titre + " » était déjà arrêté");
    EXPECT_TRUE(e().terminaux_sans_affichage.empty());
    EXPECT_TRUE(p->boites.size() == 1);  // only the first stop asked
}

TEST_F(EspaceReel, ArretRefuseParLHote) {
    demarrer();
    HoteScripte hote(session_unique("refus"));
    std::jthread h([&] {
        hote.accueillir();
        hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"generation\":1}");
        // The close is refused: the lease moved in the meantime.
        for (;;) {
            auto t = hote.lire_sans_battement();
            if (!t) return;
            if (t->charge == "{\"action\":\"close_session\"}") {
                hote.ecrire(EtiquetteTrame::ERROR, "{\"code\":\"not_writer\",\"retryable\":false}");
            } else if (t->charge == "{\"action\":\"detach\"}") {
                hote.fermer();
                return;
            }
        }
    });
    ouvrir_terminal_dans_grille(e(), SessionListee{hote.session(), "Scripté", "jeton", "cmd", true}, false, 0);
    const TerminalAdmin t = actif();
    ASSERT_TRUE(pomper([&] {
        auto v = etat_verrouille(*t);
        return v->bail.ecrivain();
    }));
    p->reponses_boites.push_back(BoutonBoite::Oui);
    envoyer(msg::Commande{114});
    EXPECT_EQ(e().bandeau, "Arrêt de « Scripté » demandé…");
    ASSERT_TRUE(pomper([&] { return e().bandeau == "Arrêt de « Scripté » impossible : not_writer"; }))
        << e().bandeau.value_or("");
    ASSERT_EQ(e().terminaux_sans_affichage.size(), 1u);
    EXPECT_EQ(e().terminaux_sans_affichage[0].session, hote.session());
    h.join();
}

// Hidden, then reopened before the host has let the hidden view go: the
// new view comes only once the old one is gone. Had its writer request come
// first, it would wait for the lease the old view held, and that lease's
// release cancels the requests waiting for it: the reopened view would
// never get the keyboard.
TEST_F(EspaceReel, RouvertAvantLeDepartDeLAncienneVue) {
    HoteScripte hote(session_unique("rouvert"));
    const SessionListee fiche{hote.session(), "Scripté", "jeton", "cmd", true};
    ouvrir_terminal_dans_grille(e(), fiche, false, 0);
    const TerminalAdmin ancienne = actif();
    hote.accueillir();
    // The instance the reopened view will reach, ready before it starts.
    auto sid = sid_utilisateur();
    auto nom = nom_canal_hote(sid->sid, hote.session());
    auto seconde = creer_canal_serveur(*nom, sid->sid, false);
    ASSERT_TRUE(seconde.ok()) << seconde.erreur().texte;

    masquer_terminal(e(), ancienne);
    ouvrir_terminal_dans_grille(e(), fiche, false, 0);
    const TerminalAdmin nouvelle = actif();
    ASSERT_NE(nouvelle, ancienne);
    auto detache = hote.lire_sans_battement();
    ASSERT_TRUE(detache);
    EXPECT_EQ(detache->charge, "{\"action\":\"detach\"}");
    // The host has the detach but has not let the old view go: the new one
    // must not come meanwhile. A few seconds are what it is given to come
    // too early; its not coming is the behaviour under test.
    ASSERT_FALSE(attendre_connexion_dans(*seconde, 3s).ok()) << "rattachée avant le départ de l'ancienne vue";

    hote.fermer();
    auto troisieme = creer_canal_serveur(*nom, sid->sid, false);
    ASSERT_TRUE(troisieme.ok()) << troisieme.erreur().texte;
    ASSERT_TRUE(attendre_connexion_dans(*troisieme).ok());
    EXPECT_TRUE(etat_verrouille(*ancienne)->lecteur_termine);
    auto hello = lire_trame_dans(*troisieme);
    ASSERT_TRUE(hello.ok() && *hello);
    EXPECT_EQ((*hello)->etiquette, EtiquetteTrame::HELLO);
    masquer_terminal(e(), nouvelle);
}

// A terminal hidden while a paste of it waits on a program that reads
// nothing, then shown again: the reopened terminal gets the keyboard by
// itself and what is typed there reaches the program; neither the rest of
// the paste nor what was typed after it ever does.
TEST_F(EspaceReel, MasqueAvecUnCollageEnAttente) {
    const fs::path d = dossier_temporaire_essai("abandon");
    ASSERT_FALSE(d.empty());
    const TerminalAdmin t = demarrer();
    ASSERT_TRUE(envoyer_saisie(*t, "stty -echo; touch " + (d / "attente").string() + "; until [ -e " +
                                       (d / "lire").string() + " ]; do sleep 0.1; done; cat > " +
                                       (d / "recu").string() + "\r"));
    ASSERT_TRUE(attendre_que([&] { return fs::exists(d / "attente"); }, 60s)) << etat_vu();
    const std::string texte = lignes_base64(5000000, 17);
    ASSERT_TRUE(envoyer_saisie(*t, texte));
    ASSERT_TRUE(envoyer_saisie(*t, "APRES-COLLAGE\n"));

    envoyer(msg::Commande{105});
    ASSERT_EQ(e().terminaux_sans_affichage.size(), 1u);
    envoyer(msg::Commande{2000});
    ASSERT_TRUE(pomper([&] { return actif() && actif() != t && attache_avec_clavier(actif()); })) << etat_vu();
    ASSERT_TRUE(envoyer_saisie(*actif(), "NOUVELLE-VUE\n\x04"));
    std::ofstream(d / "lire").put('\n');
    // cat reads what the host had taken of the paste, then the new line,
    // and ends on the Ctrl+D.
    const std::string fin = "NOUVELLE-VUE\n";
    std::string recu;
    EXPECT_TRUE(attendre_que(
        [&] {
            std::ifstream in(d / "recu", std::ios::binary);
            recu.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return recu.size() >= fin.size() && recu.compare(recu.size() - fin.size(), fin.size(), fin) == 0;
        },
        120s, 50ms))
        << recu.size() << " octets\n"
        << etat_vu();
    const std::string pris = recu.substr(0, recu.size() - std::min(recu.size(), fin.size()));
    EXPECT_LT(pris.size(), texte.size());
    EXPECT_TRUE(texte.compare(0, pris.size(), pris) == 0) << "le début reçu n'est pas celui du collage";
    EXPECT_EQ(recu.find("APRES-COLLAGE"), std::string::npos);
    masquer_terminal(e(), actif());
    std::error_code ec;
    fs::remove_all(d, ec);
}

TEST_F(EspaceReel, TerminalPerduArreteParLaListe) {
    demarrer();
    HoteScripte hote(session_unique("perdu"));
    std::jthread h([&] {
        hote.accueillir();
        hote.fermer();
    });
    ouvrir_terminal_dans_grille(e(), SessionListee{hote.session(), "Perdu", "jeton", "cmd", true}, false, 0);
    const TerminalAdmin t = actif();
    h.join();
    ASSERT_TRUE(pomper([&] {
        auto v = etat_verrouille(*t);
        return v->statut.genre == StatutConnexion::Perdue;
    }));
    // Item 114 hides it with its record and asks the manager, which does
    // not know this session: already stopped, the record goes.
    const size_t onglets = e().onglets.size();
    envoyer(msg::Commande{114});
    EXPECT_EQ(e().onglets.size(), onglets - 1);
    EXPECT_EQ(e().bandeau, "« Perdu » était déjà arrêté");
    EXPECT_TRUE(e().terminaux_sans_affichage.empty());
}

TEST_F(EspaceReel, RenommerRogneEtVide) {
    const TerminalAdmin t = demarrer();
    p->reponses_dialogues.push_back("  Compilation  ");
    envoyer(msg::Commande{119});
    EXPECT_EQ(e().bandeau, "Terminal renommé « Compilation »");
    EXPECT_EQ(nom_affiche(*t), "Compilation");
    p->reponses_dialogues.push_back("   ");
    envoyer(msg::Commande{119});
    EXPECT_NE(nom_affiche(*t), "Compilation");
    EXPECT_FALSE(nom_affiche(*t).empty());
    EXPECT_EQ(e().bandeau, "Terminal renommé « " + nom_affiche(*t) + " »");
    // A refused name: the box, nothing applied.
    p->reponses_dialogues.push_back("a\"b");
    envoyer(msg::Commande{119});
    ASSERT_EQ(p->boites.size(), 1u);
    EXPECT_EQ(p->boites[0].rfind("Nom non enregistré : ", 0), 0u) << p->boites[0];
}

TEST_F(EspaceReel, FermerPuisRestaurer) {
    demarrer();
    diviser();
    const size_t onglets = e().onglets.size();
    envoyer(msg::Commande{101});
    ASSERT_TRUE(pomper([&] { return e().onglets.size() == onglets + 1 && attache_avec_clavier(actif()); }));
    const size_t actif_avant = e().onglet_actif;
    const TerminalAdmin premier = e().onglets[0].terminaux[0];
    e().onglets[0].proportion_x = 0.3f;
    std::vector<std::string> attendu;
    for (auto& o : e().onglets)
        for (auto& t : o.terminaux) attendu.push_back(t->session);
    envoyer(msg::Fermer{});
    EXPECT_TRUE(p->detruite);
    EXPECT_TRUE(e().boite->attendre_retirees(1500ms));

    // A new window restores the tabs, their panes and proportions.
    retirer_etat_fenetre();
    auto n = creer_etat_fenetre(p, config, 96, false, Reglages{});
    n->largeur_client = 1000;
    n->hauteur_client = 700;
    installer_etat_fenetre(std::move(n));
    e().requete_gestionnaire(true, std::nullopt, 0, 0);
    ASSERT_TRUE(pomper([&] { return e().disposition_restauree; }));
    std::vector<std::string> vu;
    for (auto& o : e().onglets)
        for (auto& t : o.terminaux) vu.push_back(t->session);
    EXPECT_EQ(vu, attendu);
    ASSERT_EQ(e().onglets.size(), onglets + 1);
    EXPECT_EQ(e().onglets[0].terminaux[0]->session, premier->session);
    EXPECT_FLOAT_EQ(e().onglets[0].proportion_x, 0.3f);
    EXPECT_EQ(e().onglet_actif, actif_avant);
}

}  // namespace
