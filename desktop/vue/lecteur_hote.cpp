#include "desktop/vue/lecteur_hote.h"

#include <algorithm>
#include <limits>

#include "desktop/webvue/erreur_fatale.h"
#include "session/canal/json_texte.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

std::string n(std::uint64_t v) { return std::to_string(v); }
const char* b(bool v) { return v ? "true" : "false"; }

std::uint64_t somme_bornee(std::uint64_t a, std::uint64_t c) {
    return a > std::numeric_limits<std::uint64_t>::max() - c ? std::numeric_limits<std::uint64_t>::max() : a + c;
}

// The control notice without its lease id, and the id. The member goes with
// the comma after it, or the one before it when it is last.
std::pair<std::string, std::optional<std::string>> couper_bail(std::string texte) {
    static constexpr std::string_view cle = "\"lease_id\":\"";
    const auto debut = texte.find(cle);
    if (debut == std::string::npos) return {std::move(texte), std::nullopt};
    const auto debut_id = debut + cle.size();
    const auto fin_id = texte.find('"', debut_id);
    if (fin_id == std::string::npos) return {std::move(texte), std::nullopt};
    std::string id = texte.substr(debut_id, fin_id - debut_id);
    std::size_t a = debut;
    std::size_t z = fin_id + 1;
    if (z < texte.size() && texte[z] == ',')
        ++z;
    else if (a > 0 && texte[a - 1] == ',')
        --a;
    texte.erase(a, z - a);
    return {std::move(texte), std::move(id)};
}

class Lecteur {
public:
    Lecteur(std::shared_ptr<Vue> vue, std::uint64_t generation, std::shared_ptr<RegistreBaux> baux)
        : vue_(std::move(vue)), v_(*vue_), generation_(generation), registre_(std::move(baux)), baux_(*registre_) {}

    // Reads until the connection ends, fails or the session ends.
    void lire() {
        for (;;) {
            auto r = lire_trame(*v_.connexion);
            if (!r.ok() || !r->has_value()) return;
            Trame& t = **r;
            if (v_.sonde_trame) v_.sonde_trame(t);
            switch (t.etiquette) {
                case EtiquetteTrame::OUTPUT: sous_verrou([&] { sortie(t.charge); }); break;
                case EtiquetteTrame::SNAPSHOT_HEADER: sous_verrou([&] { entete(t.charge); }); break;
                case EtiquetteTrame::SNAPSHOT_DATA: sous_verrou([&] { octets_instantane(t.charge); }); break;
                case EtiquetteTrame::HISTORY: sous_verrou([&] { page(t.charge); }); break;
                case EtiquetteTrame::CONTROL: controle(t.charge); break;
                case EtiquetteTrame::ERROR:
                    enfiler_message(v_, "{\"type\":\"erreur_hote\",\"donnees\":" + texte_utf8_valide(t.charge) + "}");
                    break;
                case EtiquetteTrame::END:
                    retirer_bail_session(baux_, v_.session);
                    fin_session_ = "{\"type\":\"fin_session\",\"donnees\":" + texte_utf8_valide(t.charge) + "}";
                    return;
                default: break;  // replies, heartbeat echoes, audited events
            }
        }
    }

    // The end steps; run once, also when the reading failed on its way.
    void finir() {
        if (fini_) return;
        fini_ = true;
        std::string final;
        if (fin_session_)
            final = std::move(*fin_session_);
        else if (v_.arret)
            final = "{\"type\":\"detache\"}";
        else
            final = "{\"type\":\"connexion_perdue\"}";
        {
            std::lock_guard<std::mutex> g(v_.verrou_flux);
            assemblage_.reset();
            v_.octets_assemblage = 0;
        }
        {
            std::lock_guard<std::mutex> g(v_.verrou_final);
            v_.message_final = std::move(final);
        }
        v_.lecteur_fini = true;
        v_.reveiller();
        // Nobody reads this connection any more: the host must see it end
        // rather than queue output for us until it drops us.
        annuler_canal(*v_.connexion);
    }

private:
    template <class F>
    void sous_verrou(F&& f) {
        std::optional<RequeteHistorique> a_demander;
        {
            std::lock_guard<std::mutex> g(v_.verrou_flux);
            f();
            v_.octets_assemblage = assemblage_ ? assemblage_->octets_tenus() : 0;
            a_demander = std::exchange(a_demander_, std::nullopt);
        }
        v_.reveil.notify_one();
        if (a_demander) {
            // A failed request is not fatal: the assembly then waits until it
            // is replaced, abandoned or the view ends.
            (void)envoyer_trame(v_, EtiquetteTrame::HISTORY,
                                "{\"session\":\"" + v_.session + "\",\"generation\":" + n(generation_) +
                                    ",\"page\":" + n(a_demander->page) + ",\"size\":" + n(a_demander->taille) + "}");
        }
    }

    Flux& flux() { return v_.flux; }

    void demander(RequeteHistorique r) {
        assemblage_->page_attendue = r.page;
        assemblage_->taille_page_attendue = r.taille;
        assemblage_->requetes += 1;
        a_demander_ = r;
    }

    void sortie(std::string_view charge) {
        if (charge.size() >= 8) {
            std::uint64_t seq = 0;
            for (int i = 7; i >= 0; --i) seq = (seq << 8) | static_cast<unsigned char>(charge[i]);
            if (derniere_seq_ != 0 && seq != derniere_seq_ + 1)
                pousser_message(flux(),
                                "{\"type\":\"trou\",\"attendu\":" + n(derniere_seq_ + 1) + ",\"recu\":" + n(seq) + "}");
            derniere_seq_ = seq;
            std::string_view octets = charge.substr(8);
            if (!assemblage_) {
                ajouter_sortie(flux(), octets);
            } else if (assemblage_->epoque == flux().epoque) {
                Assemblage& a = *assemblage_;
                a.sortie_retenue.append(octets);
                if (a.sortie_retenue.size() > flux().limites.sortie_retenue_max) {
                    if (a.octets.size() < a.taille_declaree) {
                        abandonner_assemblage(assemblage_, flux(), "fragments_en_retard");
                    } else {
                        a.tronque = a.limite = a.fini = true;
                    }
                }
            } else {
                abandonner_assemblage(assemblage_, flux(), "perime");
                ajouter_sortie(flux(), octets);
            }
        }
        verifier_completion();
    }

    void entete(std::string_view charge) {
        std::string texte = texte_utf8_valide(charge);
        const std::uint64_t taille = extraire_nombre_json(texte, "taille").value_or(0);
        abandonner_assemblage(assemblage_, flux(), "remplace");
        const std::uint64_t seq_start = extraire_nombre_json(texte, "seq_start").value_or(0);
        derniere_seq_ = seq_start;
        flux().etat = EtatFlux::normal;
        if (taille > flux().limites.instantane_max) {
            flux().assemblages_abandonnes += 1;
            pousser_message(
                flux(),
                "{\"type\":\"assemblage_abandonne\",\"raison\":\"snapshot_trop_grand\",\"taille\":" + n(taille) + "}");
            etape_debordement(flux());
            return;
        }
        Assemblage a;
        a.entete = std::move(texte);
        a.epoque = flux().epoque;
        a.seq_start = seq_start;
        a.taille_declaree = taille;
        assemblage_ = std::move(a);
        verifier_completion();
        if (assemblage_) demander(RequeteHistorique{0, LIGNES_PAR_PAGE});
    }

    void octets_instantane(std::string_view charge) {
        if (!assemblage_) return;
        Assemblage& a = *assemblage_;
        const std::uint64_t manque = a.taille_declaree - std::min<std::uint64_t>(a.taille_declaree, a.octets.size());
        a.octets.append(charge.substr(0, std::min<std::uint64_t>(manque, charge.size())));
        verifier_completion();
    }

    void page(std::string_view charge) {
        const auto nul = charge.find('\0');
        const std::string json = texte_utf8_valide(charge.substr(0, nul));
        const std::string_view corps = nul == std::string_view::npos ? std::string_view{} : charge.substr(nul + 1);
        if (!assemblage_ || assemblage_->fini) return;
        Assemblage& a = *assemblage_;
        const std::uint64_t numero = extraire_nombre_json(json, "page").value_or(0);
        if (numero != a.page_attendue) return;
        if (auto taille = extraire_nombre_json(json, "size"); taille && *taille != a.taille_page_attendue) return;

        if (auto seq = extraire_nombre_json(json, "seq"); !seq || *seq != a.seq_start) a.coherent = false;
        const std::uint64_t debut = extraire_nombre_json(json, "debut").value_or(0);
        const std::uint64_t lignes = extraire_nombre_json(json, "lignes").value_or(0);
        const std::uint64_t total = extraire_nombre_json(json, "total").value_or(0);
        if (json.find("\"disponible\":true") == std::string::npos) {
            if (numero == 0) a.disponible = false;
            a.fini = true;
            verifier_completion();
            return;
        }
        if (!corps.empty()) {
            if (a.octets_historique + corps.size() > flux().limites.historique_max) {
                a.tronque = a.limite = a.fini = true;
                verifier_completion();
                return;
            }
            a.pages.emplace_back(corps);
            a.octets_historique += corps.size();
            a.lignes_historique += lignes;
            a.total_historique = total;
            if (json.find("\"tronque\":true") != std::string::npos) a.tronque = true;
        }
        const std::uint64_t suivant = somme_bornee(debut, lignes);
        const bool reste = suivant < total;
        if (!a.coherent) {
            a.fini = true;
            if (reste) a.tronque = true;
        } else if (reste) {
            // Every request counts against the page limit, also those that
            // fill what a shrunk page left out: the history may be cut at
            // its oldest end, never holed.
            if (a.requetes >= REQUETES_HISTORIQUE_MAX) {
                a.fini = a.tronque = true;
            } else {
                demander(requete_a_partir_de(suivant));
            }
        } else {
            a.fini = true;
        }
        verifier_completion();
    }

    void controle(std::string_view charge) {
        auto [texte, id] = couper_bail(texte_utf8_valide(charge));
        if (id) capturer_bail(baux_, v_.session, v_.bail, std::move(*id));
        const auto action = extraire_texte_json(texte, "action");
        if (action == "grant") {
            v_.tient_bail = true;
        } else if (action == "revoked" || action == "released") {
            v_.tient_bail = false;
            oublier_bail(baux_, v_.session, v_.bail);
        }
        sous_verrou([&] {
            std::string message = "{\"type\":\"controle\",\"seq\":" + n(derniere_seq_) +
                                  ",\"assemblage\":" + b(assemblage_.has_value()) + ",\"donnees\":" + texte + "}";
            if (!assemblage_) {
                pousser_message(flux(), std::move(message));
            } else if (assemblage_->epoque == flux().epoque) {
                if (assemblage_->controles.size() < CONTROLES_RETENUS_MAX) {
                    assemblage_->controles.emplace_back(assemblage_->sortie_retenue.size(), std::move(message));
                } else {
                    abandonner_assemblage(assemblage_, flux(), "controles_en_retard");
                    pousser_message(flux(), std::move(message));
                }
            } else {
                abandonner_assemblage(assemblage_, flux(), "perime");
                pousser_message(flux(), std::move(message));
            }
        });
    }

    void verifier_completion() {
        if (!assemblage_) return;
        Assemblage& a = *assemblage_;
        if (a.octets.size() < a.taille_declaree || !a.fini) return;
        if (a.epoque != flux().epoque || flux().etat != EtatFlux::normal) {
            abandonner_assemblage(assemblage_, flux(), "perime");
            return;
        }
        Assemblage pris = std::move(a);
        assemblage_.reset();
        Flux& f = flux();
        const std::uint64_t id = pousser_message(
            f,
            "{\"type\":\"snapshot\",\"entete\":" + pris.entete + ",\"historique_charge\":" + b(pris.coherent) +
                ",\"historique_disponible\":" + b(pris.disponible) + ",\"pages\":" + n(pris.pages.size()) +
                ",\"historique_lignes\":" + n(pris.lignes_historique) +
                ",\"historique_total\":" + n(pris.total_historique) + ",\"historique_tronque\":" + b(pris.tronque) +
                ",\"historique_limite\":" + b(pris.limite) + ",\"resynchronisations\":" + n(f.resynchronisations) +
                ",\"octets_jetes\":" + n(f.octets_jetes) +
                ",\"assemblages_abandonnes\":" + n(f.assemblages_abandonnes) + "}",
            true);
        if (pris.coherent)
            for (auto it = pris.pages.rbegin(); it != pris.pages.rend(); ++it) pousser_fragment(f, std::move(*it), id);
        pousser_fragment(f, std::move(pris.octets), id);
        std::size_t depuis = 0;
        for (auto& [position, message] : pris.controles) {
            pousser_fragment(f, pris.sortie_retenue.substr(depuis, position - depuis), id);
            pousser_message(f, std::move(message));
            depuis = position;
        }
        pousser_fragment(f, pris.sortie_retenue.substr(depuis), id);
    }

    std::shared_ptr<Vue> vue_;
    Vue& v_;
    std::uint64_t generation_;
    std::shared_ptr<RegistreBaux> registre_;
    RegistreBaux& baux_;
    std::uint64_t derniere_seq_ = 0;
    std::optional<Assemblage> assemblage_;
    std::optional<RequeteHistorique> a_demander_;
    std::optional<std::string> fin_session_;
    bool fini_ = false;
};

// The end steps run however the reading ends, an exception included.
struct GardeLecteur {
    Lecteur& lecteur;
    ~GardeLecteur() { lecteur.finir(); }
};

}  // namespace

RequeteHistorique requete_a_partir_de(std::uint64_t decalage) {
    if (decalage % LIGNES_PAR_PAGE == 0) return {decalage / LIGNES_PAR_PAGE, LIGNES_PAR_PAGE};
    for (std::uint64_t taille = LIGNES_PAR_PAGE - 1; taille > 1; --taille)
        if (decalage % taille == 0) return {decalage / taille, taille};
    return {decalage, 1};
}

void abandonner_assemblage(std::optional<Assemblage>& emplacement, Flux& flux, std::string_view raison) {
    if (!emplacement) return;
    Assemblage a = std::move(*emplacement);
    emplacement.reset();
    for (auto& [position, message] : a.controles) pousser_message(flux, std::move(message));
    flux.octets_jetes += a.sortie_retenue.size();
    flux.assemblages_abandonnes += 1;
    pousser_message(flux, "{\"type\":\"assemblage_abandonne\",\"raison\":\"" + std::string(raison) + "\"}");
    if (flux.etat == EtatFlux::normal) etape_debordement(flux);
}

void lire_hote(std::shared_ptr<Vue> vue, std::uint64_t generation_hote, std::shared_ptr<RegistreBaux> baux) {
    Lecteur lecteur(std::move(vue), generation_hote, baux);
    GardeLecteur garde{lecteur};
    // Whatever failed, the view ends as a lost connection (the guard); the
    // failure itself goes to the process's hook, as any thread's does.
    (void)webvue::executer_garde([&] { lecteur.lire(); });
}

}  // namespace qv
