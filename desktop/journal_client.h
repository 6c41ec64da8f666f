// client.jsonl, the desktop interface's journal in its per-user folder:
// {"horodatage_unix_ms":T,"evenement":"E","pid":P<extra members>}. Each
// line is one write to a file opened for appending, so lines written at
// once by threads or processes never interleave. Failures are silent.
#pragma once

#include <string_view>

namespace qv {

// `membres` is empty or begins with a comma, already JSON.
void journaliser(std::string_view evenement, std::string_view membres = {});

}  // namespace qv
