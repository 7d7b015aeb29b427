#include "assembly/blocks/block_budget.h"

#include <limits>

#include "assembly/blocks/block.h"
#include "sevenzip/method_values.h"

namespace qm {

namespace {

// Sticks at the largest value instead of wrapping to a small limit.
std::uint64_t times(std::uint64_t bytes, std::uint64_t multiple) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  return multiple != 0 && bytes > most / multiple ? most : bytes * multiple;
}
}  // namespace

method_chain with_bounded_cycles(method_chain chain) {
  codec_method& codec = chain.codec;
  if (codec.codec != codec_lzma && codec.codec != codec_lzma2) return chain;
  const std::string finder = codec.match_finder.value_or(lzma_default_match_finder);
  if (!hash_chain_finder(finder)) {
    // Without a hash chain finder the chain must carry no match cycles, so a value set earlier is
    // dropped.
    codec.match_cycles.reset();
    return chain;
  }
  codec.match_cycles = own_match_cycles(finder, codec.fast_bytes.value_or(lzma_default_fast_bytes));
  return chain;
}

block_budget::block_budget(std::uint64_t input_bytes, const block_budget_rates& rates,
                           std::map<std::string, std::uint64_t> file_bytes)
    : input_bytes_(input_bytes),
      limit_(times(input_bytes, rates.multiple)),
      structure_limit_(times(input_bytes, rates.structure_multiple)),
      bytes_per_saved_byte_(rates.bytes_per_saved_byte),
      file_bytes_(std::move(file_bytes)) {}

block_budget block_budget::unbounded() {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  block_budget budget(0, {0, 0, 0}, {});
  budget.limit_ = most;
  budget.structure_limit_ = most;
  return budget;
}

std::uint64_t block_budget::bytes_of(const block& item) const {
  std::uint64_t bytes = 0;
  for (const auto& member : item.entry.members) {
    const auto found = file_bytes_.find(member);
    // One member of unknown size makes the partial sum useless, so the whole block's own figure is
    // used.
    if (found == file_bytes_.end()) return item.entry.data_bytes;
    bytes += found->second;
  }
  return bytes;
}

bool block_budget::spend(std::uint64_t bytes, bool structure) {
  const std::uint64_t limit = structure ? structure_limit_ : limit_;
  // Structure spending can push the total past the ordinary limit, so that is tested first;
  // otherwise the unsigned subtraction would wrap. A refused request leaves the total unchanged,
  // so a smaller one may still fit.
  if (spent_ > limit || bytes > limit - spent_) {
    ++left_out_;
    return false;
  }
  spent_ += bytes;
  return true;
}

bool block_budget::round_paid(std::uint64_t gain, std::uint64_t bytes) const {
  // The division rounds down: at a rate of 1000, 2999 bytes ask for a gain of 2, and fewer than
  // 1000 ask for none.
  return bytes_per_saved_byte_ == 0 || gain >= bytes / bytes_per_saved_byte_;
}

}  // namespace qm
