/*
 * Keeps one reserved writer lease id per session in a shared map, next to each view's own
 * last-granted id. Every function takes the registry lock first and, when it touches a view, that
 * view's lock second, so the map and the view's id change together.
 */
#include "desktop/vue/registre_baux.h"

namespace qv {

void capturer_bail(RegistreBaux& registre, std::string_view session, BailPropre& propre, std::string id) {
    std::lock_guard<std::mutex> r(registre.verrou);
    {
        std::lock_guard<std::mutex> p(propre.verrou);
        propre.id = id;
    }
    registre.baux.insert_or_assign(std::string(session), std::move(id));
}

void oublier_bail(RegistreBaux& registre, std::string_view session, BailPropre& propre) {
    std::lock_guard<std::mutex> r(registre.verrou);
    std::lock_guard<std::mutex> p(propre.verrou);
    // Moving out of the optional leaves it engaged with an emptied string, so the reset below is
    // what actually clears the view's id.
    std::optional<std::string> id = std::move(propre.id);
    propre.id.reset();
    if (!id) return;
    auto it = registre.baux.find(session);
    // Erased only while the reservation is still this view's id: A granted x, then B granted y; A
    // forgetting x keeps y reserved.
    if (it != registre.baux.end() && it->second == *id) registre.baux.erase(it);
}

void retirer_bail_session(RegistreBaux& registre, std::string_view session) {
    std::lock_guard<std::mutex> r(registre.verrou);
    auto it = registre.baux.find(session);
    if (it != registre.baux.end()) registre.baux.erase(it);
}

bool bail_reserve(RegistreBaux& registre, std::string_view session) {
    std::lock_guard<std::mutex> r(registre.verrou);
    return registre.baux.find(session) != registre.baux.end();
}

std::optional<std::string> bail_de_session(RegistreBaux& registre, std::string_view session) {
    std::lock_guard<std::mutex> r(registre.verrou);
    auto it = registre.baux.find(session);
    if (it == registre.baux.end()) return std::nullopt;
    return it->second;
}

}  // namespace qv
