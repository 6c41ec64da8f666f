// The call as the command layer receives it: its once-only answer, its
// argument readers, its tasks, and the router that refuses before any body
// runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "desktop/webvue/erreur_fatale.h"
#include "desktop/webvue/etats_geres.h"
#include "desktop/webvue/invocation.h"
#include "desktop/webvue/pool_taches.h"
#include "desktop/webvue/routeur.h"

using namespace qv::webvue;
using nlohmann::json;

namespace {

// Collects the one answer of a call, from any thread.
struct Boite {
    // The answer callback takes this lock before writing the fields below, and attendre waits on
    // cv under it, so an answer sent from a pool thread is seen whole.
    std::mutex m;
    std::condition_variable cv;
    // Counts every call of the callback, so a test can tell one answer from two; ok and texte keep
    // only the latest.
    int envois = 0;
    bool ok = false;
    std::string texte;

    // The sink captures this box by pointer, so the box must outlive every copy of the Reponse,
    // including one dropped unanswered, which still calls the sink.
    Reponse reponse() {
        return Reponse([this](bool o, std::string t) {
            std::lock_guard<std::mutex> g(m);
            ++envois;
            ok = o;
            texte = std::move(t);
            cv.notify_all();
        });
    }
    // Waits at most five seconds for the first answer. ASSERT_TRUE in a void helper ends only this
    // helper, so the caller still goes on to compare whatever the box holds.
    void attendre() {
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(5), [&] { return envois > 0; }));
    }
};

Invocation appel(std::string commande, json args, Boite& b) {
    Invocation i;
    i.commande = std::move(commande);
    i.arguments = std::move(args);
    i.fenetre = "main";
    i.origine = "quor://app";
    i.reponse = b.reponse();
    return i;
}

}  // namespace

TEST(Reponse, UneSeuleFoisEtJamaisEnSuspens) {
    {
        Boite b;
        Reponse r = b.reponse();
        // The copy shares the once-only state with r: it resolves first, so r's later rejeter is
        // dropped and envois stays 1.
        Reponse copie = r;
        copie.resoudre(json::array({1, "é"}));
        r.rejeter("trop tard");
        EXPECT_EQ(b.envois, 1);
        EXPECT_TRUE(b.ok);
        EXPECT_EQ(b.texte, "[1,\"é\"]");
    }
    {
        Boite b;
        { Reponse r = b.reponse(); }
        EXPECT_EQ(b.envois, 1);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.texte, "erreur interne : réponse abandonnée sans résultat");
    }
    {
        Boite b;
        Reponse r = b.reponse();
        // The reason set here replaces the abandon message's tail. Assigning an empty Reponse
        // drops the old one, which then rejects with "erreur interne : " plus that reason.
        r.motif_abandon("la vue a disparu");
        r = Reponse();
        EXPECT_EQ(b.texte, "erreur interne : la vue a disparu");
    }
    {
        // A value holding invalid UTF-8 is still answered.
        Boite b;
        // The lone 0xff byte comes back as U+FFFD (bytes EF BF BD), so serializing the value does
        // not fail and the call is still answered.
        b.reponse().resoudre(json(std::string("a\xff")));
        EXPECT_EQ(b.texte, "\"a\xef\xbf\xbd\"");
    }
}

// Each reader accepts a value only when its JSON kind fits. Unsigned readers refuse negatives,
// floats even when integral (1.0), digit strings, null and absent keys. They also refuse values
// past their width: 4294967296 for u32, 65536 for u16, and a value beyond the 64-bit range for
// u64.
TEST(Invocation, ArgumentsLusSelonLeurGenreJson) {
    Boite b;
    json args = json::parse(R"({"u32max":4294967295,"u32trop":4294967296,"moins":-1,"demi":1.5,"un_flottant":1.0,
        "u64max":18446744073709551615,"u64trop":18446744073709551616,"texte":"x","nul":null,"vrai":true,
        "cols":65535,"cols_trop":65536,"chaine_nombre":"5","canal":{"__canal__":7},"faux_canal":{"__canal__":-7}})");
    Invocation inv = appel("essai", args, b);
    // Every refusal names the command ("essai") and the key, so one expected text covers all
    // readers.
    auto refus = [](std::string cle) { return "argument invalide pour essai : " + cle; };

    EXPECT_EQ(*lire_u32(inv, "u32max"), 4294967295u);
    for (const char* cle : {"u32trop", "moins", "demi", "un_flottant", "absent", "nul", "texte", "chaine_nombre"})
        EXPECT_EQ(lire_u32(inv, cle).erreur(), refus(cle)) << cle;
    EXPECT_EQ(*lire_u64(inv, "u64max"), 18446744073709551615ull);
    EXPECT_EQ(lire_u64(inv, "u64trop").erreur(), refus("u64trop"));
    EXPECT_EQ(*lire_u16(inv, "cols"), 65535);
    EXPECT_EQ(lire_u16(inv, "cols_trop").erreur(), refus("cols_trop"));

    EXPECT_EQ(*lire_texte(inv, "texte"), "x");
    EXPECT_FALSE(lire_texte(inv, "nul").ok());
    EXPECT_FALSE(lire_texte(inv, "absent").ok());
    // Optional readers turn null and absent into nullopt but still refuse a value of the wrong
    // kind, here a boolean.
    EXPECT_EQ(*lire_texte_optionnel(inv, "texte"), std::optional<std::string>("x"));
    EXPECT_EQ(*lire_texte_optionnel(inv, "nul"), std::nullopt);
    EXPECT_EQ(*lire_texte_optionnel(inv, "absent"), std::nullopt);
    EXPECT_EQ(lire_texte_optionnel(inv, "vrai").erreur(), refus("vrai"));

    EXPECT_TRUE(*lire_booleen(inv, "vrai"));
    EXPECT_FALSE(lire_booleen(inv, "u32max").ok());
    EXPECT_FALSE(lire_booleen(inv, "absent").ok());

    EXPECT_EQ(*lire_u64_optionnel(inv, "nul"), std::nullopt);
    EXPECT_EQ(*lire_u64_optionnel(inv, "absent"), std::nullopt);
    EXPECT_EQ(*lire_u64_optionnel(inv, "u64max"), std::optional<uint64_t>(18446744073709551615ull));
    EXPECT_EQ(lire_u64_optionnel(inv, "demi").erreur(), refus("demi"));

    // Channels exist only for the ids the call's page made.
    EXPECT_EQ(lire_canal(inv, "canal").erreur(), refus("canal"));
    struct Canal : CanalPage {
        uint64_t id() const override { return 7; }
        bool envoyer_octets(std::span<const uint8_t>) override { return true; }
        bool envoyer_json(std::string_view) override { return true; }
    };
    // The lookup knows only id 7, so -7, a plain number, an absent key and null all end in the
    // same refusal.
    inv.canal = [](uint64_t id) -> std::shared_ptr<CanalPage> { return id == 7 ? std::make_shared<Canal>() : nullptr; };
    EXPECT_EQ((*lire_canal(inv, "canal"))->id(), 7u);
    for (const char* cle : {"faux_canal", "u32max", "absent", "nul"})
        EXPECT_EQ(lire_canal(inv, cle).erreur(), refus(cle)) << cle;
}

// Each body runs through lancer_tache and must give one answer. A throw or erreur_fatale rejects
// with "erreur interne : " plus its message, a silent return is rejected as abandoned, and a body
// that answers and then throws keeps its first answer.
TEST(Invocation, TacheQuiMeurtRejetteErreurInterne) {
    PoolTaches pool;
    std::mutex m;
    std::vector<std::string> signales;
    // The fatal hook is swapped for a recorder, so erreur_fatale inside a task is counted instead
    // of ending the process. The previous hook is kept and put back afterwards.
    auto ancien = installer_crochet_fatal([&](std::string_view message, const std::source_location&) {
        std::lock_guard<std::mutex> g(m);
        signales.emplace_back(message);
    });
    struct Cas {
        std::function<void(Invocation&)> corps;
        bool ok;
        std::string texte;
    };
    const Cas cas[] = {
        {[](Invocation& i) { i.reponse.resoudre(true); }, true, "true"},
        {[](Invocation&) { throw std::runtime_error("boum"); }, false, "erreur interne : boum"},
        {[](Invocation&) { erreur_fatale("invariant rompu"); }, false, "erreur interne : invariant rompu"},
        {[](Invocation&) {}, false, "erreur interne : réponse abandonnée sans résultat"},
        {[](Invocation& i) {
             i.reponse.resoudre(nullptr);
             throw std::runtime_error("après coup");
         },
         true, "null"},
    };
    for (const Cas& c : cas) {
        Boite b;
        Invocation inv = appel("essai", json::object(), b);
        inv.pool = &pool;
        // The box lives until attendre returns, so the answer sent from the pool thread lands in
        // it.
        lancer_tache(std::move(inv), c.corps);
        b.attendre();
        EXPECT_EQ(b.ok, c.ok);
        EXPECT_EQ(b.texte, c.texte);
    }
    // The last task answered before it failed: its report may come later.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> g(m);
            // Polls for up to 500 × 10 ms: three reports are expected (the throw, erreur_fatale
            // and the throw after answering), and the silent body reports nothing.
            if (signales.size() == 3) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    installer_crochet_fatal(ancien);
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(signales, (std::vector<std::string>{"boum", "invariant rompu", "après coup"}));
}

TEST(Routeur, RefusAvantToutCorps) {
    int corps_lances = 0;
    // The application handler runs only for "saisir" and returns false for any other name. The
    // router reports a false return as an unknown command.
    Routeur r(TablePermissions({{std::string(COMMANDE_VERSION), {"main"}, {"quor://app"}}}), [&](Invocation& i) {
        if (i.commande != "saisir") return false;
        ++corps_lances;
        i.reponse.resoudre(nullptr);
        return true;
    });
    r.commande_cadre(std::string(COMMANDE_VERSION), [](Invocation& i) { i.reponse.resoudre("1.2.0+24"); });
    struct Cas {
        std::string commande, fenetre, origine;
        bool ok;
        std::string texte;
    };
    const Cas cas[] = {
        {"webvue:version", "main", "quor://app", true, "\"1.2.0+24\""},
        {"webvue:version", "autre", "quor://app", false, "commande non autorisée : webvue:version"},
        {"webvue:version", "main2", "quor://app", false, "commande non autorisée : webvue:version"},
        {"webvue:version", "main", "http://ailleurs.example", false, "commande non autorisée : webvue:version"},
        {"webvue:fenetre_fermer", "main", "quor://app", false, "commande non autorisée : webvue:fenetre_fermer"},
        {"webvue:rien", "main", "quor://app", false, "commande inconnue : webvue:rien"},
        {"saisir", "main", "quor://app", true, "null"},
        {"Saisir", "main", "quor://app", false, "commande inconnue : Saisir"},
        {"saisir ", "autre", "quor://app", false, "commande inconnue : saisir "},
    };
    for (const Cas& c : cas) {
        Boite b;
        Invocation i = appel(c.commande, json::object(), b);
        i.fenetre = c.fenetre;
        i.origine = c.origine;
        r.traiter(std::move(i));
        // Every call, refused or not, gets exactly one answer.
        EXPECT_EQ(b.envois, 1) << c.commande;
        EXPECT_EQ(b.ok, c.ok) << c.commande;
        EXPECT_EQ(b.texte, c.texte) << c.commande;
    }
    // Only the exact "saisir" reached the application body; case and a trailing space both count.
    EXPECT_EQ(corps_lances, 1);
}

TEST(Routeur, MessagesDuPont) {
    // The largest 64-bit value must stay unsigned and 1.0 must stay float, so the argument readers
    // can later tell them apart.
    auto m = analyser_message(R"({"commande":"accuser","args":{"octets":18446744073709551615,"f":1.0}})");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->commande, "accuser");
    EXPECT_TRUE(m->arguments["octets"].is_number_unsigned());
    EXPECT_TRUE(m->arguments["f"].is_number_float());
    EXPECT_TRUE(analyser_message(R"({"commande":"x"})")->arguments.is_object());
    // Missing args become an empty object and null args an empty value, while array args are
    // refused with the argument error for "args". canaux must be an array of non-negative
    // integers.
    EXPECT_TRUE(analyser_message(R"({"commande":"x","args":null})")->arguments.empty());
    EXPECT_EQ(analyser_message(R"({"commande":"x","args":[1]})").erreur(), "argument invalide pour x : args");
    EXPECT_TRUE(analyser_message(R"({"commande":"x"})")->canaux.empty());
    EXPECT_EQ(analyser_message(R"({"commande":"x","args":{},"canaux":[3,7]})")->canaux, (std::vector<uint64_t>{3, 7}));
    for (const char* illisible :
         {"", "{", "[]", R"({"commande":3})", R"({"args":{}})", R"({"commande":"x","canaux":3})",
          R"({"commande":"x","canaux":[-1]})", R"({"commande":"x","canaux":["3"]})"})
        EXPECT_EQ(analyser_message(illisible).erreur(), "message illisible") << illisible;
}

TEST(EtatsGeres, UnParTypeEtLeDoubleEstFatal) {
    EtatsGeres etats;
    struct Registre {
        int n = 3;
    };
    EXPECT_EQ(etats.etat<Registre>(), nullptr);
    etats.gerer(std::make_shared<Registre>());
    EXPECT_EQ(etats.etat<Registre>()->n, 3);
    EXPECT_EQ(etats.etat<int>(), nullptr);
    // Registering a second state of the same type ends the process with code 101; EXPECT_EXIT runs
    // it in a child so the test survives.
    EXPECT_EXIT(etats.gerer(std::make_shared<Registre>()), testing::ExitedWithCode(101), "état géré en double");
}
