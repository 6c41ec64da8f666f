#include "session/client/boucle_client.h"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "session/canal/json_texte.h"
#include "session/client/tests/banc_client.h"
#include "session/client_hote/limites_client.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

using essais::CaptureSortie;
using essais::FauxHote;
using essais::lignes_evenement;
using essais::trame_sortie;

// The UTF-8 encoding of the replacement character, which the text holds for bytes that do not
// decode within their own frame.
const std::string fffd = "\xEF\xBF\xBD";

// A reader loop connected to a stand-in host.
struct Banc {
    FauxHote hote{"boucle"};
    CaptureSortie capture;
    std::shared_ptr<ConnexionClient> connexion;
    std::shared_ptr<EtatClient> etat = std::make_shared<EtatClient>();
    std::shared_ptr<std::atomic<bool>> gel = std::make_shared<std::atomic<bool>>(false);
    std::thread lecteur;

    // The host accepts on its own thread because opening the client end and accepting must meet.
    // When the open fails, no reader thread starts, so the destructor has nothing to join.
    explicit Banc(std::optional<std::string> reponse = std::nullopt, uint64_t last_seq = 0, bool gele = false) {
        etat->derniere_seq = last_seq;
        gel->store(gele);
        std::thread acceptation([this] { hote.accepter(); });
        auto c = ouvrir_canal_client(hote.nom);
        acceptation.join();
        if (!c.ok()) {
            ADD_FAILURE() << c.erreur().texte;
            return;
        }
        connexion = std::make_shared<ConnexionClient>(std::move(*c));
        lecteur = std::thread(boucle_client, PartsLecteur{connexion, etat, reponse, gel});
    }
    // Cancelling the host's instance ends a loop still blocked in a read; after finir or an
    // explicit join the thread is no longer joinable and this is skipped.
    ~Banc() {
        if (lecteur.joinable()) {
            annuler_canal(hote.instance);
            lecteur.join();
        }
    }

    void envoyer(EtiquetteTrame e, std::string_view charge) { hote.envoyer(e, charge); }
    void sortie(uint64_t seq, std::string_view octets) { envoyer(EtiquetteTrame::OUTPUT, trame_sortie(seq, octets)); }

    // END makes the loop stop; after the join the state is final.
    std::vector<std::string> finir(std::string_view fin = "{\"code_sortie\":0}") {
        envoyer(EtiquetteTrame::END, fin);
        lecteur.join();
        return capture.arreter();
    }
};

// A SNAPSHOT_HEADER text for a 20 by 4 screen; `taille` is the announced byte count, and `autres`
// must begin with a comma since it is pasted just before the closing brace.
std::string entete(const std::string& moteur, uint64_t seq, uint64_t taille, const std::string& autres = "") {
    return "{\"seq_start\":" + std::to_string(seq) + ",\"cols\":20,\"rows\":4,\"taille\":" + std::to_string(taille) +
           ",\"moteur\":\"" + moteur + "\"" + autres + "}";
}

TEST(BoucleClient, NumerotationDesSortiesEtTrous) {
    Banc b;
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete("simple", 4, 0));
    b.sortie(5, "a");
    b.sortie(6, "b");
    b.sortie(8, "");                                            // 8 bytes: counted, no text
    b.envoyer(EtiquetteTrame::OUTPUT, std::string(7, '\x09'));  // too short: ignored
    b.envoyer(EtiquetteTrame::HEARTBEAT, "{}");                 // echo: ignored
    auto lignes = b.finir("{}");
    // The three well-formed outputs count. Sequences 5 and 6 follow seq_start 4, and 8 after 6
    // leaves 7 missing, which makes one gap.
    EXPECT_EQ(b.etat->trames, 3u);
    EXPECT_EQ(b.etat->trous, 1u);
    EXPECT_EQ(b.etat->derniere_seq, 8u);
    EXPECT_EQ(b.etat->seq_start, 4u);
    EXPECT_EQ(b.etat->texte, "ab");
    EXPECT_FALSE(b.etat->fin_session.has_value());  // END without "code_sortie"
    EXPECT_TRUE(lignes_evenement(lignes, "connexion_perdue").empty());
    EXPECT_EQ(lignes_evenement(lignes, "snapshot").size(), 1u);
    EXPECT_TRUE(lignes_evenement(lignes, "snapshot_applique").empty());  // taille 0: never applied
}

TEST(BoucleClient, RejeuApresLastSeqSansTrou) {
    // A start from last_seq 10 means 11 is the expected next frame, so the replay shows no gap.
    Banc b(std::nullopt, 10);
    b.sortie(11, "x");
    b.sortie(12, "y");
    b.finir("{\"code_sortie\":3}");
    EXPECT_EQ(b.etat->trous, 0u);
    EXPECT_EQ(b.etat->fin_session, 3u);
    EXPECT_FALSE(b.etat->moteur.has_value());  // no snapshot: no engine
}

TEST(BoucleClient, CaractereCoupeEntreDeuxTrames) {
    Banc b;
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete("complet", 0, 0));
    // A two-byte UTF-8 character cut between two output frames.
    b.sortie(1, "\xC3");
    b.sortie(2, "\xA9");
    b.finir();
    // The text decodes each frame alone; the engine sees the bytes whole.
    EXPECT_EQ(b.etat->texte, fffd + fffd);
    ASSERT_TRUE(b.etat->moteur.has_value());
    EXPECT_EQ(texte_ecran_moteur(*b.etat->moteur).substr(0, 2), "\xC3\xA9");
}

TEST(BoucleClient, InstantaneAppliqueUneFoisParEntete) {
    // Real snapshot bytes from an engine that shows something.
    Moteur source = creer_moteur(true, Taille{20, 4});
    alimenter_moteur(source, "bonjour\r\nmonde");
    // The snapshot is built at sequence 41, so the header starts at 41 and the output 42 below
    // follows it with no gap.
    Instantane inst = construire_instantane(source, 41);
    const std::string flux = inst.octets;
    ASSERT_GT(flux.size(), 4u);

    Banc b;
    // Data before any header has no buffer to land in and is dropped.
    b.envoyer(EtiquetteTrame::SNAPSHOT_DATA, "ignored before any header");
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete("complet", 41, flux.size()));
    b.envoyer(EtiquetteTrame::SNAPSHOT_DATA, flux.substr(0, 3));
    b.envoyer(EtiquetteTrame::SNAPSHOT_DATA, flux.substr(3) + "!");  // passes the announced size
    b.envoyer(EtiquetteTrame::SNAPSHOT_DATA, "late");                // no buffer any more
    b.sortie(42, "?");
    auto lignes = b.finir();

    // What goes beyond the announced size is dropped, as every client does.
    auto appliques = lignes_evenement(lignes, "snapshot_applique");
    ASSERT_EQ(appliques.size(), 1u);
    // The applied byte count is exactly the announced size; the extra "!" is not part of it.
    EXPECT_NE(appliques[0].find(",\"octets\":" + std::to_string(flux.size()) + ","), std::string::npos);
    EXPECT_NE(appliques[0].find("bonjour"), std::string::npos);
    EXPECT_EQ(b.etat->derniere_seq, 42u);
    EXPECT_EQ(b.etat->trous, 0u);
    EXPECT_NE(b.etat->texte.find("bonjour"), std::string::npos);  // the pattern sees the snapshot
    ASSERT_TRUE(b.etat->moteur.has_value());
    EXPECT_NE(texte_ecran_moteur(*b.etat->moteur).find("monde"), std::string::npos);
}

// A host announcing more than any client gathers gets no buffer: the bytes
// are dropped as they come, and the engine stays blank.
TEST(BoucleClient, InstantaneTropGrandJamaisRassemble) {
    Banc b;
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete("complet", 3, INSTANTANE_MAX + 1));
    const std::string bloc(TAILLE_CHARGE_MAX, 'x');
    // Sends whole blocks while the running total is still at most INSTANTANE_MAX, so the last
    // block carries it past the limit.
    for (std::uint64_t envoye = 0; envoye <= INSTANTANE_MAX; envoye += bloc.size())
        b.envoyer(EtiquetteTrame::SNAPSHOT_DATA, bloc);
    b.sortie(4, "vivant");
    auto lignes = b.finir();
    EXPECT_EQ(lignes_evenement(lignes, "snapshot").size(), 1u);
    EXPECT_TRUE(lignes_evenement(lignes, "snapshot_applique").empty());
    ASSERT_TRUE(b.etat->moteur.has_value());
    EXPECT_EQ(texte_ecran_moteur(*b.etat->moteur).find('x'), std::string::npos);
    // Output after the dropped snapshot is written on a blank engine, starting at its first cell.
    EXPECT_EQ(texte_ecran_moteur(*b.etat->moteur).substr(0, 6), "vivant");
}

TEST(BoucleClient, NouvelEnteteRemplaceLeMoteur) {
    Banc b;
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete("complet", 0, 0));
    b.sortie(1, "ancien");
    // A header with an unrecognised engine keyword and no size gives a simple engine of 120
    // columns and 30 rows.
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, "{\"seq_start\":1,\"moteur\":\"autre\",\"taille\":0}");
    b.sortie(2, "neuf");
    b.finir();
    ASSERT_TRUE(b.etat->moteur.has_value());
    EXPECT_EQ(b.etat->moteur->genre(), GenreMoteur::Simple);  // any other keyword: simple
    EXPECT_EQ(taille_moteur(*b.etat->moteur).lignes, 30);
    EXPECT_EQ(taille_moteur(*b.etat->moteur).colonnes, 120);
    EXPECT_EQ(texte_ecran_moteur(*b.etat->moteur).find("ancien"), std::string::npos);
    EXPECT_EQ(texte_ecran_moteur(*b.etat->moteur).substr(0, 4), "neuf");
}

TEST(BoucleClient, TaillesBornees) {
    Banc b;
    b.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"resized\",\"cols\":50,\"rows\":10}");  // no engine yet
    // A request for 5000 rows is brought down to 1000, and 0 columns is raised, so the engine
    // never gets an empty size.
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, "{\"moteur\":\"simple\",\"rows\":5000,\"cols\":0}");
    b.finir();
    ASSERT_TRUE(b.etat->moteur.has_value());
    EXPECT_EQ(taille_moteur(*b.etat->moteur).lignes, 1000);
    EXPECT_LE(taille_moteur(*b.etat->moteur).colonnes, 2);  // 1 asked; the engine may keep its own minimum

    Banc c;
    c.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, entete("simple", 0, 0));
    // A resize notice once the engine exists applies at once, under the same bounds as the header.
    c.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"resized\",\"cols\":0,\"rows\":7}");
    c.finir();
    EXPECT_EQ(taille_moteur(*c.etat->moteur).lignes, 7);
    EXPECT_LE(taille_moteur(*c.etat->moteur).colonnes, 2);
}

TEST(BoucleClient, BailSuiviParLesNotices) {
    Banc b;
    b.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"generation\":7,\"lease_id\":\"x\"}");
    // The writer_changed notice leaves our grant standing: the lease is still ours with generation
    // 7.
    b.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"writer_changed\",\"writer\":2}");
    {
        auto lignes = b.finir();
        EXPECT_TRUE(b.etat->bail.ecrivain());
        EXPECT_EQ(b.etat->bail.generation(), 7u);
        ASSERT_EQ(lignes_evenement(lignes, "controle").size(), 2u);
        // The host's control text is reported verbatim under "donnees" when it is valid JSON.
        EXPECT_EQ(
            lignes[0],
            "{\"evenement\":\"controle\",\"donnees\":{\"action\":\"grant\",\"generation\":7,\"lease_id\":\"x\"}}");
    }
    Banc c;
    c.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"generation\":2}");
    // A revocation drops the writer role but keeps the last generation; the non-JSON text is still
    // reported, making three control lines.
    c.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"revoked\"}");
    c.envoyer(EtiquetteTrame::CONTROL, "pas du json");
    auto lignes = c.finir();
    EXPECT_FALSE(c.etat->bail.ecrivain());
    EXPECT_EQ(c.etat->bail.generation(), 2u);
    EXPECT_EQ(lignes_evenement(lignes, "controle").size(), 3u);
}

TEST(BoucleClient, ReponseAutomatiqueAUneDemande) {
    // With a reply set, the loop answers request_pending by itself, sending that action and
    // copying "pour" and "generation" from the notice.
    Banc b(std::string("consent"));
    b.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"request_pending\",\"pour\":3,\"generation\":7}");
    auto recue = b.hote.lire();
    ASSERT_TRUE(recue.has_value());
    EXPECT_EQ(recue->etiquette, EtiquetteTrame::CONTROL);
    EXPECT_EQ(recue->charge, "{\"action\":\"consent\",\"pour\":3,\"generation\":7}");
    b.finir();

    // Without --reponse the notice is only reported: once our end closes,
    // the host must find nothing sent.
    Banc c;
    c.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"request_pending\",\"pour\":3,\"generation\":7}");
    auto lignes = c.finir();
    EXPECT_EQ(lignes_evenement(lignes, "controle").size(), 1u);
    annuler_canal(c.connexion->canal);
    EXPECT_FALSE(c.hote.lire().has_value());
}

TEST(BoucleClient, ErreursGardeesEtPerteDuCanal) {
    Banc b;
    b.envoyer(EtiquetteTrame::ERROR, "{\"code\":\"not_writer\",\"retryable\":false}");
    b.envoyer(EtiquetteTrame::ERROR, "{\"code\":\"malformed\",\"retryable\":false}");
    b.sortie(1, "encore");  // the loop goes on after an error
    annuler_canal(b.hote.instance);
    // The loop ends on the lost channel, not on END, so it is joined directly.
    b.lecteur.join();
    auto lignes = b.capture.arreter();
    EXPECT_EQ(lignes_evenement(lignes, "erreur_hote").size(), 2u);
    // Only the latest host error is kept, and each one is reported as it comes.
    EXPECT_EQ(b.etat->erreur, "{\"code\":\"malformed\",\"retryable\":false}");
    EXPECT_EQ(b.etat->texte, "encore");
    // A channel cut while no detach was asked for is reported as a loss, and it is the last line.
    EXPECT_EQ(lignes.back(), "{\"evenement\":\"connexion_perdue\"}");
}

// A host whose texts are not JSON never makes a line that cannot be read:
// each of its texts goes out written again, or as an error in its place.
TEST(BoucleClient, TextesCassesDeLHoteLignesLisibles) {
    Banc b;
    // A header whose JSON is unterminated.
    b.envoyer(EtiquetteTrame::SNAPSHOT_HEADER, "{\"seq_start\":2,\"taille\":0");
    b.envoyer(EtiquetteTrame::CONTROL, "pas du json");
    b.envoyer(EtiquetteTrame::CONTROL, "{\"action\":\"grant\",\"generation\":2} suite");
    b.envoyer(EtiquetteTrame::ERROR, "}{\"");
    b.envoyer(EtiquetteTrame::ERROR, "{ \"code\" : \"x\" }");
    auto lignes = b.finir();
    // One line per frame, the snapshot line included, each of them a JSON object.
    ASSERT_EQ(lignes.size(), 5u);
    for (const auto& l : lignes) {
        const auto j = nlohmann::ordered_json::parse(l, nullptr, false);
        ASSERT_TRUE(j.is_object()) << l;
    }
    EXPECT_EQ(lignes[1],
              "{\"evenement\":\"controle\",\"donnees\":{\"erreur\":\"texte de l'hôte illisible (JSON invalide)\","
              "\"texte\":\"pas du json\"}}");
    // A valid host text goes out rewritten compactly, its spaces gone.
    EXPECT_EQ(lignes[4], "{\"evenement\":\"erreur_hote\",\"donnees\":{\"code\":\"x\"}}");
    // What the run keeps is the host's own text: the result escapes it.
    EXPECT_EQ(b.etat->erreur, "{ \"code\" : \"x\" }");
    // Not JSON, not a grant.
    EXPECT_FALSE(b.etat->bail.ecrivain());
}

// After the run's own detach, the end of the stream is the one it asked for.
TEST(BoucleClient, FinApresDetachementPasUnePerte) {
    Banc b;
    b.sortie(1, "x");
    {
        std::lock_guard<std::mutex> garde(b.etat->verrou);
        // Set as detacher does before sending its detach.
        b.etat->fin_demandee = true;
    }
    annuler_canal(b.hote.instance);
    b.lecteur.join();
    auto lignes = b.capture.arreter();
    EXPECT_TRUE(lignes_evenement(lignes, "connexion_perdue").empty());
    // The end is still recorded as seen, only not reported.
    EXPECT_TRUE(b.etat->fin_vue);
}

TEST(BoucleClient, GelSuspendLaLecture) {
    // Frozen from the start: a read already under way would not be stopped.
    Banc b(std::nullopt, 0, true);
    b.sortie(1, "x");
    // Leaves time for the loop to take the frame if it were reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> garde(b.etat->verrou);
        EXPECT_EQ(b.etat->trames, 0u);
    }
    b.gel->store(false);
    b.finir();
    EXPECT_EQ(b.etat->trames, 1u);
}

// A real history page, as a full-engine host prepares it.
struct PageReelle {
    std::string octets;
    uint16_t colonnes;
};

// Feeds the lines into a 20 by 3 full engine, then three blank lines so that all of them scroll
// above the screen, and takes up to 500 lines from the start of the history.
PageReelle page_de(std::vector<std::string> lignes) {
    Moteur m = creer_moteur(true, Taille{20, 3});
    for (const auto& l : lignes) alimenter_moteur(m, l + "\r\n");
    alimenter_moteur(m, "\r\n\r\n\r\n");  // push everything above the screen
    auto page = page_historique_moteur(m, 0, 500);
    EXPECT_TRUE(page.has_value());
    return {page->octets, page->colonnes};
}

// A HISTORY reply is a JSON header, a NUL byte, then the page bytes. `zero` false drops both the
// separator and the bytes, and an absent generation leaves the member out.
std::string reponse_historique(const std::string& session, std::optional<uint64_t> generation, uint64_t cols,
                               const std::string& octets, bool zero = true) {
    std::string json = "{\"session\":\"" + session + "\"";
    if (generation) json += ",\"generation\":" + std::to_string(*generation);
    json += ",\"seq\":3,\"page\":0,\"size\":200,\"cols\":" + std::to_string(cols) + "}";
    return zero ? json + std::string(1, '\0') + octets : json;
}

TEST(BoucleClient, PagesHistorique) {
    const PageReelle page = page_de({"un", "\033]8;;https://exemple.org/\033\\deux\033]8;;\033\\", "trois"});
    ASSERT_FALSE(page.octets.empty());
    const std::string session = "s1";
    struct Cas {
        std::string nom, charge;
        bool identite;
        std::string textes;
        uint64_t liens = 0;
    };
    // Identity fails only when the session or the generation does not match. The good page has 4
    // linked cells, one for each character of the linked word. The other cases give no texts.
    const std::vector<Cas> cas = {
        {"bonne page", reponse_historique(session, 5, page.colonnes, page.octets), true, "", 4},
        {"autre session", reponse_historique("s2", 5, page.colonnes, page.octets), false, "[]"},
        {"sans generation", reponse_historique(session, std::nullopt, page.colonnes, page.octets), false, "[]"},
        {"sans zero", reponse_historique(session, 5, page.colonnes, "", false), true, "[]"},
        {"rien apres le zero", reponse_historique(session, 5, page.colonnes, ""), true, "[]"},
        {"cols 0", reponse_historique(session, 5, 0, page.octets), true, "[]"},
    };
    Banc b;
    {
        std::lock_guard<std::mutex> garde(b.etat->verrou);
        // The state's session and generation are what replies are matched against; 5 is the
        // generation the good cases carry.
        b.etat->session = session;
        b.etat->generation_hote = 5;
    }
    // An empty output at sequence 9 makes the client's last sequence 9, which each page reports as
    // seq_client.
    b.sortie(9, "");
    for (const auto& c : cas) b.envoyer(EtiquetteTrame::HISTORY, c.charge);
    b.finir();
    ASSERT_EQ(b.etat->pages.size(), cas.size());
    for (size_t i = 0; i < cas.size(); ++i) {
        const std::string& r = b.etat->pages[i];
        SCOPED_TRACE(cas[i].nom + ": " + r);
        // The header echoed in the page record is the reply's text before its NUL byte.
        const std::string json = cas[i].charge.substr(0, cas[i].charge.find('\0'));
        EXPECT_EQ(r.rfind("{\"entete\":" + json + ",\"identite\":" + (cas[i].identite ? "true" : "false") +
                              ",\"seq_client\":9,\"liens\":" + std::to_string(cas[i].liens) + ",\"textes\":",
                          0),
                  0u);
        if (!cas[i].textes.empty()) {
            EXPECT_NE(r.find(",\"textes\":" + cas[i].textes + "}"), std::string::npos);
        }
    }
    // Nearest the screen first: the reverse of the page's own order.
    const std::string& bonne = b.etat->pages[0];
    const size_t un = bonne.find("\"un"), deux = bonne.find("\"deux"), trois = bonne.find("\"trois");
    ASSERT_NE(un, std::string::npos);
    EXPECT_LT(trois, deux);
    EXPECT_LT(deux, un);
}

}  // namespace
}  // namespace qv
