// The one result type of the project: a value, or a failure carried as a
// French text (or, where callers act on it, a richer failure record).
// No exception crosses a component boundary; every fallible call returns this.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// Wraps a failure value so that Resultat's constructors tell it apart from a success value of a
// compatible type.
template <class E>
struct Echec {
    E erreur;
};

template <class E>
Echec<std::decay_t<E>> echec(E&& e) {
    return Echec<std::decay_t<E>>{std::forward<E>(e)};
}

// A string literal would otherwise give Echec<const char*>; this overload stores it as a
// std::string.
inline Echec<std::string> echec(const char* texte) { return Echec<std::string>{texte}; }

template <class T, class E = std::string>
class [[nodiscard]] Resultat {
public:
    Resultat(const T& v) : etat_(std::in_place_index<0>, v) {}
    Resultat(T&& v) : etat_(std::in_place_index<0>, std::move(v)) {}
    // Takes any argument that T can be built from, except T itself or a Resultat, so those go to
    // the constructors above and to copy or move.
    template <class U,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Resultat> &&
                                       !std::is_same_v<std::decay_t<U>, T>>>
    Resultat(U&& v) : etat_(std::in_place_index<0>, T(std::forward<U>(v))) {}
    // The failure type F only has to convert to E, so either Echec<const char*> or
    // Echec<std::string> fills a Resultat<T, std::string>.
    template <class F>
    Resultat(Echec<F> e) : etat_(std::in_place_index<1>, E(std::move(e.erreur))) {}

    bool ok() const { return etat_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& valeur() & {
        assert(ok());
        return std::get<0>(etat_);
    }
    const T& valeur() const& {
        assert(ok());
        return std::get<0>(etat_);
    }
    T&& valeur() && {
        assert(ok());
        return std::get<0>(std::move(etat_));
    }
    T& operator*() & { return valeur(); }
    const T& operator*() const& { return valeur(); }
    T&& operator*() && { return std::move(*this).valeur(); }
    T* operator->() { return &valeur(); }
    const T* operator->() const { return &valeur(); }

    const E& erreur() const& {
        assert(!ok());
        return std::get<1>(etat_);
    }
    E&& erreur() && {
        assert(!ok());
        return std::get<1>(std::move(etat_));
    }

    // A copy of the value, or on failure a T built from defaut.
    template <class U>
    T valeur_ou(U&& defaut) const& {
        return ok() ? valeur() : T(std::forward<U>(defaut));
    }

private:
    std::variant<T, E> etat_;
};

template <class E>
class [[nodiscard]] Resultat<void, E> {
public:
    // Default construction means success; erreur_ then stays default-built.
    Resultat() = default;
    template <class F>
    Resultat(Echec<F> e) : erreur_(E(std::move(e.erreur))), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& erreur() const& {
        assert(!ok_);
        return erreur_;
    }
    E&& erreur() && {
        assert(!ok_);
        return std::move(erreur_);
    }

private:
    E erreur_{};
    bool ok_ = true;
};

// Nothing, or a failure text.
using Statut = Resultat<void>;

}  // namespace qv
