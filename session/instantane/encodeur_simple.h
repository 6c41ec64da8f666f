// The simple engine's snapshot: what a fresh simple engine of the same size
// must be fed to show what ours shows. What the simple model does not expose
// (saved cursor, scrolling region) is found by replaying probe sequences on
// throw-away copies of its screen; origin mode is read from the model.
#pragma once

#include "session/instantane/encodeur_complet.h"

namespace qv {

class ModeleSimpleSession;

// Never fails; the model is left as it was.
FluxInstantane encoder_instantane_simple(const ModeleSimpleSession& modele);

}  // namespace qv
