#pragma once
// What already bears the result's name. An earlier result of this very input (a 7z archive
// whose listing holds the input's files) is replaced only by a smaller verified result;
// anything else there (a file of the user's, the result of another input of the same name)
// is never replaced.
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/inputs/input.h"
#include "sevenzip/readers.h"

namespace qm {

struct earlier_result {
  std::uint64_t size = 0;
  // Why it gives way to any result: the reader target ("/compat#") cannot open it, or (found
  // by the finish) it fails its check against the input.
  std::string gives_way;
  reader_verdict readers;  // who can open it, from its listing
};

// Nothing when no file or folder bears the result's name. Throws archive_error, with the
// reason and "/o#" as the way out, when what bears it is not an earlier result of this input;
// run_incomplete_error when the listing did not finish (nothing is judged then).
std::optional<earlier_result> judge_earlier_result(const archive_paths& paths, const run_settings& settings,
                                                   runner& run, const prepared_input& input);

// Whether a verified result of this size takes the place of the earlier one.
bool replaces(const earlier_result& earlier, std::uint64_t size);

}  // namespace qm
