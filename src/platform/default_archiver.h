#pragma once
// The archiver a run uses when no "/l#" names one: where this platform keeps 7-Zip.
#include <string>

namespace qm {

std::string default_archiver_path();

}  // namespace qm
