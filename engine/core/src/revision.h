#pragma once
// The engine's revision history: "-REVISION" answers it, "-PREVISION"
// answers it and also writes it, below a short title block, to
// Revision.txt in the data folder. The history is constant text; the
// sister brand's shows its own entries.
#include <cstdint>
#include <string>

namespace engine {

struct Engine;

// mode 0: the history as the answer; mode 1: the same, and Revision.txt.
void RevisionHistory(Engine& e, int mode);
// The option chain's handler: RevisionHistory with the row's mode.
void RevisionHistoryCmd(Engine& e, const std::string& command, int mode);
// The history as the brand shows it (kelso_mode 0 the standard text, any
// other value the sister brand's).
std::string revisionText(std::int32_t kelsoMode);

}  // namespace engine
