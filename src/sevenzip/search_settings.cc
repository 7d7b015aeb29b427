/*
 * Gates what a run may try: without a reader target everything passes, otherwise the target's own
 * checks decide. Testing compat first keeps an empty optional from being dereferenced.
 */
#include "sevenzip/search_settings.h"

namespace qm {

bool chain_allowed(const search_settings& settings, std::uint8_t filter_id, std::uint8_t codec_id) {
  return !settings.compat || target_reads_chain(*settings.compat, filter_id, codec_id);
}

bool chain_allowed(const search_settings& settings, const std::vector<std::uint8_t>& filter_ids,
                   std::uint8_t codec_id) {
  return !settings.compat || target_reads_chain(*settings.compat, filter_ids, codec_id);
}

bool lzma_allowed(const search_settings& settings, int lc, int lp) {
  return !settings.compat || target_reads_lzma(*settings.compat, lc, lp);
}

}  // namespace qm
