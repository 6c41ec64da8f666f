// Test bench of the views: a page channel that behaves like the page
// (`CanalEssai`), real hosts and managers of the console program, and the
// stand-in host for frames a real host never sends.
//
// Programs come from QV_PROGRAMME (the console program's path).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/commandes/commandes.h"
#include "desktop/vue/canal_vue.h"
#include "desktop/vue/vue.h"
#include "desktop/webvue/etats_geres.h"
#include "desktop/webvue/pool_taches.h"
#include "essais/environnement_essai.h"
#include "essais/faux_hote.h"
#include "session/canal/json_texte.h"
#include "session/client/tests/programme_essai.h"
#include "session/moteur/moteur.h"

namespace qv::essais {

using namespace std::chrono_literals;

// One message as the page received it.
struct Recu {
    bool json = false;
    std::string contenu;
    std::chrono::steady_clock::time_point arrivee;
    std::string type() const {
        if (!json) return "";
        return std::string(extraire_texte_json(contenu, "type").value_or(""));
    }
};

// The page's side of a view's channel: records every message in order with
// its arrival time, rebuilds the screen as the page would (a fresh model of
// the header's size at each snapshot, then the bytes), and acknowledges
// like the page (batches every 10 ms through the real `accuser`), at once,
// never, or on demand.
class CanalEssai : public CanalVue {
public:
    enum class Accuse { Page, Aussitot, Jamais, SurDemande };

    CanalEssai(std::shared_ptr<Vues> vues, Accuse mode = Accuse::Page) : vues_(std::move(vues)), mode_(mode) {
        fil_ = std::thread([this] {
            std::unique_lock<std::mutex> g(verrou_);
            while (!arret_) {
                cv_.wait_for(g, 10ms);
                if (mode_ == Accuse::Page) accuser_sous_verrou(g);
            }
        });
    }
    ~CanalEssai() override {
        {
            std::lock_guard<std::mutex> g(verrou_);
            arret_ = true;
        }
        cv_.notify_all();
        if (fil_.joinable()) fil_.join();
    }

    std::uint64_t id() const override { return 1; }
    bool envoyer_octets(std::span<const std::uint8_t> octets) override {
        recevoir(Recu{false, std::string(reinterpret_cast<const char*>(octets.data()), octets.size()),
                      std::chrono::steady_clock::now()});
        return true;
    }
    bool envoyer_json(std::string_view json) override {
        recevoir(Recu{true, std::string(json), std::chrono::steady_clock::now()});
        return true;
    }

    // Acknowledges what was received since the last acknowledgement.
    void accuser_maintenant() {
        std::unique_lock<std::mutex> g(verrou_);
        accuser_sous_verrou(g);
    }
    void changer_mode(Accuse mode) {
        std::unique_lock<std::mutex> g(verrou_);
        mode_ = mode;
        if (mode == Accuse::Aussitot || mode == Accuse::Page) accuser_sous_verrou(g);
    }

    std::vector<Recu> recus() {
        std::lock_guard<std::mutex> g(verrou_);
        return recus_;
    }
    std::vector<std::string> types() {
        std::vector<std::string> t;
        for (const auto& r : recus())
            if (r.json) t.push_back(r.type());
        return t;
    }
    std::optional<Recu> premier(const std::string& type) {
        for (const auto& r : recus())
            if (r.json && r.type() == type) return r;
        return std::nullopt;
    }
    std::uint32_t vue() {
        std::lock_guard<std::mutex> g(verrou_);
        return vue_;
    }
    std::uint64_t octets_binaires() {
        std::lock_guard<std::mutex> g(verrou_);
        return octets_binaires_;
    }

    // Waits until the test holds; false after the delay.
    bool attendre(const std::function<bool(CanalEssai&)>& test, std::chrono::milliseconds delai = 10s) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (!test(*this)) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::unique_lock<std::mutex> g(verrou_);
            cv_.wait_for(g, 5ms);
        }
        return true;
    }
    bool attendre_type(const std::string& type, std::chrono::milliseconds delai = 10s) {
        return attendre([&](CanalEssai& c) { return c.premier(type).has_value(); }, delai);
    }
    // The screen rebuilt from the channel holds the text.
    bool attendre_ecran(const std::string& texte, std::chrono::milliseconds delai = 10s) {
        return attendre([&](CanalEssai& c) { return c.ecran().find(texte) != std::string::npos; }, delai);
    }

    std::string ecran() {
        std::lock_guard<std::mutex> g(verrou_);
        return modele_ ? texte_ecran_moteur(*modele_) : "";
    }
    std::uint64_t empreinte() {
        std::lock_guard<std::mutex> g(verrou_);
        return modele_ ? empreinte_ecran_moteur(*modele_) : 0;
    }

private:
    void recevoir(Recu r) {
        std::unique_lock<std::mutex> g(verrou_);
        if (r.json) {
            if (auto e = extraire_nombre_json(r.contenu, "epoque"); e && *e != epoque_) {
                // A new epoch: what was owed for the old one is void.
                epoque_ = *e;
                octets_dus_ = messages_dus_ = 0;
            }
            const std::string type = r.type();
            if (type == "attache")
                vue_ = static_cast<std::uint32_t>(extraire_nombre_json(r.contenu, "vue").value_or(0));
            if (type == "snapshot") {
                const auto cols = extraire_nombre_json(r.contenu, "cols").value_or(80);
                const auto rows = extraire_nombre_json(r.contenu, "rows").value_or(24);
                modele_.emplace(creer_moteur(true, Taille{static_cast<uint16_t>(cols), static_cast<uint16_t>(rows)}));
            }
        } else {
            octets_dus_ += r.contenu.size();
            octets_binaires_ += r.contenu.size();
            if (modele_) alimenter_moteur(*modele_, r.contenu);
        }
        messages_dus_ += 1;
        recus_.push_back(std::move(r));
        if (mode_ == Accuse::Aussitot) accuser_sous_verrou(g);
        cv_.notify_all();
    }

    void accuser_sous_verrou(std::unique_lock<std::mutex>& g) {
        if (vue_ == 0 || (octets_dus_ == 0 && messages_dus_ == 0)) return;
        const auto id = vue_;
        const auto e = epoque_, o = octets_dus_, m = messages_dus_;
        octets_dus_ = messages_dus_ = 0;
        g.unlock();
        (void)accuser(*vues_, id, e, o, m);
        g.lock();
    }

    std::shared_ptr<Vues> vues_;  // the page's calls may outlive a test's registry
    Accuse mode_;
    std::mutex verrou_;
    std::condition_variable cv_;
    std::thread fil_;
    bool arret_ = false;
    std::vector<Recu> recus_;
    std::uint32_t vue_ = 0;
    std::uint64_t epoque_ = 1;
    std::uint64_t octets_dus_ = 0;
    std::uint64_t messages_dus_ = 0;
    std::uint64_t octets_binaires_ = 0;
    std::optional<Moteur> modele_;
};

// A real host: `quor-session-poc hote` on bash, stopped by pid. Its journal
// is in a folder of its own, removed once the host is stopped.
class HoteEssai {
    struct Dossier {
        std::string chemin = dossier_temporaire_essai("hote");
        ~Dossier() {
            std::error_code ignore;
            std::filesystem::remove_all(chemin, ignore);
        }
    };

public:
    explicit HoteEssai(const std::string& prefixe = "vue", std::string commande = "bash --norc --noprofile -i")
        : session(session_unique(prefixe)),
          programme_(std::vector<std::string>{"hote", "--session", session, "--commande", commande, "--journal",
                                              dossier_.chemin + "/journal.jsonl"},
                     std::vector<std::string>{"QV_MODELE=complet", "PS1=$ "}) {
        auto nom = nom_canal_hote(identite_processus_courant().sid, session);
        for (int i = 0; i < 500; ++i) {
            if (ouvrir_canal(*nom).ok()) return;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "l'hôte ne répond pas";
    }
    pid_t pid() const { return programme_.pid(); }
    int attendre_fin(std::chrono::seconds delai) { return programme_.attendre_au_plus(delai); }
    // The events the host has journaled so far, one JSON line each.
    std::string journal() const {
        std::ifstream f(dossier_.chemin + "/journal.jsonl");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::string session;

private:
    Dossier dossier_;
    Programme programme_;
};

// A real manager on a folder of its own, under its own control instance.
// The folder goes with it, or at the latest with the test program's.
class GestionnaireEssai {
public:
    explicit GestionnaireEssai(std::string instance, std::vector<std::string> options = {},
                               std::vector<std::string> env = {"QV_MODELE=complet"})
        : instance(std::move(instance)), dossier(dossier_temporaire_essai("vues")) {
        std::vector<std::string> args{"gestionnaire", "--dossier", dossier, "--commande", "bash --norc --noprofile -i"};
        if (!this->instance.empty()) {
            args.push_back("--test-controle");
            args.push_back(this->instance);
        }
        args.insert(args.end(), options.begin(), options.end());
        programme_.emplace(args, env, dossier + "/sortie.txt");
    }
    ~GestionnaireEssai() {
        arreter();
        std::error_code ignore;
        std::filesystem::remove_all(dossier, ignore);
    }

    void arreter() {
        if (programme_) {
            kill(programme_->pid(), SIGTERM);
            programme_->attendre_au_plus(std::chrono::seconds(10));
            programme_.reset();
        }
        // Hosts outlive their manager by design: end the ones it started.
        for (pid_t p : hotes) kill(p, SIGKILL);
        hotes.clear();
    }
    pid_t pid() const { return programme_ ? programme_->pid() : -1; }

    std::string instance;
    std::string dossier;
    std::vector<pid_t> hotes;

private:
    std::optional<Programme> programme_;
};

// The stand-in host's side of hello and attach.
inline void accueillir(FauxHote& h, std::uint64_t generation = 7) {
    h.accepter();
    auto bonjour = h.lire();
    ASSERT_TRUE(bonjour && bonjour->etiquette == EtiquetteTrame::HELLO);
    h.envoyer(EtiquetteTrame::HELLO_REPLY, "{\"host_generation\":" + std::to_string(generation) + "}");
    auto attache = h.lire();
    ASSERT_TRUE(attache && attache->etiquette == EtiquetteTrame::ATTACH);
    h.envoyer(EtiquetteTrame::ATTACH_REPLY, "{\"role\":\"observer\",\"mode\":\"observer\",\"last_seq\":0,\"seq\":0}");
}

// A snapshot header of the stand-in host.
inline std::string entete_essai(std::uint64_t seq_start, std::uint64_t taille, std::uint64_t cols = 20,
                                std::uint64_t rows = 5) {
    return "{\"seq_start\":" + std::to_string(seq_start) + ",\"cols\":" + std::to_string(cols) +
           ",\"rows\":" + std::to_string(rows) +
           ",\"alt_active\":false,\"scrollback_lines\":0,\"taille\":" + std::to_string(taille) +
           ",\"serializer_version\":1,\"serialiseur\":\"essai\",\"moteur\":\"complet\","
           "\"modes_inconnus\":[],\"limitations\":[]}";
}

// A history page reply of the stand-in host.
inline std::string page_essai(std::uint64_t page, std::uint64_t size, std::uint64_t seq, std::uint64_t debut,
                              std::uint64_t lignes, std::uint64_t total, bool disponible, std::string_view octets) {
    std::string s = "{\"session\":\"s\",\"generation\":7,\"seq\":" + std::to_string(seq) +
                    ",\"page\":" + std::to_string(page) + ",\"size\":" + std::to_string(size) +
                    ",\"debut\":" + std::to_string(debut) + ",\"lignes\":" + std::to_string(lignes) +
                    ",\"total\":" + std::to_string(total) +
                    ",\"cols\":20,\"disponible\":" + (disponible ? "true" : "false") +
                    ",\"tronque\":false,\"expire\":false,\"taille\":" + std::to_string(octets.size()) + "}";
    s.push_back('\0');
    s.append(octets);
    return s;
}

// The page's calls: invocations of aiguiller_commande with JSON arguments,
// made on one thread as the GTK thread makes them, answers captured.
class BancCommandes {
public:
    struct Reponse {
        bool ok = false;
        std::string texte;  // JSON text of the value, or the failure text
    };
    // One call's answer, once it comes.
    class Attente {
    public:
        Reponse attendre(std::chrono::milliseconds delai = 20s) {
            std::unique_lock<std::mutex> g(etat_->verrou);
            if (!etat_->cv.wait_for(g, delai, [&] { return etat_->reponse.has_value(); }))
                return Reponse{false, "<pas de réponse>"};
            return *etat_->reponse;
        }
        struct Etat {
            std::mutex verrou;
            std::condition_variable cv;
            std::optional<Reponse> reponse;
        };
        std::shared_ptr<Etat> etat_ = std::make_shared<Etat>();
    };

    BancCommandes() { etats_.gerer<Vues>(vues); }

    // The call as the framework makes it; an unknown name is answered as the
    // framework would.
    Attente appeler(const std::string& nom, nlohmann::json arguments = nlohmann::json::object()) {
        Attente a;
        auto etat = a.etat_;
        webvue::Invocation inv;
        inv.commande = nom;
        inv.arguments = std::move(arguments);
        inv.fenetre = "main";
        inv.origine = "quor://app";
        inv.reponse = webvue::Reponse([etat](bool ok, std::string texte) {
            std::lock_guard<std::mutex> g(etat->verrou);
            if (!etat->reponse) etat->reponse = Reponse{ok, std::move(texte)};
            etat->cv.notify_all();
        });
        inv.etats = &etats_;
        inv.pool = &pool_;
        inv.canal = [this](std::uint64_t id) -> std::shared_ptr<webvue::CanalPage> {
            std::lock_guard<std::mutex> g(verrou_);
            auto it = canaux_.find(id);
            return it == canaux_.end() ? nullptr : it->second;
        };
        if (!aiguiller_commande(inv, administration)) {
            std::lock_guard<std::mutex> g(etat->verrou);
            etat->reponse = Reponse{false, "commande inconnue : " + nom};
        }
        return a;
    }
    Reponse invoquer(const std::string& nom, nlohmann::json arguments = nlohmann::json::object()) {
        return appeler(nom, std::move(arguments)).attendre();
    }

    // A new page channel, and its handle for a call's arguments.
    std::pair<std::shared_ptr<CanalEssai>, nlohmann::json> canal(CanalEssai::Accuse mode = CanalEssai::Accuse::Page) {
        auto c = std::make_shared<CanalEssai>(vues, mode);
        std::lock_guard<std::mutex> g(verrou_);
        const std::uint64_t id = ++dernier_canal_;
        canaux_[id] = c;
        return {c, nlohmann::json{{"__canal__", id}}};
    }

    std::shared_ptr<Vues> vues = std::make_shared<Vues>();
    Administration administration{
        [] { return std::string("{\"essai\":true}"); },
        [](std::optional<std::string>) -> Resultat<std::string> { return std::string("annule"); }};

private:
    webvue::EtatsGeres etats_;
    webvue::PoolTaches pool_;
    std::mutex verrou_;
    std::map<std::uint64_t, std::shared_ptr<CanalEssai>> canaux_;
    std::uint64_t dernier_canal_ = 0;
};

}  // namespace qv::essais
