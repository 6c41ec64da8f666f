#include "desktop/flux/flux.h"

#include <algorithm>

#include "desktop/flux/messages_canal.h"
#include "session/canal/membres_json.h"

namespace qv {

namespace {

// Consumed bytes at the front of `attente` are given back once they are
// both large and at least as many as what remains: the copy is then paid
// for by the sends that consumed them.
constexpr std::size_t COMPACTER_APRES = 65536;

void rendre_messages_dus(Flux& f) {
    for (auto& m : f.messages) m.echeance = std::min(m.echeance, f.position_envoyee);
}

void vider_attente(Flux& f) {
    f.attente.clear();
    f.debut_attente = 0;
}

// The chunks of a dropped snapshot message: drawn without the reset that
// the message carried, they would paint the new screen over the old one.
void jeter_fragments_de(Flux& f, std::uint64_t proprietaire) {
    f.dernier_proprietaire_jete = std::max(f.dernier_proprietaire_jete, proprietaire);
    bool retire = false;
    for (auto it = f.fragments.begin(); it != f.fragments.end();) {
        if (it->proprietaire != proprietaire) {
            ++it;
            continue;
        }
        std::size_t deja = it == f.fragments.begin() ? f.debut_fragment : 0;
        f.octets_jetes += it->octets.size() - deja;
        if (it == f.fragments.begin()) f.debut_fragment = 0;
        it = f.fragments.erase(it);
        retire = true;
    }
    if (retire) {
        // Later messages were stamped past those bytes: they are due now.
        f.position_file = f.position_envoyee;
        rendre_messages_dus(f);
    }
}

}  // namespace

std::string_view nom_etat_flux(EtatFlux e) {
    switch (e) {
        case EtatFlux::normal: return "normal";
        case EtatFlux::debordement: return "debordement";
        case EtatFlux::attente_snapshot: return "attente_snapshot";
    }
    return "normal";
}

std::uint64_t Flux::octets_fragments() const {
    std::uint64_t n = 0;
    for (const auto& fr : fragments) n += fr.octets.size();
    return n - (fragments.empty() ? 0 : debut_fragment);
}

std::uint64_t octets_retenus(const Flux& f) { return f.longueur_attente() + f.octets_fragments() + f.octets_messages; }

void etape_debordement(Flux& f) {
    f.octets_jetes += f.longueur_attente();
    vider_attente(f);
    f.position_file = f.position_envoyee;
    rendre_messages_dus(f);
    f.retard = true;
    f.etat = EtatFlux::debordement;
}

void ajouter_sortie(Flux& f, std::string_view octets) {
    if (f.etat != EtatFlux::normal) {
        f.octets_jetes += octets.size();
        return;
    }
    if (f.longueur_attente() + octets.size() > f.limites.attente_max) {
        etape_debordement(f);
        f.octets_jetes += octets.size();
        return;
    }
    if (f.debut_attente >= COMPACTER_APRES && f.debut_attente >= f.longueur_attente()) {
        f.attente.erase(0, f.debut_attente);
        f.debut_attente = 0;
    }
    f.attente.append(octets);
    f.position_file += octets.size();
}

void pousser_fragment(Flux& f, std::string octets, std::uint64_t proprietaire) {
    if (octets.empty()) return;
    if (proprietaire != 0 && proprietaire <= f.dernier_proprietaire_jete) {
        f.octets_jetes += octets.size();
        return;
    }
    // The pump sends chunks before pending output: output still pending
    // here came first, so it becomes a chunk of its own ahead of this one.
    // Else a snapshot's bytes would reach the page before the old screen's
    // last output, which would then be drawn over the new screen.
    if (f.longueur_attente() > 0) {
        f.fragments.push_back(Fragment{f.attente.substr(f.debut_attente), 0});
        vider_attente(f);
    }
    f.position_file += octets.size();
    f.fragments.push_back(Fragment{std::move(octets), proprietaire});
}

std::uint64_t pousser_message(Flux& f, std::string texte, bool proprietaire_fragments) {
    const std::uint64_t id = proprietaire_fragments ? f.prochain_proprietaire++ : 0;
    f.octets_messages += texte.size();
    f.messages.push_back(MessageEnFile{f.position_file, std::move(texte), id});
    while (f.messages.size() > f.limites.messages_max ||
           (f.octets_messages > f.limites.messages_octets_max && !f.messages.empty())) {
        MessageEnFile m = std::move(f.messages.front());
        f.messages.pop_front();
        f.octets_messages -= m.texte.size();
        f.controles_abandonnes += 1;
        if (m.proprietaire != 0) jeter_fragments_de(f, m.proprietaire);
        if (f.etat == EtatFlux::normal) etape_debordement(f);
    }
    return id;
}

void resynchroniser(Flux& f, InstantFlux maintenant) {
    using namespace std::chrono;
    if (f.derniere_resync && maintenant - *f.derniere_resync < seconds(10)) {
        f.delai_resync = std::clamp(f.delai_resync * 2, milliseconds(250), milliseconds(8000));
    } else {
        f.delai_resync = milliseconds(0);
    }
    f.derniere_resync = maintenant;
    f.retard = false;
    f.etat = EtatFlux::attente_snapshot;
    f.epoque += 1;

    const std::uint64_t jetes_avant = f.octets_jetes;
    f.octets_jetes += f.longueur_attente();
    vider_attente(f);
    f.fragments.clear();
    f.debut_fragment = 0;
    f.position_file = f.position_envoyee;
    rendre_messages_dus(f);

    f.en_vol_octets = 0;
    f.en_vol_messages = 0;
    f.resynchronisations += 1;
    pousser_message(f, message_canal::desynchronise(jetes_avant));
}

TourPompe tour_pompe(Flux& f, InstantFlux maintenant, bool arret, bool lecteur_fini) {
    if (arret) return tour::Finir{};

    if (f.etat == EtatFlux::debordement && f.en_vol_octets == 0 && f.en_vol_messages == 0 &&
        (!f.derniere_resync || maintenant >= *f.derniere_resync + f.delai_resync)) {
        resynchroniser(f, maintenant);
        return tour::Resynchroniser{};
    }

    if (f.en_vol_octets < f.limites.en_vol_octets && f.en_vol_messages < f.limites.en_vol_messages) {
        std::optional<MessageCanal> choisi;
        if (f.retard) {
            f.retard = false;
            choisi = MessageCanal{true, message_canal::retard(f.epoque, f.octets_jetes)};
        } else if (!f.messages.empty() && f.messages.front().echeance <= f.position_envoyee) {
            MessageEnFile m = std::move(f.messages.front());
            f.messages.pop_front();
            f.octets_messages -= m.texte.size();
            choisi = MessageCanal{true, message_canal::avec_epoque(f.epoque, m.texte)};
        } else {
            const std::uint64_t max = f.limites.message_binaire_max;
            const std::uint64_t place =
                f.messages.empty() ? max : std::min(max, f.messages.front().echeance - f.position_envoyee);
            if (!f.fragments.empty()) {
                Fragment& premier = f.fragments.front();
                const std::size_t reste = premier.octets.size() - f.debut_fragment;
                MessageCanal m{false, {}};
                if (reste > place) {
                    m.contenu.assign(premier.octets, f.debut_fragment, place);
                    f.debut_fragment += place;
                } else {
                    if (f.debut_fragment == 0)
                        m.contenu = std::move(premier.octets);
                    else
                        m.contenu.assign(premier.octets, f.debut_fragment, reste);
                    f.fragments.pop_front();
                    f.debut_fragment = 0;
                }
                choisi = std::move(m);
            } else if (f.longueur_attente() > 0 && f.etat == EtatFlux::normal &&
                       (f.longueur_attente() >= f.limites.seuil_envoi || f.en_vol_messages == 0 ||
                        (!f.messages.empty() && f.messages.front().echeance - f.position_envoyee <= max))) {
                const std::size_t n = std::min<std::uint64_t>(place, f.longueur_attente());
                MessageCanal m{false, f.attente.substr(f.debut_attente, n)};
                f.debut_attente += n;
                if (f.debut_attente == f.attente.size()) vider_attente(f);
                choisi = std::move(m);
            }
            if (choisi) {
                f.position_envoyee += choisi->contenu.size();
                f.en_vol_octets += choisi->contenu.size();
            }
        }
        if (choisi) {
            f.en_vol_messages += 1;
            return tour::Envoyer{std::move(*choisi)};
        }
    }

    if (lecteur_fini && f.vide() && !f.retard) return tour::Finir{};
    return tour::Attendre{};
}

void vider_flux(Flux& f) {
    vider_attente(f);
    f.fragments.clear();
    f.debut_fragment = 0;
    f.messages.clear();
    f.octets_messages = 0;
    f.position_file = f.position_envoyee;
}

bool accuser_flux(Flux& f, std::uint64_t epoque, std::uint64_t octets, std::uint64_t messages) {
    if (epoque != f.epoque) {
        f.acquittements_rejetes += 1;
        return false;
    }
    f.en_vol_octets -= std::min(octets, f.en_vol_octets);
    f.en_vol_messages -= std::min(messages, f.en_vol_messages);
    return true;
}

std::string bilan_flux(const Flux& f, std::uint64_t assemblage) {
    return MembresJson()
        .nombre("epoque", f.epoque)
        .texte("etat", nom_etat_flux(f.etat))
        .nombre("en_vol_octets", f.en_vol_octets)
        .nombre("en_vol_messages", f.en_vol_messages)
        .nombre("retenus", octets_retenus(f))
        .nombre("assemblage", assemblage)
        .nombre("octets_jetes", f.octets_jetes)
        .nombre("resynchronisations", f.resynchronisations)
        .nombre("delai_resync_ms", static_cast<std::uint64_t>(f.delai_resync.count()))
        .nombre("assemblages_abandonnes", f.assemblages_abandonnes)
        .nombre("controles_abandonnes", f.controles_abandonnes)
        .nombre("acquittements_rejetes", f.acquittements_rejetes)
        .objet();
}

}  // namespace qv
