// /fast's group searches through the scripted runner: where the LZMA search starts, how it
// compares LZMA with LZMA2, and what a reader target keeps it from trying.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "assembly/group/assembly_fixture.h"

namespace qm::testing {
namespace {

using sizes = std::optional<std::uint64_t>;

// The codec and its parameters of an LZMA run: "lzma2 lc0 lp1 pb1 fb64".
std::string lzma_point_of(const run_request& request) {
  const std::string codec = codec_of(request);
  return codec.substr(0, codec.find(':')) + " lc" + std::to_string(field_of(codec, "lc")) + " lp" +
         std::to_string(field_of(codec, "lp")) + " pb" + std::to_string(field_of(codec, "pb")) + " fb" +
         std::to_string(field_of(codec, "fb"));
}

bool is_lzma(const run_request& request) { return codec_of(request).rfind("lzma:", 0) == 0; }

std::string record_text(const param_record& record) {
  return std::string(record.codec_id == codec_lzma ? "lzma" : "lzma2") + " lc" + std::to_string(record.lc) + " lp" +
         std::to_string(record.lp) + " pb" + std::to_string(record.pb);
}

// Sizes that fall by `slope` per step towards lc, lp and pb of the minimum, with the given
// extra for LZMA2 (the codecs otherwise equal), smallest at fast bytes 64.
std::function<sizes(const run_request&)> bowl(int lc, int lp, int pb, int lzma2_extra, int slope = 10) {
  return [=](const run_request& request) -> sizes {
    const std::string codec = codec_of(request);
    const int steps = std::abs(field_of(codec, "lc") - lc) + std::abs(field_of(codec, "lp") - lp) +
                      std::abs(field_of(codec, "pb") - pb);
    const int extra = codec.rfind("lzma2:", 0) == 0 ? lzma2_extra : 0;
    return static_cast<std::uint64_t>(1000 + slope * steps + extra + (field_of(codec, "fb") == 64 ? 0 : 1));
  };
}

class fast_groups_test : public assembly_test {
 protected:
  void SetUp() override {
    assembly_test::SetUp();
    settings.level = level_of(level_id::fast);
  }
  // Starts a case of a table: a new group table, the runs counted from here.
  void next_case() {
    table = {};
    remove_file(paths.best_archive());
    first_run = runner.requests().size();
  }
  // The runs of the first group since the case started.
  std::vector<run_request> group_runs() const {
    const auto all = runner.requests();
    std::vector<run_request> runs;
    for (std::size_t i = first_run; i < all.size(); ++i) {
      if (group_of(all[i]) == 1) runs.push_back(all[i]);
    }
    return runs;
  }
  std::vector<std::string> first_points(std::size_t count) const {
    std::vector<std::string> seen;
    for (const auto& run : group_runs()) {
      if (seen.size() == count) break;
      seen.push_back(lzma_point_of(run));
    }
    return seen;
  }
  std::size_t first_run = 0;
};

// The descent begins where the filter says the data is aligned (Delta: its distance, a
// program: its instruction width; lc0 behind Delta), and where it ends, that point runs once
// with LZMA. Where the filter says nothing it begins at the archiver's defaults.
TEST_F(fast_groups_test, TheDescentStartsFromTheFiltersPointAndItsEndRunsOnceWithLzma) {
  struct row {
    param_record record;
    // The start, then its neighbours as one series, then the start with LZMA, then the fast
    // bytes' first at the start.
    std::vector<std::string> first_runs;
  };
  const row rows[] = {
      {record_of(filter_delta, 2, codec_lzma2, 3, 0, 2),
       {"lzma2 lc0 lp1 pb1 fb64", "lzma2 lc1 lp1 pb1 fb64", "lzma2 lc0 lp0 pb1 fb64", "lzma2 lc0 lp2 pb1 fb64",
        "lzma2 lc0 lp1 pb0 fb64", "lzma2 lc0 lp1 pb2 fb64", "lzma lc0 lp1 pb1 fb64", "lzma2 lc0 lp1 pb1 fb32"}},
      {record_of(filter_arm64, 0, codec_lzma2, 3, 0, 2),
       {"lzma2 lc2 lp2 pb2 fb64", "lzma2 lc1 lp2 pb2 fb64", "lzma2 lc2 lp1 pb2 fb64", "lzma2 lc2 lp2 pb1 fb64",
        "lzma2 lc2 lp2 pb3 fb64", "lzma lc2 lp2 pb2 fb64", "lzma2 lc2 lp2 pb2 fb32"}},
      {record_of(filter_bcj, 0, codec_lzma2, 3, 0, 2),
       {"lzma2 lc3 lp0 pb2 fb64", "lzma2 lc2 lp0 pb2 fb64", "lzma2 lc4 lp0 pb2 fb64", "lzma2 lc3 lp1 pb2 fb64",
        "lzma2 lc3 lp0 pb1 fb64", "lzma2 lc3 lp0 pb3 fb64", "lzma lc3 lp0 pb2 fb64", "lzma2 lc3 lp0 pb2 fb32"}},
  };
  cost = [](const run_request&) -> sizes { return 100; };  // nothing improves: one step only
  for (const row& r : rows) {
    SCOPED_TRACE(r.record.filter().header_name());
    next_case();
    add_group(r.record, {"a", "b"});
    run_pass(3);
    EXPECT_EQ(first_points(r.first_runs.size()), r.first_runs);
  }
}

// LZMA wins where it is strictly smaller; a tie keeps LZMA2, which ran first: the archive is
// the winner's.
TEST_F(fast_groups_test, LzmaIsComparedWithLzma2AndWinsWhereItIsSmaller) {
  struct row {
    int lzma2_extra;
    const char* winner;
    std::uint64_t size;
    const char* last_run;  // the fast bytes are searched with the winning codec
  };
  for (const row& r : {row{7, "lzma lc0 lp1 pb1", 1000, "lzma "}, row{0, "lzma2 lc0 lp1 pb1", 1000, "lzma2"},
                       row{-7, "lzma2 lc0 lp1 pb1", 993, "lzma2"}}) {
    SCOPED_TRACE(r.lzma2_extra);
    next_case();
    add_group(record_of(filter_delta, 2, codec_lzma2, 3, 0, 2), {"a.wav", "b.wav"});
    cost = bowl(0, 1, 1, r.lzma2_extra);
    const auto result = run_pass(3);
    EXPECT_EQ(record_text(held_record(*table.entries[0])), r.winner);
    EXPECT_EQ(measure_size(result), r.size);
    EXPECT_EQ(lzma_point_of(group_runs().back()).substr(0, 5), r.last_run);
  }
}

// The descent runs with LZMA2 alone, within its grid (lc + lp up to 4); only its end point runs
// with LZMA, once: the codecs differ by nearly the same bytes at every point, and stepping
// between them would cost further steps.
TEST_F(fast_groups_test, OnlyTheDescentsEndRunsWithLzmaWithinLzma2sGrid) {
  add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  cost = bowl(6, 0, 2, 5);  // smallest with LZMA at lc6
  const auto result = run_pass(3);
  EXPECT_EQ(record_text(held_record(*table.entries[0])), "lzma lc4 lp0 pb2");
  EXPECT_EQ(measure_size(result), 1020u);
  std::vector<std::string> lzma_at_64;
  bool lzma_seen = false;
  for (const auto& run : runs_of(1)) {
    EXPECT_LE(field_of(codec_of(run), "lc") + field_of(codec_of(run), "lp"), 4) << codec_of(run);
    if (is_lzma(run) && field_of(codec_of(run), "fb") == 64) lzma_at_64.push_back(lzma_point_of(run));
    // After LZMA's run, only the fast bytes: no more steps of the descent.
    if (lzma_seen) {
      EXPECT_NE(field_of(codec_of(run), "fb"), 64) << codec_of(run);
    }
    lzma_seen = lzma_seen || is_lzma(run);
  }
  EXPECT_EQ(lzma_at_64, std::vector<std::string>{"lzma lc4 lp0 pb2 fb64"});
}

// A reader target keeps the comparison within what it decodes: libarchive reads LZMA behind
// BCJ (with lc + lp up to 4) but not behind ARM, 7-Zip 16.02 behind both.
TEST_F(fast_groups_test, UnderAReaderTargetTheSearchTriesOnlyWhatItDecodes) {
  struct row {
    const char* target;
    std::uint8_t filter;
    const char* winner;
    bool lzma_tried;
  };
  const row rows[] = {
      {"libarchive", filter_bcj, "lzma lc4 lp0 pb2", true},
      {"libarchive", filter_arm, "lzma2 lc4 lp0 pb2", false},
      {"1602", filter_arm, "lzma lc4 lp0 pb2", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.target) + " " + r.winner);
    settings.compat = parse_reader_target(r.target);
    next_case();
    add_group(record_of(r.filter, 0, codec_lzma2, 3, 0, 2), {"a", "b"});
    cost = bowl(6, 0, 2, 5);  // pulls towards LZMA with lc + lp above 4
    run_pass(3);
    EXPECT_EQ(record_text(held_record(*table.entries[0])), r.winner);
    bool lzma_tried = false;
    for (const auto& run : group_runs()) {
      EXPECT_LE(field_of(codec_of(run), "lc") + field_of(codec_of(run), "lp"), 4) << codec_of(run);
      lzma_tried = lzma_tried || is_lzma(run);
    }
    EXPECT_EQ(lzma_tried, r.lzma_tried);
  }
}

}  // namespace
}  // namespace qm::testing
