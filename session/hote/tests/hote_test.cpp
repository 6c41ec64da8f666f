// A whole host as its own process on a real bash in a real pty, spoken to
// over its real socket.
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "essais/lignes_base64.h"
#include "session/hote/tests/hote_essai.h"

namespace qv {
namespace {

using namespace essais;

const char* kBash = "bash --norc --noprofile -i";

std::size_t compter(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
    return n;
}

struct Hote : ::testing::Test {
    std::string dossier = dossier_temporaire();
    HoteProcessus lancer(const std::string& commande, std::function<void(OptionsHote&)> regler = {}) {
        OptionsHote o = HoteProcessus::options(dossier, commande);
        if (regler) regler(o);
        HoteProcessus p = HoteProcessus::lancer(o);
        EXPECT_TRUE(p.demarre()) << lire_fichier(p.journal);
        return p;
    }
};

TEST_F(Hote, EchoDeLEcrivainEtEntreeRefuseeALObservateur) {
    HoteProcessus p = lancer(kBash);
    ClientEssai ecrivain(p.nom_canal), obs(p.nom_canal);
    ASSERT_TRUE(ecrivain.attacher(0, true));
    ASSERT_TRUE(ecrivain.attendre_controle("grant"));
    ASSERT_TRUE(obs.attacher());
    (void)obs.envoyer(EtiquetteTrame::INPUT, "echo esp''ion\r");
    EXPECT_TRUE(obs.attendre_erreur("not_writer"));
    (void)ecrivain.envoyer(EtiquetteTrame::INPUT, "echo bon''jour\r");
    (void)ecrivain.envoyer(EtiquetteTrame::INPUT, "echo en''core\r");
    EXPECT_TRUE(ecrivain.attendre_texte("encore"));
    EXPECT_TRUE(obs.attendre_texte("encore"));
    EXPECT_NE(obs.copie_texte().find("bonjour"), std::string::npos);
    EXPECT_EQ(obs.copie_texte().find("espion"), std::string::npos);
    std::string j = lire_fichier(p.journal);
    EXPECT_EQ(compter(j, "\"premier_input\""), 1u);
    EXPECT_NE(
        j.find("\"evenement\":\"demarrage\",\"session\":\"" + p.session + "\",\"hote_pid\":" + std::to_string(p.pid)),
        std::string::npos);
    EXPECT_NE(j.find("\"observation_seule\":false,\"poignees\":"), std::string::npos);
    EXPECT_NE(j.find("\"evenement\":\"attache\",\"client\":1,\"mode\":\"snapshot\",\"last_seq\":0"), std::string::npos);
}

// Attaches during heavy output: whatever a client gets first (snapshot or
// replay), the OUTPUT that follows continues exactly after it.
TEST_F(Hote, SortieIntenseSansTrouAuRattachement) {
    HoteProcessus p = lancer("bash -c 'head -c 50M /dev/urandom | od'");
    auto verifier = [](ClientEssai& c, std::uint64_t last_seq) {
        auto tr = c.trames();
        auto rep = std::find_if(tr.begin(), tr.end(),
                                [](const Trame& t) { return t.etiquette == EtiquetteTrame::ATTACH_REPLY; });
        ASSERT_NE(rep, tr.end());
        std::uint64_t debut;
        if (rep->charge.find("\"mode\":\"replay\"") != std::string::npos) {
            debut = last_seq + 1;
        } else {
            auto e = std::find_if(tr.begin(), tr.end(),
                                  [](const Trame& t) { return t.etiquette == EtiquetteTrame::SNAPSHOT_HEADER; });
            ASSERT_NE(e, tr.end());
            debut = *extraire_nombre_json(e->charge, "seq_start") + 1;
        }
        auto seqs = c.copie_sequences();
        ASSERT_GT(seqs.size(), 10u);
        EXPECT_EQ(seqs.front(), debut);
        for (std::size_t i = 1; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << "trou a " << i;
    };
    ClientEssai a(p.nom_canal, false);
    ASSERT_TRUE(a.attacher(0));
    ASSERT_TRUE(attendre_que([&] { return a.copie_sequences().size() > 200; }));
    std::uint64_t vu = a.copie_sequences().back();
    ClientEssai b(p.nom_canal, false);
    ASSERT_TRUE(b.attacher(vu));
    ClientEssai c(p.nom_canal, false);
    ASSERT_TRUE(c.attacher(0));
    std::this_thread::sleep_for(1500ms);
    ::kill(p.pid, SIGKILL);
    ASSERT_TRUE(p.fini(10s));
    a.attendre_fin();
    b.attendre_fin();
    c.attendre_fin();
    verifier(a, 0);
    verifier(b, vu);
    verifier(c, 0);
}

TEST_F(Hote, FinDuShellAtteintChacunMemeSiUnClientNeLitPas) {
    HoteProcessus p = lancer(kBash);
    ClientEssai ecrivain(p.nom_canal), obs(p.nom_canal);
    ASSERT_TRUE(ecrivain.attacher(0, true));
    ASSERT_TRUE(ecrivain.attendre_controle("grant"));
    ASSERT_TRUE(obs.attacher());
    // Attached, then never reads a byte.
    ClientEssai sourd(p.nom_canal);
    ASSERT_TRUE(sourd.saluer());
    (void)sourd.envoyer(EtiquetteTrame::ATTACH, "{\"last_seq\":0,\"mode\":\"observer\"}");
    // Enough to fill the deaf client's socket; one long line rather than a
    // million short ones keeps the screen model from scrolling all the time.
    (void)ecrivain.envoyer(EtiquetteTrame::INPUT, "head -c 2000000 /dev/zero | tr '\\0' y; echo; echo fi''ni\r");
    ASSERT_TRUE(ecrivain.attendre_texte("fini", 30s));
    (void)ecrivain.envoyer(EtiquetteTrame::INPUT, "exit 3\r");
    auto debut = std::chrono::steady_clock::now();
    for (ClientEssai* c : {&ecrivain, &obs}) {
        auto fin = c->attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::END; });
        ASSERT_TRUE(fin);
        EXPECT_EQ(fin->charge, "{\"code_sortie\":3}");
    }
    ASSERT_TRUE(p.fini(10s));
    EXPECT_EQ(*p.code, 0);
    // About 2.2 s at most once the shell is gone; generous for loaded machines.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 8s);
    std::string j = lire_fichier(p.journal);
    auto pos = j.rfind("\"evenement\":\"fin_session\",\"code_sortie\":3,\"derniere_seq\":");
    EXPECT_NE(pos, std::string::npos) << j;
}

std::size_t descripteurs(pid_t pid) {
    std::size_t n = 0;
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (d == nullptr) return 0;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

TEST_F(Hote, DescripteursStablesApres200Rattachements) {
    HoteProcessus p = lancer(kBash);
    auto cycle = [&](bool ecrivain) {
        ClientEssai c(p.nom_canal);
        ASSERT_TRUE(c.attacher(0, ecrivain));
        (void)c.envoyer(EtiquetteTrame::HEARTBEAT, "x");
        ASSERT_TRUE(c.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HEARTBEAT; }));
        c.controle("{\"action\":\"detach\"}");
        ASSERT_TRUE(c.attendre_fin());
    };
    for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(cycle(false));
    std::size_t base = 0;
    ASSERT_TRUE(attendre_que([&] {
        std::size_t n = descripteurs(p.pid);
        bool stable = n == base;
        base = n;
        return stable;
    }));
    for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i % 2 == 0));
    EXPECT_TRUE(attendre_que([&] { return descripteurs(p.pid) <= base; })) << descripteurs(p.pid) << " > " << base;
    EXPECT_EQ(compter(lire_fichier(p.journal), "\"client_parti\""), 205u);
}

// Every instance busy: the host says so every 200 ms and serves again as
// soon as one connection ends.
TEST_F(Hote, InstancesEpuiseesPuisRetrouvees) {
    HoteProcessus p = lancer(kBash);
    std::vector<std::unique_ptr<ClientEssai>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<ClientEssai>(p.nom_canal, false));
        ASSERT_TRUE(clients.back()->attacher()) << i;
    }
    EXPECT_TRUE(attendre_que(
        [&] { return compter(lire_fichier(p.journal), "\"instance_indisponible\",\"code_win32\":231") >= 2; }));
    clients.front().reset();
    ClientEssai suivant(p.nom_canal, false);
    EXPECT_TRUE(suivant.attacher());
}

// Connections that end right after they are accepted, while a good client
// says hello again and again: the host keeps its name, its lock and its
// listening socket throughout, so every hello is answered and a second host
// on the name is refused every time.
TEST_F(Hote, NomGardeSousUnVaEtVientDeConnexions) {
    HoteProcessus p = lancer("sh");
    std::atomic<bool> fin{false};
    // The churn keeps pace with the hellos, two connections each (about what
    // it makes on a calm machine): left free, it fills the backlog of a host
    // starved by a loaded machine and the hellos wait their turn for minutes.
    std::atomic<int> a_ouvrir{0};
    std::thread churn([&] {
        while (!fin.load()) {
            if (a_ouvrir.load() > 0) {
                --a_ouvrir;
                auto c = ouvrir_canal(p.nom_canal);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    int repondus = 0, perdus = 0, seconds_lances = 0, seconds_refuses = 0;
    std::string premier_echec;
    // 2,000 hellos take a few seconds; on a slow machine the run stops at its
    // time budget once it has done 300, not at the test's deadline.
    const auto budget = std::chrono::steady_clock::now() + 60s;
    int i = 0;
    for (; i < 2000 && (i < 300 || std::chrono::steady_clock::now() < budget); ++i) {
        a_ouvrir += 2;
        // A full backlog (231) is the normal "busy, try again"; a missing or
        // refusing socket is the fault.
        std::unique_ptr<ClientEssai> c;
        for (int essai = 0; essai < 2000; ++essai) {
            c = std::make_unique<ClientEssai>(p.nom_canal);
            if (c->ouvert() || c->erreur_ouverture.find(" 231") == std::string::npos) break;
            std::this_thread::sleep_for(1ms);
        }
        auto r = c->ouvert() ? c->saluer() : std::nullopt;
        if (r && r->etiquette == EtiquetteTrame::HELLO_REPLY) {
            ++repondus;
        } else if (perdus++ == 0) {
            premier_echec = std::to_string(i) + " : " + c->erreur_ouverture;
        }
        if (i % 100 == 0) {
            OptionsHote o = HoteProcessus::options(dossier, "sh");
            o.session = p.session;
            o.journal = dossier + "/second-" + std::to_string(i) + ".jsonl";
            HoteProcessus second = HoteProcessus::lancer(o);
            ++seconds_lances;
            if (second.fini(15s) && second.code == 3) ++seconds_refuses;
        }
    }
    fin = true;
    churn.join();
    EXPECT_EQ(repondus, i) << premier_echec;
    EXPECT_EQ(seconds_refuses, seconds_lances);
}

TEST_F(Hote, DemarragesRefuses) {
    HoteProcessus premier = lancer(kBash);
    struct Cas {
        std::function<void(OptionsHote&)> regler;
        int code;
        std::string attendu;
    };
    const Cas cas[] = {
        {[&](OptionsHote& o) {
             o.session = premier.session;
             o.essai.enregistrement = dossier + "/jamais.jsonl";
         },
         3, "\"canal_refuse\",\"code_win32\":5,\"nom_deja_pris\":true"},
        {[](OptionsHote& o) { o.session = "a_b"; }, 2, "\"erreur\",\"message\":\"nom de session invalide : "},
        {[](OptionsHote& o) { o.commande = "programme-introuvable-qv"; }, 2,
         "\"erreur\",\"message\":\"CreateProcessW : "},
        {[&](OptionsHote& o) { o.essai.enregistrement = dossier + "/absent/x.jsonl"; }, 2,
         "\"erreur\",\"message\":\"enregistrement : "},
    };
    for (const auto& c : cas) {
        OptionsHote o = HoteProcessus::options(dossier, kBash);
        c.regler(o);
        o.journal = dossier + "/refus-" + std::to_string(c.code) + "-" + o.session + ".jsonl";
        HoteProcessus p = HoteProcessus::lancer(o);
        ASSERT_TRUE(p.fini(15s));
        EXPECT_EQ(*p.code, c.code) << c.attendu;
        EXPECT_NE(lire_fichier(p.journal).find(c.attendu), std::string::npos) << lire_fichier(p.journal);
        EXPECT_EQ(lire_fichier(p.journal).find("demarrage"), std::string::npos);
    }
    EXPECT_NE(::access((dossier + "/jamais.jsonl").c_str(), F_OK), 0);
}

// Writes `texte` as input frames of 32768 bytes from a thread of its own
// (a write waits while the host holds the writer back), with a heartbeat
// every half second from another, as a window does.
struct EnvoiLong {
    ClientEssai& client;
    std::atomic<std::size_t> envoye{0};
    std::atomic<bool> fini{false};
    std::atomic<bool> echec{false};
    std::thread envoi, battement;

    EnvoiLong(ClientEssai& c, std::string texte) : client(c) {
        envoi = std::thread([this, texte = std::move(texte)] {
            for (std::size_t p = 0; p < texte.size(); p += 32768) {
                if (!client.envoyer(EtiquetteTrame::INPUT, std::string_view(texte).substr(p, 32768)).ok()) {
                    echec = true;
                    break;
                }
                envoye += std::min<std::size_t>(32768, texte.size() - p);
            }
            fini = true;
        });
        battement = std::thread([this] {
            while (!fini) {
                if (!client.envoyer(EtiquetteTrame::HEARTBEAT, "{}").ok()) return;
                for (int i = 0; i < 10 && !fini; ++i) std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~EnvoiLong() {
        envoi.join();
        battement.join();
    }
};

// A program that reads its input late gets all of a paste far larger than
// the host's input queue, in order: the writer is held back, not refused,
// and not taken for a silent writer while the shell keeps it waiting.
TEST_F(Hote, CollageDeCinqMoLivreEntierAUnShellQuiLitTard) {
    const std::string recu = dossier + "/recu";
    HoteProcessus p = lancer("bash -c 'stty -echo; sleep 8; exec cat > " + recu + "'");
    ClientEssai ecrivain(p.nom_canal, false), obs(p.nom_canal, false);
    ASSERT_TRUE(ecrivain.attacher(0, true));
    ASSERT_TRUE(ecrivain.attendre_controle("grant"));
    ASSERT_TRUE(obs.attacher());
    // The watchdog follows a writer once it has had a heartbeat from it.
    (void)ecrivain.envoyer(EtiquetteTrame::HEARTBEAT, "{}");
    ASSERT_TRUE(ecrivain.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HEARTBEAT; }));
    const std::string texte = lignes_base64(5000000, 7);
    {
        EnvoiLong envoi(ecrivain, texte);
        ASSERT_TRUE(attendre_que([&] { return envoi.fini.load(); }, 120s)) << envoi.envoye;
        EXPECT_FALSE(envoi.echec);
    }
    // Ctrl+D on a line of its own: the end for cat, and of the session.
    (void)ecrivain.envoyer(EtiquetteTrame::INPUT, "\x04");
    const auto fin = [](const Trame& t) { return t.etiquette == EtiquetteTrame::END; };
    EXPECT_TRUE(ecrivain.attendre(fin, 120s) && obs.attendre(fin) && p.fini(30s));
    const std::string ecrit = lire_fichier(recu);
    EXPECT_EQ(ecrit.size(), texte.size());
    const auto ecart = std::mismatch(ecrit.begin(), ecrit.end(), texte.begin(), texte.end()).first - ecrit.begin();
    EXPECT_TRUE(ecrit == texte) << "premier écart à l'octet " << ecart;
    for (const auto& t : ecrivain.trames()) EXPECT_NE(t.etiquette, EtiquetteTrame::ERROR) << t.charge;
    for (const auto& t : obs.trames()) EXPECT_FALSE(est_controle(t, "writer_suspect")) << t.charge;
    const std::string j = lire_fichier(p.journal);
    EXPECT_EQ(j.find("\"ecrivain_suspect\""), std::string::npos) << j;
    EXPECT_EQ(j.find("\"erreur\""), std::string::npos) << j;
    std::filesystem::remove(recu);
}

// The session ends (its shell killed) while a writer's input waits for a
// program that never reads: the end reaches every client and the host
// exits, the waiting connection does not keep it.
TEST_F(Hote, FinDeSessionPendantUneEntreeRetenue) {
    // Raw mode: a canonical terminal would drop what does not fit its line.
    HoteProcessus p = lancer("bash -c 'stty raw -echo; exec sleep 600'");
    ClientEssai ecrivain(p.nom_canal, false), obs(p.nom_canal, false);
    ASSERT_TRUE(ecrivain.attacher(0, true));
    ASSERT_TRUE(ecrivain.attendre_controle("grant"));
    ASSERT_TRUE(obs.attacher());
    EnvoiLong envoi(ecrivain, std::string(8 << 20, 'z'));
    // Past the host's queue: what follows waits.
    ASSERT_TRUE(attendre_que([&] { return envoi.envoye.load() >= (1u << 20); }, 30s));
    EXPECT_FALSE(envoi.fini);
    const std::string j = lire_fichier(p.journal);
    const auto pos = j.find("\"shell_pid\":");
    ASSERT_NE(pos, std::string::npos) << j;
    ::kill(std::stoi(j.substr(pos + 12)), SIGKILL);
    for (ClientEssai* c : {&ecrivain, &obs})
        EXPECT_TRUE(c->attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::END; }, 30s));
    EXPECT_TRUE(p.fini(30s));
    EXPECT_EQ(*p.code, 0);
    EXPECT_TRUE(attendre_que([&] { return envoi.fini.load(); }, 30s));
}

// With the full engine a late client gets a snapshot of the screen and
// fetches the lines above it as history pages.
TEST_F(Hote, InstantaneEtPagesDHistoireDuModeleComplet) {
    HoteProcessus p = lancer(kBash, [](OptionsHote& o) { o.modele = "complet"; });
    ClientEssai ecrivain(p.nom_canal);
    ASSERT_TRUE(ecrivain.attacher(0, true));
    ASSERT_TRUE(ecrivain.attendre_controle("grant"));
    (void)ecrivain.envoyer(EtiquetteTrame::INPUT, "for i in $(seq 1 300); do echo ligne$i; done; echo fi''ni\r");
    ASSERT_TRUE(ecrivain.attendre_texte("fini\r\n"));
    ClientEssai tard(p.nom_canal);
    ASSERT_TRUE(tard.attacher(0));
    auto entete = tard.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::SNAPSHOT_HEADER; });
    ASSERT_TRUE(entete);
    EXPECT_EQ(extraire_texte_json(entete->charge, "moteur"), std::optional<std::string_view>("complet"));
    EXPECT_NE(entete->charge.find("\"serializer_version\":3"), std::string::npos);
    std::uint64_t taille = *extraire_nombre_json(entete->charge, "taille");
    std::uint64_t recu = 0;
    while (recu < taille) {
        auto d = tard.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::SNAPSHOT_DATA; });
        ASSERT_TRUE(d);
        recu += d->charge.size();
    }
    EXPECT_EQ(recu, taille);
    EXPECT_GT(*extraire_nombre_json(entete->charge, "scrollback_lines"), 250u);

    std::string histoire;
    for (int page = 0; page < 20; ++page) {
        (void)tard.envoyer(EtiquetteTrame::HISTORY,
                           "{\"session\":\"" + p.session + "\",\"page\":" + std::to_string(page) + ",\"size\":100}");
        auto r = tard.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HISTORY; });
        ASSERT_TRUE(r);
        auto zero = r->charge.find('\0');
        ASSERT_NE(zero, std::string::npos);
        std::string json = r->charge.substr(0, zero);
        EXPECT_NE(json.find("\"disponible\":true"), std::string::npos) << json;
        EXPECT_EQ(extraire_nombre_json(json, "taille"), r->charge.size() - zero - 1);
        histoire += r->charge.substr(zero + 1);
        if (json.find("\"expire\":true") != std::string::npos) break;
    }
    EXPECT_NE(histoire.find("ligne1\r"), std::string::npos);
    EXPECT_NE(histoire.find("ligne200"), std::string::npos);
}

}  // namespace
}  // namespace qv
