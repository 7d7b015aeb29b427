// A block's method chain: several filters in front of the codec, BCJ2 beside another filter,
// and which chains a reader target decodes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_stage_fixture.h"
#include "sevenzip/readers.h"

namespace qm::testing {
namespace {

// A chain's filters are judged together: each in front of the codec, and how many the reader
// decodes in one chain.
TEST(block_chain, IsAllowedWhenTheTargetDecodesTheWholeChain) {
  const auto chain = [](std::vector<filter_choice> filters, std::uint8_t codec) {
    return with_filters(method_chain{{}, codec_method::lzma_with(codec, {3, 0, 2}, 64), {}}, std::move(filters));
  };
  struct row {
    method_chain chain;
    bool by_any, by_1602, by_libarchive;
  };
  const row rows[] = {
      {chain({{filter_arm, 0}, {filter_ppc, 0}}, codec_lzma2), true, true, false},
      {chain({{filter_arm, 0}}, codec_lzma2), true, true, true},
      {chain({{filter_arm, 0}}, codec_lzma), true, true, false},
      {chain({{filter_arm64, 0}, {filter_ppc, 0}}, codec_lzma2), true, false, false},
      {chain({}, codec_lzma2), true, true, true},
  };
  for (const row& r : rows) {
    search_settings settings;
    SCOPED_TRACE(chain_label(r.chain, settings));
    EXPECT_EQ(block_chain_allowed(settings, r.chain), r.by_any);
    settings.compat = parse_reader_target("1602");
    EXPECT_EQ(block_chain_allowed(settings, r.chain), r.by_1602);
    settings.compat = parse_reader_target("libarchive");
    EXPECT_EQ(block_chain_allowed(settings, r.chain), r.by_libarchive);
  }
}

// A chain of several filters names each in front of the codec, numbered in order.
TEST(block_chain, SeveralFiltersComeBeforeTheCodecInOrder) {
  search_settings settings;
  method_chain chain{{filter_armt, 0}, codec_method::lzma_with(codec_lzma, {3, 0, 2}, 64), {}};
  chain.more_filters = {{filter_riscv, 0}, {filter_ppc, 0}};
  EXPECT_EQ(chain.switches(settings), (std::vector<std::string>{"-m0=armt", "-m1=riscv", "-m2=ppc",
                                                                "-m3=lzma:lc3:lp0:pb2:fb64:d512m:mc4294967295"}));
  EXPECT_EQ(chain_label(chain, settings), "ARMT + RISCV + PPC + lzma:lc3:lp0:pb2:fb64");
  // Each filter once; BCJ2 gives way to BCJ only beside another filter.
  const method_chain codec_only{{}, codec_method::lzma_with(codec_lzma, {3, 0, 2}, 64), {}};
  const std::pair<std::vector<filter_choice>, const char*> cases[] = {
      {{{filter_bcj2, 0}, {filter_bcj2, 0}}, "BCJ2 + lzma:lc3:lp0:pb2:fb64"},
      {{{filter_bcj2, 0}, {filter_arm64, 0}}, "BCJ + ARM64 + lzma:lc3:lp0:pb2:fb64"},
      {{{filter_bcj2, 0}, {filter_bcj, 0}, {filter_bcj2, 0}}, "BCJ + lzma:lc3:lp0:pb2:fb64"},
  };
  for (const auto& [filters, label] : cases) EXPECT_EQ(chain_label(with_filters(codec_only, filters), settings), label);
}

}  // namespace
}  // namespace qm::testing
