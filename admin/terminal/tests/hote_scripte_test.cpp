// A terminal connection against a host played by the test.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "admin/terminal/connexion_hote.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "admin/terminal/tests/hote_scripte.h"
#include "session/canal/json_texte.h"
#include "session/modele/verifications.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::essais;

namespace {

std::string texte_modele(ConnexionHote& c) {
    auto verrou = etat_verrouille(c);
    return verrou->modele ? texte_ecran(*verrou->modele) : std::string("<aucun>");
}

std::vector<std::string> historique_modele(ConnexionHote& c) {
    auto verrou = etat_verrouille(c);
    return verrou->modele ? texte_historique(*verrou->modele).lignes : std::vector<std::string>{};
}

std::string entete(uint64_t seq_start, uint64_t taille, int cols = 20, int rows = 4) {
    return "{\"seq_start\":" + std::to_string(seq_start) + ",\"cols\":" + std::to_string(cols) +
           ",\"rows\":" + std::to_string(rows) + ",\"taille\":" + std::to_string(taille) + "}";
}

// One history page reply: lines "L<n>" from `debut` (nearest the screen)
// upward, pushed oldest first out of a two-row region as the host does.
std::string page(uint64_t numero, uint64_t seq, uint64_t debut, uint64_t lignes, uint64_t total,
                 bool disponible = true) {
    std::string octets;
    if (lignes > 0) {
        octets = "\x1b[1;2r";
        for (uint64_t k = 0; k < lignes; ++k) {
            if (k) octets += "\r\n";
            octets += "L" + std::to_string(debut + lignes - 1 - k);
        }
        octets += "\r\n\r\n\x1b[r";
    }
    std::string s = "{\"seq\":" + std::to_string(seq) + ",\"page\":" + std::to_string(numero) +
                    ",\"debut\":" + std::to_string(debut) + ",\"lignes\":" + std::to_string(lignes) +
                    ",\"total\":" + std::to_string(total) + ",\"disponible\":" + (disponible ? "true" : "false") + "}";
    s.push_back('\0');
    return s + octets;
}

struct Demande {
    uint64_t page, size;
};
Demande lire_demande(HoteScripte& h) {
    auto t = h.lire_sans_battement();
    EXPECT_TRUE(t && t->etiquette == EtiquetteTrame::HISTORY);
    if (!t) return {UINT64_MAX, 0};
    return {extraire_nombre_json(t->charge, "page").value_or(UINT64_MAX),
            extraire_nombre_json(t->charge, "size").value_or(0)};
}

class HoteScripteTest : public ::testing::Test {
protected:
    CompteurReveils reveils;
    HoteScripte hote{session_unique("scripte")};
    TerminalAdmin c = demarrer_connexion_hote(hote.session(), "Essai", "powershell", "jeton", reveils.reveil());

    // Attach, then a snapshot "ecran" with an empty history.
    void attacher_avec_ecran(uint64_t seq_start = 0) {
        hote.accueillir();
        const std::string ecran = "ecran";
        hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(seq_start, ecran.size()));
        hote.ecrire(EtiquetteTrame::SNAPSHOT_DATA, ecran);
        auto d = lire_demande(hote);
        EXPECT_EQ(d.page, 0u);
        EXPECT_EQ(d.size, 500u);
        hote.ecrire(EtiquetteTrame::HISTORY, page(0, seq_start, 0, 0, 0));
        ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele != nullptr; }));
    }
};

TEST_F(HoteScripteTest, SortieNumeroteeTrouEtResync) {
    attacher_avec_ecran(4);
    hote.sortie(5, "a");
    hote.sortie(6, "b");
    hote.sortie(8, "X");
    auto resync = hote.lire_sans_battement();
    ASSERT_TRUE(resync);
    EXPECT_EQ(resync->etiquette, EtiquetteTrame::CONTROL);
    EXPECT_EQ(resync->charge, "{\"action\":\"resync\"}");
    hote.sortie(9, "c");
    hote.sortie(10, std::string());  // exactly 8 bytes: empty output
    hote.sortie(11, "d");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.numeros.derniere() == 11; }));
    EXPECT_EQ(texte_modele(*c).substr(0, 9), "ecranabcd");
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->avis, std::optional<std::string>(AVIS_TROU));
    EXPECT_EQ(verrou->statut.genre, StatutConnexion::Attache);
    EXPECT_GT(*reveils.n, 0);
}

TEST_F(HoteScripteTest, TramesIgnoreesEtAvis) {
    attacher_avec_ecran();
    // Short output, unknown tags, notices without action, stray snapshot
    // bytes and pages: nothing changes.
    hote.ecrire(EtiquetteTrame::OUTPUT, "1234567");
    hote.ecrire(static_cast<EtiquetteTrame>(99), "?");
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"pas\":1}");
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"resized\",\"cols\":5}");
    hote.ecrire(EtiquetteTrame::SNAPSHOT_DATA, "parasite");
    hote.ecrire(EtiquetteTrame::HISTORY, page(0, 0, 0, 3, 3));
    hote.ecrire(EtiquetteTrame::ERROR, "{\"retryable\":false}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.avis.has_value(); }));
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_EQ(*verrou->avis, "Action refusée par le terminal (inconnu)");
        EXPECT_EQ(verrou->modele->emulateur.colonnes(), 20);
    }
    hote.ecrire(EtiquetteTrame::ERROR, "{\"code\":\"not_writer\",\"retryable\":false}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) {
        return e.avis == std::optional<std::string>("Action refusée par le terminal (not_writer)");
    }));
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"request_pending\",\"pour\":3,\"generation\":1}");
    ASSERT_TRUE(attendre_etat(
        *c, [](const EtatConnexion& e) { return e.avis == std::optional<std::string>(AVIS_DEMANDE_CONTROLE); }));
    // Sizes are clamped.
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"resized\",\"cols\":1,\"rows\":5000}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele->emulateur.colonnes() == 2; }));
    EXPECT_TRUE(texte_modele(*c).size() > 0);
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->modele->emulateur.lignes(), 1000);
    EXPECT_EQ(texte_historique(*verrou->modele).lignes.size(), 0u) << "a stray page must not be fed";
}

TEST_F(HoteScripteTest, ClavierTailleSaisieEtBattement) {
    attacher_avec_ecran();
    // Before any grant nothing is typed.
    EXPECT_FALSE(envoyer_saisie(*c, "x"));
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"lease_id\":\"00\",\"generation\":3}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.bail.ecrivain(); }));
    // A grant while the size is unknown sends nothing; the first size
    // afterwards is sent once.
    signaler_taille(*c, 100, 40);
    signaler_taille(*c, 100, 40);
    auto t = hote.lire_sans_battement();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->etiquette, EtiquetteTrame::RESIZE);
    EXPECT_EQ(t->charge, "{\"cols\":100,\"rows\":40}");

    // 70,000 bytes leave as 32,768 + 32,768 + 4,464.
    EXPECT_TRUE(envoyer_saisie(*c, std::string(70000, 'p')));
    for (size_t attendu : {32768u, 32768u, 4464u}) {
        auto s = hote.lire_sans_battement();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->etiquette, EtiquetteTrame::INPUT);
        EXPECT_EQ(s->charge.size(), attendu);
    }
    demander_controle(*c, false);
    auto rel = hote.lire_sans_battement();
    EXPECT_EQ(rel->charge, "{\"action\":\"release\",\"generation\":3}");

    // Revoked, then a new grant: the known size goes again, at once.
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"revoked\"}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return !e.bail.ecrivain(); }));
    EXPECT_FALSE(envoyer_saisie(*c, "x"));
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"lease_id\":\"00\",\"generation\":4}");
    auto r = hote.lire_sans_battement();
    EXPECT_EQ(r->etiquette, EtiquetteTrame::RESIZE);
    EXPECT_EQ(r->charge, "{\"cols\":100,\"rows\":40}");

    // A quiet link carries one heartbeat a second.
    const auto debut = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        auto b = hote.lire();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->etiquette, EtiquetteTrame::HEARTBEAT);
        EXPECT_EQ(b->charge, "{}");
    }
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_GT(duree, 1500ms);
    EXPECT_LT(duree, 3000ms);
}

// The shell's queries are answered by the window that holds the keyboard,
// once, from live output only: never without the lease, never again from a
// snapshot or history page that carries the same bytes. Each answer is the
// next frame the host reads, so an answer that should not exist would show
// in its place.
TEST_F(HoteScripteTest, RequetesDuShellReponduesUneFois) {
    attacher_avec_ecran(0);
    hote.sortie(1, "\x1b[6n");  // no lease yet: no answer
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"lease_id\":\"00\",\"generation\":1}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.bail.ecrivain(); }));
    struct Cas {
        const char* requete;
        const char* reponse;
    };
    const Cas cas[] = {
        {"\x1b[6n", "\x1b[1;6R"},  // after "ecran"
        {"ab\x1b[c", "\x1b[?6c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[>c", "\x1b[>0;0;1c"},
        // Colours: the ones this window paints, until the shell sets its own.
        {"\x1b]11;?\x07", "\x1b]11;rgb:0c0c/0c0c/0c0c\x07"},
        {"\x1b]10;?\x1b\\", "\x1b]10;rgb:cccc/cccc/cccc\x1b\\"},
        {"\x1b]4;1;?\x07", "\x1b]4;1;rgb:c5c5/0f0f/1f1f\x07"},
        {"\x1b]11;rgb:00/00/80\x07\x1b]11;?\x07", "\x1b]11;rgb:0000/0000/8080\x07"},
        // Cut between frames: answered when the query is whole.
        {"\x1b[", nullptr},
        {"6n", "\x1b[1;8R"},
    };
    uint64_t seq = 2;
    for (const auto& k : cas) {
        hote.sortie(seq++, k.requete);
        if (!k.reponse) continue;
        auto r = hote.lire_sans_battement();
        ASSERT_TRUE(r) << k.requete;
        EXPECT_EQ(r->etiquette, EtiquetteTrame::INPUT) << k.requete;
        EXPECT_EQ(r->charge, k.reponse) << k.requete;
    }

    // A resynchronisation whose snapshot and history page both hold a
    // query: the screen is rebuilt, nothing is answered; the next live
    // query is.
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(20, 9));
    hote.ecrire(EtiquetteTrame::SNAPSHOT_DATA, "x\x1b[6ny\x1b[c");
    EXPECT_EQ(lire_demande(hote).page, 0u);
    std::string p = page(0, 20, 0, 1, 1);
    hote.ecrire(EtiquetteTrame::HISTORY, p + "\x1b[6n");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return !e.instantane; }));
    hote.sortie(21, "\x1b[5n");
    auto r = hote.lire_sans_battement();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->etiquette, EtiquetteTrame::INPUT);
    EXPECT_EQ(r->charge, "\x1b[0n");
}

TEST_F(HoteScripteTest, DetacherGardeAttacheEtPerdue) {
    attacher_avec_ecran();
    EXPECT_FALSE(envoi_termine(*c));
    detacher_connexion(*c);
    auto d = hote.lire_sans_battement();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->charge, "{\"action\":\"detach\"}");
    mettre_en_file(*c, 7, "{\"action\":\"request\"}");  // dropped: the send end is closed
    hote.fermer();
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.lecteur_termine; }));
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_EQ(verrou->statut.genre, StatutConnexion::Attache);
    }
    // The sender ends once both producers are gone.
    EXPECT_TRUE(attendre_que([&] { return envoi_termine(*c); }, 15s, 10ms));
}

TEST_F(HoteScripteTest, FinDeSessionEtLienPerdu) {
    attacher_avec_ecran();
    hote.ecrire(EtiquetteTrame::END, "{\"code_sortie\":3}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.statut.genre == StatutConnexion::Arrete; }));
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->statut.code_sortie, std::optional<uint64_t>(3));
    EXPECT_TRUE(verrou->lecteur_termine);
}

TEST_F(HoteScripteTest, LienCoupeDonnePerdue) {
    attacher_avec_ecran();
    hote.fermer();
    // The connection tries to reopen for five seconds before it gives up.
    ASSERT_TRUE(attendre_etat(
        *c, [](const EtatConnexion& e) { return e.statut.genre == StatutConnexion::Perdue; }, 60s));
}

TEST(HoteScripteOuverture, RefusEtReponsesInattendues) {
    struct Cas {
        EtiquetteTrame etiquette;
        std::string charge;
        std::string attendu;
    } cas[] = {
        {EtiquetteTrame::ERROR, "{\"code\":\"unauthorized\",\"message\":\"identite refusee\",\"retryable\":false}",
         "refus : {\"code\":\"unauthorized\",\"message\":\"identite refusee\",\"retryable\":false}"},
        {EtiquetteTrame::ERROR, "{\"code\":\"x\xff\"}", "refus : {\"code\":\"x\xEF\xBF\xBD\"}"},
        {EtiquetteTrame::ATTACH_REPLY, "{}", "réponse inattendue : trame 10"},
    };
    for (auto& k : cas) {
        HoteScripte hote(session_unique("refus"));
        CompteurReveils reveils;
        auto c = demarrer_connexion_hote(hote.session(), "Essai", "cmd", "", reveils.reveil());
        ASSERT_TRUE(attendre_connexion_dans(hote.canal()).ok());
        ASSERT_TRUE(hote.lire());
        hote.ecrire(k.etiquette, k.charge);
        ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.statut.genre == StatutConnexion::Echec; }));
        auto verrou = etat_verrouille(*c);
        EXPECT_EQ(verrou->statut.texte, k.attendu);
    }
    // Attach answered with anything but 10.
    HoteScripte hote(session_unique("refus"));
    CompteurReveils reveils;
    auto c = demarrer_connexion_hote(hote.session(), "Essai", "cmd", "", reveils.reveil());
    ASSERT_TRUE(attendre_connexion_dans(hote.canal()).ok());
    ASSERT_TRUE(hote.lire());
    hote.ecrire(EtiquetteTrame::HELLO_REPLY, "{}");
    ASSERT_TRUE(hote.lire());
    hote.fermer();
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.statut.genre == StatutConnexion::Echec; }));
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->statut.texte, "rattachement refusé : canal fermé");
}

TEST(HoteScripteOuverture, HoteAbsentApresCinqSecondes) {
    CompteurReveils reveils;
    const auto debut = std::chrono::steady_clock::now();
    auto c = demarrer_connexion_hote(session_unique("absent"), "Essai", "cmd", "", reveils.reveil());
    // Five seconds of tries first; the deadline is for a stuck run only.
    ASSERT_TRUE(attendre_etat(
        *c, [](const EtatConnexion& e) { return e.statut.genre == StatutConnexion::Echec; }, 60s));
    EXPECT_GE(std::chrono::steady_clock::now() - debut, 4900ms);
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->statut.texte, "session introuvable (hôte absent)");
    auto invalide = demarrer_connexion_hote("a_b", "Essai", "cmd", "", reveils.reveil());
    ASSERT_TRUE(
        attendre_etat(*invalide, [](const EtatConnexion& e) { return e.statut.genre == StatutConnexion::Echec; }));
    auto v2 = etat_verrouille(*invalide);
    EXPECT_EQ(v2->statut.texte.rfind("nom de session invalide : ", 0), 0u);
}

TEST_F(HoteScripteTest, LimitesDeSeizeMio) {
    hote.accueillir();
    // One byte over: an empty screen of the header's size and a notice.
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(0, 16 * 1024 * 1024 + 1, 33, 7));
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele != nullptr; }));
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_EQ(verrou->avis, std::optional<std::string>(AVIS_ECRAN_TROP_GRAND));
        EXPECT_EQ(verrou->modele->emulateur.colonnes(), 33);
        EXPECT_FALSE(verrou->instantane);
    }
    hote.ecrire(EtiquetteTrame::SNAPSHOT_DATA, "ignore");
    hote.sortie(1, "vu");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.numeros.derniere() == 1; }));
    EXPECT_EQ(texte_modele(*c).substr(0, 2), "vu");

    // Exactly 16 MiB is accepted: the assembly waits for its bytes.
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(1, 16 * 1024 * 1024));
    EXPECT_EQ(lire_demande(hote).page, 0u);
    auto verrou = etat_verrouille(*c);
    ASSERT_TRUE(verrou->instantane);
    EXPECT_EQ(verrou->instantane->assemblage.entete().taille, 16u * 1024 * 1024);
}

TEST_F(HoteScripteTest, PageDUneAutreSortieAbandonneLHistorique) {
    hote.accueillir();
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(10, 0));
    EXPECT_EQ(lire_demande(hote).page, 0u);
    hote.ecrire(EtiquetteTrame::HISTORY, page(0, 11, 0, 5, 5));
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele != nullptr; }));
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->avis, std::optional<std::string>(AVIS_HISTORIQUE_NON_CHARGE));
    EXPECT_EQ(texte_historique(*verrou->modele).lignes.size(), 0u);
}

TEST_F(HoteScripteTest, VingtEtUnePagesAuPlus) {
    hote.accueillir();
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(0, 0));
    for (uint64_t n = 0; n < 21; ++n) {
        auto d = lire_demande(hote);
        ASSERT_EQ(d.page, n);
        ASSERT_EQ(d.size, 500u);
        // Empty pages keep the test quick; more lines always remain.
        std::string p = page(n, 0, n * 500, 500, 100000);
        p = p.substr(0, p.find('\0') + 1);
        hote.ecrire(EtiquetteTrame::HISTORY, p);
    }
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele != nullptr; }));
    // No 22nd request: the next frame is a heartbeat.
    auto t = hote.lire();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->etiquette, EtiquetteTrame::HEARTBEAT);
}

// A host that shrinks its pages: the missing lines are fetched with smaller
// requests that start exactly where each page stopped.
TEST_F(HoteScripteTest, PageReduiteCompleteeSansTrou) {
    hote.accueillir();
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(0, 0));
    const uint64_t total = 1200;
    uint64_t attendu = 0;
    std::vector<std::pair<uint64_t, uint64_t>> demandes;
    for (int garde = 0; garde < 21 && attendu < total; ++garde) {
        auto d = lire_demande(hote);
        demandes.emplace_back(d.page, d.size);
        const uint64_t debut = d.page * d.size;
        ASSERT_EQ(debut, attendu) << "request lands on the missing offset";
        // Each page is cut to 317 lines at most, as a frame limit would.
        const uint64_t lignes = std::min<uint64_t>({d.size, 317, total - debut});
        hote.ecrire(EtiquetteTrame::HISTORY, page(d.page, 0, debut, lignes, total));
        attendu = debut + lignes;
    }
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele != nullptr; }));
    EXPECT_EQ(demandes[0], (std::pair<uint64_t, uint64_t>{0, 500}));
    EXPECT_EQ(demandes[1], (std::pair<uint64_t, uint64_t>{1, 317}));  // 317 = 317 x 1
    auto lignes = historique_modele(*c);
    ASSERT_EQ(lignes.size(), total);
    for (uint64_t i = 0; i < total; ++i) {
        std::string l = lignes[i];
        l.erase(l.find_last_not_of(' ') + 1);
        ASSERT_EQ(l, "L" + std::to_string(i)) << i;
    }
}

// Output and a size change that arrive while the snapshot is assembled land
// after it, in place.
TEST_F(HoteScripteTest, SortiePendantLAssemblage) {
    hote.accueillir();
    const std::string ecran = "ecran";
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(0, ecran.size(), 20, 4));
    hote.sortie(1, "AB");
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"resized\",\"cols\":10,\"rows\":3}");
    hote.sortie(2, "CD\x1b]133;C\x07");
    hote.ecrire(EtiquetteTrame::SNAPSHOT_DATA, ecran);
    EXPECT_EQ(lire_demande(hote).page, 0u);
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_FALSE(verrou->modele) << "nothing shown before the assembly is complete";
    }
    hote.ecrire(EtiquetteTrame::HISTORY, page(0, 0, 0, 2, 2));
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele != nullptr; }));
    // The same bytes fed in the order the host produced them.
    auto reference = creer_modele_terminal(4, 20);
    const std::string p = page(0, 0, 0, 2, 2);
    alimenter_modele(*reference, p.substr(p.find('\0') + 1));
    alimenter_modele(*reference, ecran + "AB");
    redimensionner_modele(*reference, 3, 10);
    alimenter_modele(*reference, "CD\x1b]133;C\x07");
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->modele->emulateur.colonnes(), 10);
    EXPECT_EQ(verrou->modele->emulateur.lignes(), 3);
    EXPECT_EQ(texte_ecran(*verrou->modele), texte_ecran(*reference));
    EXPECT_EQ(texte_historique(*verrou->modele).lignes, texte_historique(*reference).lignes);
    EXPECT_NE(texte_ecran(*verrou->modele).find("CD"), std::string::npos);
    EXPECT_EQ(verrou->shell.activite, Activite::EnCours);
}

// A window that opens at another size than the host's: the lease comes
// right after the snapshot header, while the history is still asked for.
// Resizing then would have the host rewrap its history between two pages
// (and the shell redraw its prompt): the resize waits until the snapshot
// is applied at its own size, and the history comes whole.
TEST_F(HoteScripteTest, TailleEnvoyeeApresLHistorique) {
    signaler_taille(*c, 100, 40);
    hote.accueillir();
    const std::string ecran = "ecran";
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(7, ecran.size()));
    hote.ecrire(EtiquetteTrame::SNAPSHOT_DATA, ecran);
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"lease_id\":\"00\",\"generation\":1}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.bail.ecrivain(); }));
    // The window's size changes meanwhile: still nothing sent.
    signaler_taille(*c, 90, 30);
    auto d = lire_demande(hote);
    ASSERT_EQ(d.page, 0u);
    hote.ecrire(EtiquetteTrame::HISTORY, page(0, 7, 0, 500, 800));
    d = lire_demande(hote);
    ASSERT_EQ(d.page, 1u) << "no resize between two pages";
    hote.ecrire(EtiquetteTrame::HISTORY, page(1, 7, 500, 300, 800));
    // Applied: the size the window wants now leaves, once.
    auto t = hote.lire_sans_battement();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->etiquette, EtiquetteTrame::RESIZE);
    EXPECT_EQ(t->charge, "{\"cols\":90,\"rows\":30}");
    auto lignes = historique_modele(*c);
    ASSERT_EQ(lignes.size(), 800u);
    for (uint64_t i = 0; i < lignes.size(); ++i) {
        lignes[i].erase(lignes[i].find_last_not_of(' ') + 1);
        ASSERT_EQ(lignes[i], "L" + std::to_string(i)) << i;
    }
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_FALSE(verrou->avis);
        EXPECT_EQ(verrou->modele->emulateur.colonnes(), 20) << "the model follows the host's notice, not the window";
    }
    signaler_taille(*c, 90, 30);
    hote.ecrire(EtiquetteTrame::CONTROL, "{\"action\":\"resized\",\"cols\":90,\"rows\":30}");
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele->emulateur.colonnes() == 90; }));
    // Nothing more than heartbeats: the same size is not sent twice.
    auto suivante = hote.lire();
    ASSERT_TRUE(suivante);
    EXPECT_EQ(suivante->etiquette, EtiquetteTrame::HEARTBEAT);
}

// Held-back output past 4 MiB: without the snapshot bytes the assembly is
// dropped and a resync asked; with them the snapshot is applied at once.
TEST_F(HoteScripteTest, SortieRetenueAuDelaDeQuatreMio) {
    hote.accueillir();
    const std::string bloc(65000, 'o');
    const int blocs = 4 * 1024 * 1024 / 65000 + 1;
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(0, 5));
    EXPECT_EQ(lire_demande(hote).page, 0u);
    for (int i = 1; i <= blocs; ++i) hote.sortie(static_cast<uint64_t>(i), bloc);
    auto resync = hote.lire_sans_battement();
    ASSERT_TRUE(resync);
    EXPECT_EQ(resync->charge, "{\"action\":\"resync\"}");
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_FALSE(verrou->instantane);
        EXPECT_FALSE(verrou->modele);
    }
    hote.ecrire(EtiquetteTrame::SNAPSHOT_HEADER, entete(100, 5));
    EXPECT_EQ(lire_demande(hote).page, 0u);
    hote.ecrire(EtiquetteTrame::SNAPSHOT_DATA, "ecran");
    for (int i = 1; i <= blocs; ++i) hote.sortie(100 + static_cast<uint64_t>(i), bloc);
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.modele != nullptr; }));
    // Applied without waiting for the page (the page never came), no resync.
    EXPECT_EQ(texte_modele(*c).substr(0, 7), "ooooooo");
    auto suivante = hote.lire();
    ASSERT_TRUE(suivante);
    EXPECT_EQ(suivante->etiquette, EtiquetteTrame::HEARTBEAT);
}

}  // namespace
