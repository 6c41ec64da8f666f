// The watcher against a host played by the test itself over a real socket:
// what it stores, what it acknowledges, how it reconnects and how it ends.
#include "session/gestionnaire/surveillance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "essais/attendre.h"
#include "essais/canal_essai.h"
#include "session/canal/json_texte.h"
#include "session/canal/trame.h"
#include "session/gestionnaire/lancement_hote.h"
#include "session/gestionnaire/tests/etat_essai.h"
#include "session/gestionnaire/verification_hote.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using essais::attendre_connexion_dans;
using essais::lire_trame_dans;

// The server side of a host link, in this process: this process is then the
// live host the record names.
class FauxHote {
public:
    FauxHote(const std::string& sid, std::string session, std::uint64_t generation)
        : session_(std::move(session)), generation_(generation) {
        nom_ = *nom_canal_hote(sid, session_);
        sid_ = sid;
    }
    FicheSession fiche() const {
        auto moi = heure_creation_processus();
        FicheSession f;
        f.session = session_;
        f.pid = moi.pid;
        f.start_time = moi.creation;
        f.generation = generation_;
        f.libelle = session_;
        return f;
    }
    // Accepts the next manager and answers its hello; returns the hello read.
    std::string accepter(Canal& lien) {
        auto i = creer_canal_serveur(nom_, sid_, premiere_);
        premiere_ = false;
        EXPECT_TRUE(i.ok());
        if (!i.ok()) return {};
        EXPECT_TRUE(attendre_connexion_dans(*i).ok());
        lien = std::move(*i);
        auto hello = lire_trame_dans(lien);
        EXPECT_TRUE(hello.ok() && hello->has_value());
        if (!hello.ok() || !hello->has_value()) return {};
        auto f = fiche();
        reponse = "{\"protocol\":1,\"session\":\"" + session_ + "\",\"hote_pid\":" + std::to_string(f.pid) +
                  ",\"hote_creation\":" + std::to_string(f.start_time) +
                  ",\"shell_pid\":1,\"shell_creation\":1,\"host_generation\":" +
                  std::to_string(generation_annoncee.value_or(generation_)) + ",\"client\":1,\"seq\":0}";
        (void)ecrire_trame(lien, EtiquetteTrame::HELLO_REPLY, reponse);
        return (**hello).charge;
    }
    void evenement(Canal& lien, std::uint64_t evt, std::string_view nom, std::string_view membres = "") {
        ASSERT_TRUE(ecrire_trame(lien, EtiquetteTrame::EVENT,
                                 "{\"evt_seq\":" + std::to_string(evt) + ",\"generation_hote\":" +
                                     std::to_string(generation_) + ",\"horodatage_unix_ms\":1,\"evenement\":\"" +
                                     std::string(nom) + "\"" + std::string(membres) + "}")
                        .ok());
    }
    // The acknowledged number, read from the next control frame.
    std::optional<std::uint64_t> ack(Canal& lien) {
        auto t = lire_trame_dans(lien);
        if (!t.ok() || !t->has_value() || (**t).etiquette != EtiquetteTrame::CONTROL) return std::nullopt;
        if ((**t).charge.find("\"action\":\"ack\"") == std::string::npos) return std::nullopt;
        return extraire_nombre_json((**t).charge, "evt_seq");
    }

    // The generation the next hello replies name, when not the recorded one.
    std::optional<std::uint64_t> generation_annoncee;
    std::string reponse;  // the last hello reply sent

private:
    std::string session_;
    std::uint64_t generation_;
    std::string nom_;
    std::string sid_;
    bool premiere_ = true;
};

using qv::essais::attendre_que;

std::string nom_unique(const char* base) { return std::string(base) + "-" + std::to_string(::getpid()); }

// Links the watcher's side to the fake host and starts the watcher.
Canal relier(const std::shared_ptr<EtatGestionnaire>& etat, FauxHote& hote, std::uint64_t dernier) {
    Canal cote_hote;
    std::thread t([&] { EXPECT_EQ(hote.accepter(cote_hote), HELLO_GESTIONNAIRE); });
    auto fiche = hote.fiche();
    auto lien = connecter_hote_gestionnaire(etat->identite.sid, fiche.session, 10, fiche.pid);
    t.join();
    EXPECT_TRUE(lien.ok()) << lien.erreur();
    if (lien.ok()) demarrer_surveillance(etat, HoteConnu{fiche, std::move(lien->canal), std::nullopt}, dernier);
    return cote_hote;
}

bool registre_vide(EtatGestionnaire& etat) {
    std::lock_guard g(etat.verrou_registre);
    return etat.registre.empty();
}

// A host's event becomes one line of the log under its own session name,
// whatever text the host sends.
TEST(Surveillance, EvenementRelayeEnUneLigne) {
    struct Cas {
        const char* evenement;
        std::optional<std::string> ligne;
    };
    const Cas cas[] = {
        {R"({"evenement":"bail_accorde","evt_seq":3})",
         std::string(R"({"session":"s1","evenement":"bail_accorde","evt_seq":3})") + "\n"},
        // A name of its own is not the host's to give.
        {R"({"session":"autre","evt_seq":4})", std::string(R"({"session":"s1","evt_seq":4})") + "\n"},
        // A line feed inside a text stays inside it.
        {"{\"nom\":\"a\\nb\"}", std::string(R"({"session":"s1","nom":"a\nb"})") + "\n"},
        {"{\"evt_seq\":5}\n{\"session\":\"faux\",\"evenement\":\"bail_accorde\"}", std::nullopt},
        {"{\"evt_seq\":5,", std::nullopt},
        {"[1,2]", std::nullopt},
    };
    for (const auto& c : cas) EXPECT_EQ(ligne_evenement_relaye("s1", c.evenement), c.ligne) << c.evenement;
}

TEST(Surveillance, StockeAvantDAcquitterEtNeStockeJamaisDeuxFois) {
    auto etat = essais::etat_essai("surv");
    FauxHote hote(etat->identite.sid, nom_unique("stock"), 5);
    etat->registre = {hote.fiche()};

    // As if found again after a restart that had already stored 1 and 2.
    Canal lien = relier(etat, hote, 2);
    for (std::uint64_t evt : {1, 2, 3}) {
        hote.evenement(lien, evt, "bail_accorde", ",\"classe\":\"securite\"");
        EXPECT_EQ(hote.ack(lien), evt);
    }

    // The link breaks while the host lives: the watcher comes back at once
    // and the host sends again what it kept.
    Canal lien2;
    std::thread t([&] { EXPECT_EQ(hote.accepter(lien2), HELLO_GESTIONNAIRE); });
    lien = Canal();
    t.join();
    hote.evenement(lien2, 3, "bail_accorde", ",\"classe\":\"securite\"");
    EXPECT_EQ(hote.ack(lien2), 3u);
    hote.evenement(lien2, 0, "evenements_perdus", ",\"nombre\":2");
    hote.evenement(lien2, 4, "fin_session", ",\"code_sortie\":3,\"derniere_seq\":9");
    EXPECT_EQ(hote.ack(lien2), 4u);  // the lost-events notice is never acknowledged
    lien2 = Canal();

    ASSERT_TRUE(attendre_que([&] { return registre_vide(*etat); }));
    const auto evenements = essais::lire_fichier(etat->dossier + "/evenements.jsonl");
    const std::string s = "{\"session\":\"" + hote.fiche().session + "\",";
    EXPECT_EQ(evenements, s +
                              "\"evt_seq\":3,\"generation_hote\":5,\"horodatage_unix_ms\":1,\"evenement\":\"bail_"
                              "accorde\",\"classe\":\"securite\"}\n" +
                              s +
                              "\"evt_seq\":0,\"generation_hote\":5,\"horodatage_unix_ms\":1,\"evenement\":\"evenements_"
                              "perdus\",\"nombre\":2}\n" +
                              s +
                              "\"evt_seq\":4,\"generation_hote\":5,\"horodatage_unix_ms\":1,\"evenement\":\"fin_"
                              "session\",\"code_sortie\":3,\"derniere_seq\":9}\n");

    const auto journal = essais::lire_fichier(etat->dossier + "/gestionnaire.jsonl");
    EXPECT_TRUE(
        std::regex_search(journal, std::regex("\"evenement\":\"hote_reconnecte\",\"session\":\"[^\"]+\",\"pid\":[0-9]+,"
                                              "\"generation\":5,\"essai\":1,\"dernier_evt_seq\":3\\}")))
        << journal;
    // This process still runs: the host is lost, not ended.
    EXPECT_TRUE(std::regex_search(journal, std::regex("\"evenement\":\"hote_perdu\",.*\"cause\":\"connexion_perdue\","
                                                      "\"code_sortie\":null,\"gestionnaire_remplace\":false")))
        << journal;
    EXPECT_TRUE(lire_manifeste(essais::lire_fichier(etat->dossier + "/manifest.json")).fiches.empty());
}

TEST(Surveillance, UnAutreGestionnairePrendLaMain) {
    auto etat = essais::etat_essai("remplace");
    FauxHote hote(etat->identite.sid, nom_unique("remplace"), 2);
    etat->registre = {hote.fiche()};
    Canal lien = relier(etat, hote, 0);
    ASSERT_TRUE(ecrire_trame(lien, EtiquetteTrame::CONTROL, "{\"action\":\"manager_replaced\"}").ok());
    ASSERT_TRUE(attendre_que([&] { return registre_vide(*etat); }));
    const auto journal = essais::lire_fichier(etat->dossier + "/gestionnaire.jsonl");
    EXPECT_NE(journal.find("\"cause\":\"connexion_perdue\",\"code_sortie\":null,\"gestionnaire_remplace\":true"),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("hote_reconnecte"), std::string::npos);
}

TEST(Surveillance, HoteQuiNAnnoncePasLaGenerationEnregistree) {
    auto etat = essais::etat_essai("incoherent");
    FauxHote hote(etat->identite.sid, nom_unique("incoherent"), 4);
    etat->registre = {hote.fiche()};
    Canal lien = relier(etat, hote, 0);

    // The link breaks; what answers now under the same process is not the
    // host of the record: the session is dropped without an end record.
    hote.generation_annoncee = 5;
    Canal lien2;
    std::thread t([&] { EXPECT_EQ(hote.accepter(lien2), HELLO_GESTIONNAIRE); });
    lien = Canal();
    t.join();
    ASSERT_TRUE(attendre_que([&] { return registre_vide(*etat); }));
    // The watcher closed its side of the link.
    auto t0 = std::chrono::steady_clock::now();
    auto fin = lire_trame_dans(lien2);
    EXPECT_TRUE(!fin.ok() || !fin->has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, essais::DELAI_CANAL_ESSAI) << "lien jamais fermé";
    const auto journal = essais::lire_fichier(etat->dossier + "/gestionnaire.jsonl");
    const auto f = hote.fiche();
    EXPECT_NE(journal.find("\"evenement\":\"hote_perdu\"" + membres_hote(f) +
                           ",\"cause\":\"identite_incoherente\",\"phase\":\"reconnexion\",\"detail\":\"" +
                           echapper_json(hote.reponse) + "\"}"),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("hote_termine"), std::string::npos);
    EXPECT_EQ(journal.find("gestionnaire_remplace"), std::string::npos);
    EXPECT_EQ(journal.find("hote_reconnecte"), std::string::npos);

    // The same check at start-up: the whole reply is the detail.
    std::thread t2([&] {
        Canal l;
        hote.accepter(l);
    });
    auto v = verifier_hote(etat->identite.sid, f);
    t2.join();
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erreur().cause, "identite_incoherente");
    EXPECT_EQ(v.erreur().detail, hote.reponse);
}

TEST(Surveillance, PasDeHelloAUnServeurQuiNEstPasLHote) {
    auto etat = essais::etat_essai("usurpe");
    // The record names another live process; this process serves the name.
    pid_t enfant = ::fork();
    if (enfant == 0) {
        ::pause();
        ::_exit(0);
    }
    FauxHote hote(etat->identite.sid, nom_unique("usurpe"), 1);
    FicheSession fiche = hote.fiche();
    fiche.pid = static_cast<std::uint32_t>(enfant);
    ASSERT_TRUE(attendre_que([&] { return creation_processus(fiche.pid).ok(); }));
    fiche.start_time = *creation_processus(fiche.pid);

    auto instance = creer_canal_serveur(*nom_canal_hote(etat->identite.sid, fiche.session), etat->identite.sid, true);
    ASSERT_TRUE(instance.ok());
    std::optional<std::string> recu;
    std::thread serveur([&] {
        if (!attendre_connexion(*instance).ok()) return;
        auto t = lire_trame(*instance);
        recu = t.ok() && t->has_value() ? (**t).charge : std::string("<rien>");
    });
    auto v = verifier_hote(etat->identite.sid, fiche);
    serveur.join();
    ::kill(enfant, SIGKILL);
    ::waitpid(enfant, nullptr, 0);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erreur().cause, "connexion_perdue");
    EXPECT_EQ(v.erreur().detail.rfind("serveur du canal : processus", 0), 0u) << v.erreur().detail;
    EXPECT_EQ(recu, "<rien>");
}

TEST(Surveillance, EtatDuProcessusEnregistre) {
    auto etat = essais::etat_essai("etats");
    pid_t enfant = ::fork();
    if (enfant == 0) ::_exit(0);
    ASSERT_TRUE(attendre_que([&] { return creation_processus(enfant).ok(); }));
    FicheSession f;
    f.session = "termine";
    f.pid = static_cast<std::uint32_t>(enfant);
    f.start_time = *creation_processus(enfant);
    ASSERT_TRUE(attendre_que([&] { return etat_processus(f.pid, f.start_time).genre != EtatProcessus::Vivant; }));
    auto v = verifier_hote(etat->identite.sid, f);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erreur().cause, "fin_normale");
    EXPECT_EQ(v.erreur().detail, "TermineConserve(0)");
    ::waitpid(enfant, nullptr, 0);

    auto moi = heure_creation_processus();
    f.pid = moi.pid;
    f.start_time = moi.creation + 1;
    v = verifier_hote(etat->identite.sid, f);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erreur().cause, "processus_termine");
    EXPECT_EQ(v.erreur().detail, "pid_reutilise");
}

}  // namespace
}  // namespace qv
