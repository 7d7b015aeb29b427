/*
 * Lets every method through when no reader target is set, and otherwise leaves the answer to that
 * target.
 */
#include "archiver/search_settings.h"

namespace qm {

bool method_allowed(const search_settings& settings, std::string_view listing_name) {
  return !settings.compat || target_reads_method(*settings.compat, listing_name);
}

bool lzma_allowed(const search_settings& settings, int lc, int lp) {
  return !settings.compat || target_reads_lzma(*settings.compat, lc, lp);
}

}  // namespace qm
