// The numeric parameters of a control sequence. Each parameter is a group:
// its value, then any ':' sub-parameters (38:2::10:20:30 is one group of six
// values). Values saturate at 65535; an empty parameter reads as 0. At most
// `MAX_VALEURS` values in all: a sequence with more is dropped whole by the
// processor rather than acted on half-read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

class Parametres {
public:
    static constexpr size_t MAX_VALEURS = 32;

    size_t taille() const { return nb_groupes_; }
    bool vide() const { return nb_groupes_ == 0; }

    // Group i (value then sub-parameters); empty span when i is past the end.
    std::span<const uint16_t> groupe(size_t i) const {
        if (i >= nb_groupes_) return {};
        return {valeurs_ + debuts_[i], longueurs_[i]};
    }

    // First value of parameter i, or `defaut` when there is no parameter i.
    uint16_t valeur(size_t i, uint16_t defaut = 0) const { return i < nb_groupes_ ? valeurs_[debuts_[i]] : defaut; }

    // First value of parameter i, with 0 and absent both meaning `defaut`
    // (counts and 1-based positions: "CSI 0 A" moves one line).
    uint16_t valeur_non_nulle(size_t i, uint16_t defaut = 1) const {
        uint16_t v = valeur(i, 0);
        return v == 0 ? defaut : v;
    }

    class Iterateur {
    public:
        Iterateur(const Parametres* p, size_t i) : p_(p), i_(i) {}
        std::span<const uint16_t> operator*() const { return p_->groupe(i_); }
        Iterateur& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterateur& o) const { return i_ == o.i_; }

    private:
        const Parametres* p_;
        size_t i_;
    };
    Iterateur begin() const { return {this, 0}; }
    Iterateur end() const { return {this, nb_groupes_}; }

    // Building, for the processor (and for tests that need a value).
    void effacer() {
        nb_valeurs_ = 0;
        nb_groupes_ = 0;
    }
    // False once full: the caller drops the sequence.
    bool ajouter_groupe(uint16_t v) {
        if (nb_valeurs_ >= MAX_VALEURS) return false;
        debuts_[nb_groupes_] = static_cast<uint8_t>(nb_valeurs_);
        longueurs_[nb_groupes_] = 1;
        valeurs_[nb_valeurs_++] = v;
        ++nb_groupes_;
        return true;
    }
    bool ajouter_sous_parametre(uint16_t v) {
        if (nb_valeurs_ >= MAX_VALEURS || nb_groupes_ == 0) return false;
        valeurs_[nb_valeurs_++] = v;
        ++longueurs_[nb_groupes_ - 1];
        return true;
    }
    // Accumulate one more decimal digit into the last value, saturating.
    void ajouter_chiffre(uint8_t chiffre) {
        uint16_t& v = valeurs_[nb_valeurs_ - 1];
        uint32_t n = static_cast<uint32_t>(v) * 10 + chiffre;
        v = n > 0xffff ? 0xffff : static_cast<uint16_t>(n);
    }

private:
    uint16_t valeurs_[MAX_VALEURS] = {};
    uint8_t debuts_[MAX_VALEURS] = {};
    uint8_t longueurs_[MAX_VALEURS] = {};
    size_t nb_valeurs_ = 0;
    size_t nb_groupes_ = 0;
};

}  // namespace qv
