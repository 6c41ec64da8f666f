// A host ended by SIGKILL leaves its socket and lock files until the next
// server of that name: a test that kills one removes them as it ends.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qv::essais {

struct RetraitFichiersTube {
    std::string chemin;  // the socket's path
    ~RetraitFichiersTube() {
        std::error_code ignore;
        std::filesystem::remove(chemin, ignore);
        std::filesystem::remove(chemin + ".verrou", ignore);
    }
};

}  // namespace qv::essais
