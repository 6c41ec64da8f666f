// An OSC 8 hyperlink as received. `id` is the value of the "id=" key of the
// parameters (empty when the sender gave none: the model then makes one);
// `parametres` is the parameter field exactly as received, for whoever must
// write it back unchanged.
#pragma once

#include <string>

namespace qv {

struct Hyperlien {
    std::string id;
    std::string uri;
    std::string parametres;
    friend bool operator==(const Hyperlien&, const Hyperlien&) = default;
};

}  // namespace qv
