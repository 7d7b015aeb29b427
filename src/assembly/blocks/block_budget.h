#pragma once
// What the block stage may cost. Its trials are whole blocks, so a run costs in proportion to
// the bytes it is given, and pairing or gathering can multiply those bytes: the stage spends a
// budget in bytes compressed, a multiple of its input's bytes, and every chain it runs keeps
// its match finder's cost bounded. Every amount is decided when the trials are planned, from
// the blocks alone, so the stage decides the same for every /j, under /cluster and when its
// recorded trial sizes answer the trials.
#include <cstdint>
#include <map>
#include <string>

#include "sevenzip/method_chain.h"
#include "sevenzip/search_level.h"

namespace qm {

struct block;

// A chain whose hash-chain match finder carries 7-Zip's own cycles for its fast bytes in place
// of the settings' "/m#" (binary trees, other codecs: unchanged). Unbounded, a hash chain is
// walked to its end, which costs many times the CPU of 7-Zip's own cycles.
method_chain with_bounded_cycles(method_chain chain);

class block_budget {
 public:
  // `file_bytes`: each item's size; a block's bytes are its members' (a member not listed
  // counts as its whole block's data).
  block_budget(std::uint64_t input_bytes, const block_budget_rates& rates,
               std::map<std::string, std::uint64_t> file_bytes);
  // No limit (tests of what the stage decides without one).
  static block_budget unbounded();

  std::uint64_t bytes_of(const block& item) const;

  // Whether a trial of `bytes` fits: `structure` for the trials that change the blocks. When
  // it does, the bytes are spent; when not, the trial counts as left out.
  bool spend(std::uint64_t bytes, bool structure);
  // Bytes the stage cannot do without (measuring its blocks): spent whatever is left.
  void count(std::uint64_t bytes) { spent_ += bytes; }
  // Whether a merging round that saved `gain` bytes for `bytes` compressed was worth them.
  bool round_paid(std::uint64_t gain, std::uint64_t bytes) const;

  std::uint64_t spent() const { return spent_; }
  std::uint64_t limit() const { return limit_; }
  std::uint64_t input_bytes() const { return input_bytes_; }
  std::uint64_t left_out() const { return left_out_; }

 private:
  std::uint64_t input_bytes_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t structure_limit_ = 0;
  std::uint64_t bytes_per_saved_byte_ = 0;
  std::uint64_t spent_ = 0;
  std::uint64_t left_out_ = 0;
  std::map<std::string, std::uint64_t> file_bytes_;
};

}  // namespace qm
