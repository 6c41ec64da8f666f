// Managed state: objects the application owns for its whole life and hands
// to every command, one per type (the desktop's registry of views). All
// registrations happen before the event loop starts; reads may come from
// any thread afterwards.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "desktop/webvue/erreur_fatale.h"

namespace qv::webvue {

class EtatsGeres {
public:
    // A second state of the same type is a fatal error.
    template <class T>
    void gerer(std::shared_ptr<T> etat) {
        std::lock_guard<std::mutex> g(verrou_);
        auto [it, nouveau] = etats_.emplace(std::type_index(typeid(T)), std::move(etat));
        (void)it;
        if (!nouveau) erreur_fatale(std::string("état géré en double : ") + typeid(T).name());
    }

    // The state of that type, or nullptr when none was registered.
    template <class T>
    std::shared_ptr<T> etat() const {
        std::lock_guard<std::mutex> g(verrou_);
        auto it = etats_.find(std::type_index(typeid(T)));
        if (it == etats_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex verrou_;
    std::map<std::type_index, std::shared_ptr<void>> etats_;
};

}  // namespace qv::webvue
