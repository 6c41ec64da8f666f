/*
 * Runs tour_pompe under the stream lock until a Finir turn. Deliveries and resync requests are
 * made with the lock released, and idle turns wait on the condition variable for at most
 * ATTENTE_POMPE. The final message goes last.
 */
#include "desktop/flux/pompe.h"

namespace qv {

void pomper_flux(PompeFlux& p) {
    std::unique_lock<std::mutex> g(p.verrou);
    for (;;) {
        TourPompe t = tour_pompe(p.flux, p.horloge(), p.arret.load(), p.lecteur_fini.load());
        if (auto* e = std::get_if<tour::Envoyer>(&t)) {
            MessageCanal m = std::move(e->message);
            // The turn already counted this message as in flight, so releasing the lock lets the
            // reader and acknowledgements proceed while livrer blocks.
            g.unlock();
            p.livrer(std::move(m));
            g.lock();
        } else if (std::holds_alternative<tour::Resynchroniser>(t)) {
            g.unlock();
            p.demander_resync();
            g.lock();
        } else if (std::holds_alternative<tour::Attendre>(t)) {
            p.reveil.wait_for(g, ATTENTE_POMPE);
        } else {
            break;
        }
    }
    // Undelivered data is dropped first. The final message is then taken and reset under
    // verrou_final, so it is delivered at most once.
    vider_flux(p.flux);
    g.unlock();
    std::lock_guard<std::mutex> f(p.verrou_final);
    if (p.message_final) {
        std::string texte = std::move(*p.message_final);
        p.message_final.reset();
        p.livrer(MessageCanal{true, std::move(texte)});
    }
}

}  // namespace qv
