#include "search/record.h"

#include "base/text_format.h"

namespace qm {

std::pair<std::string, std::string> codec_name(const param_record& record) {
  const codec_row& codec = find_codec(record.codec_id);
  switch (codec.id) {
    case codec_bzip2:
    case codec_deflate:
      return {codec.name, ""};
    case codec_ppmd:
      return {codec.name, format_text("o%d", record.ppmd_order())};
    default:
      return {codec.name, format_text("lc%d:lp%d:pb%d", record.lc, record.lp, record.pb)};
  }
}

void reset_record(param_record& record) { record = param_record{}; }

bool record_allowed(const search_settings& settings, const param_record& record) {
  if (!chain_allowed(settings, record.filter_id, record.codec_id)) return false;
  // lc and lp are checked for codec_lzma alone; for PPMd, lc holds the model order.
  return record.codec_id != codec_lzma || lzma_allowed(settings, record.lc, record.lp);
}

}  // namespace qm
