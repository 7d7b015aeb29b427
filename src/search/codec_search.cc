#include "search/search.h"

namespace qm {

void codec_search(archive_context& context, const std::string&, param_record& record, file_search_state&) {
  record.lc = 3;
  record.pb = 2;
  if (context.settings.ignore_level >= 4) return;
}

}  // namespace qm
