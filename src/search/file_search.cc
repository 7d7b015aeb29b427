#include "search/file_search.h"

#include "search/codec_search.h"
#include "search/filter_trials.h"

namespace qm {

file_search_result search_file(archive_context& context, const std::string& item) {
  file_search_result result;
  reset_record(result.record);
  run_filter_trials(context, item, result.record, result.best_size);
  codec_search(context, item, result.record, result.best_size);
  return result;
}

}  // namespace qm
