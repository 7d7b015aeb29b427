/*
 * Runs the filter trials first, then hands the record and best size they leave to the codec
 * search.
 */
#include "search/search.h"

namespace qm {

file_search_result search_file(archive_context& context, const std::string& item) {
  file_search_result result;
  reset_record(result.record);
  file_search_state state;
  run_filter_trials(context, item, result.record, state);
  codec_search(context, item, result.record, state);
  result.best_size = state.best_size;
  return result;
}

}  // namespace qm
