/*
 * Checks nom_rendu_logiciel on GL renderer names: software rasterizers and an empty name count as
 * software, hardware drivers do not.
 */
#include "desktop/webvue/rendu_logiciel.h"

#include <gtest/gtest.h>

namespace {

TEST(RenduLogiciel, NomsDuPiloteGl) {
    struct Cas {
        const char* nom;
        bool logiciel;
    };
    // The AMD name contains "LLVM" and the Intel one starts with "Mesa", like the software names,
    // so matching either word alone would misclassify them.
    for (const Cas& c : {
             Cas{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
             Cas{"softpipe", true},
             Cas{"Software Rasterizer", true},
             Cas{"Mesa DRI swrast", true},
             Cas{"", true},
             Cas{"AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
             Cas{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
             Cas{"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
         })
        EXPECT_EQ(qv::webvue::nom_rendu_logiciel(c.nom), c.logiciel) << c.nom;
}

}  // namespace
