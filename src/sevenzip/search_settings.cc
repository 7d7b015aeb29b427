#include "sevenzip/search_settings.h"

#include <algorithm>

#include "sevenzip/method_values.h"

namespace qm {

std::string search_settings::trial_dictionary() const {
  const auto size = method_size(dictionary);
  if (!decode_memory_cap || !size || written_dictionary(*size) <= *decode_memory_cap) return dictionary;
  return method_size_text(written_dictionary_floor(std::min(*size, *decode_memory_cap)));
}

std::string search_settings::trial_ppmd_memory() const {
  const auto size = method_size(ppmd_memory);
  if (!decode_memory_cap || !size || *size <= *decode_memory_cap) return ppmd_memory;
  // PPMd writes the memory it was given (or less, for a small input); 7-Zip takes multiples of 4.
  return method_size_text(*decode_memory_cap / 4 * 4);
}

std::optional<std::string> result_refusal(const search_settings& settings, const reader_verdict& verdict) {
  if (settings.compat) {
    if (const auto refused = target_refuses(*settings.compat, verdict)) {
      return "holds " + *refused + ", which " + target_name(*settings.compat) + " cannot decode";
    }
  }
  if (settings.decode_memory_cap && verdict.memory.largest() > *settings.decode_memory_cap) {
    return "needs " + memory_text(verdict.memory.largest()) + " to decode, more than /dm" +
           method_size_text(*settings.decode_memory_cap) + " allows";
  }
  return std::nullopt;
}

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
