// The main of every test program but those that bring their own.
#include <gtest/gtest.h>

#include "essais/environnement_essai.h"

int main(int argc, char** argv) {
    qv::essais::preparer_environnement_essai();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
