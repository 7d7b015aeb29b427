#pragma once
// The per-file search: filter trials, then codec and LZMA-parameter trials.
#include <cstdint>
#include <string>
#include <vector>

#include "search/context.h"
#include "search/record.h"

namespace qm {

// What the filter trials leave for the codec search of the same file.
struct file_search_state {
  std::uint64_t best_size = 0;
  std::string filter_prefix;                   // e.g. "bcj2 -m1=", placed right after "-m0="
  bool mf_off = true;                          // pass "-mf=off"
  bool bcj2_streams = false;                   // pass the BCJ2 secondary-stream switches
  std::vector<std::string> bcj2_streams_args;  // built once per archive
  std::string label;                           // the last trial's label
};

// The BCJ2 secondary-stream switches built from the settings (before tuning).
std::vector<std::string> default_bcj2_streams_args(const run_settings& settings);

void run_filter_trials(archive_context& context, const std::string& item, param_record& record,
                       file_search_state& state);
void codec_search(archive_context& context, const std::string& item, param_record& record, file_search_state& state);

}  // namespace qm
