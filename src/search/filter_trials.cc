#include "search/search.h"

namespace qm {

std::vector<std::string> default_bcj2_streams_args(const run_settings& settings) {
  return {"-m2=lzma:lc0:lp2:d" + settings.dictionary + ":mc" + settings.match_cycles,
          "-m3=lzma:lc0:lp2:d" + settings.dictionary + ":mc" + settings.match_cycles, "-mb0:1", "-mb0s1:2",
          "-mb0s2:3"};
}

void run_filter_trials(archive_context&, const std::string&, param_record&, file_search_state& state) {
  state.label.clear();
}

}  // namespace qm
