// Every test program runs in surroundings of its own making, whoever starts
// it and however (scripts/tester.sh, ctest, the program by hand):
// - a folder of its own under /tmp, removed when the program ends, which
//   holds an empty home folder and the temporary folders its tests make;
// - HOME names that empty home, and the variables that would name other
//   start-up files or per-user folders are cleared, so that the shells the
//   tests start read none of this machine's start-up files (a slow or
//   locked ~/.bashrc would turn into timeouts) and nothing is written into
//   a real home. The programs under test keep reading HOME as they always
//   do: only its value differs;
// - run as root, a mount namespace of its own in which root's socket
//   folder, and the test user's when it exists, are empty tmpfs: socket and
//   lock files of servers a test kills never reach the machine's folders,
//   and parallel test programs never meet there.
//
// The test programs' main (essais/principal.cpp, or the administrator
// tests' own) calls preparer_environnement_essai() first, before any
// thread starts.
#pragma once

#include <string>
#include <string_view>

namespace qv::essais {

void preparer_environnement_essai();

// The program's own folder ("" before preparer_environnement_essai).
const std::string& dossier_programme_essai();

// A new empty folder (mode 0700) "<prefixe>-XXXXXX" in the program's own
// folder, removed with it; in /tmp when the program made none.
std::string dossier_temporaire_essai(std::string_view prefixe);

}  // namespace qv::essais
