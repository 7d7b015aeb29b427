// The competition of finished results, without processes: the smallest that passes its test
// is kept, and the others stay until one has.
#include "assembly/rivals/competition.h"

#include <gtest/gtest.h>

#include <set>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "helpers/console_capture.h"
#include "helpers/temp_folder.h"
#include "platform/file_utils.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// The searches' results and the one-shots, each archive written with its size.
struct field {
  temp_folder temp;
  std::vector<result_candidate> results, one_shots;
  field() {
    results = {made("the search's result", 900), made("the block stage's result", 800)};
    one_shots = {made("7-Zip -mx=9", 850), made("7-Zip -mx=9 -m0=PPMd", 1000)};
  }
  result_candidate made(const std::string& label, std::uint64_t size) {
    const fs::path archive = temp / (label + ".7z");
    write_file(archive, std::string(size, 'x'));
    return {label, archive, size};
  }
  std::set<std::string> left() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.insert(path_text(entry.path().filename()));
    return names;
  }
};

// A winner that fails its test (a damaged archive, a reader that cannot open it) gives way to
// the next by size, which is kept against the one after it; every runner-up is still there
// while a test runs; the first failure is the error when none passes.
TEST(Competition, AWinnerThatFailsItsTestGivesWayToTheNextBySize) {
  struct row {
    std::set<std::string> failing;
    std::string kept;  // empty: none passes
    std::string line;
  };
  const row rows[] = {
      {{}, "the block stage's result", "Kept: the block stage's result (800 bytes), 50 bytes smaller than 7-Zip -mx=9 (850 bytes)\n"},
      {{"the block stage's result"}, "7-Zip -mx=9",
       "Kept: 7-Zip -mx=9 (850 bytes), 50 bytes smaller than the search's result (900 bytes)\n"},
      {{"the block stage's result", "7-Zip -mx=9", "the search's result"}, "7-Zip -mx=9 -m0=PPMd",
       "Kept: 7-Zip -mx=9 -m0=PPMd (1000 bytes), the only candidate\n"},
      {{"the block stage's result", "7-Zip -mx=9", "the search's result", "7-Zip -mx=9 -m0=PPMd"}, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.kept.empty() ? "none passes" : r.kept);
    field candidates;
    console_capture capture;
    std::vector<std::string> tested;
    const result_test test = [&](const result_candidate& candidate) -> std::optional<std::string> {
      tested.push_back(candidate.label);
      // Nothing is removed before a result passed.
      EXPECT_EQ(candidates.left().size(), 4u);
      if (!r.failing.count(candidate.label)) return std::nullopt;
      return "the rebuilt archive does not match the input: " + candidate.label;
    };
    if (r.kept.empty()) {
      try {
        keep_smallest(capture.get(), candidates.results, candidates.one_shots, 2, test);
        ADD_FAILURE() << "no result passed, yet one was kept";
      } catch (const archive_error& error) {
        EXPECT_STREQ(error.what(), "the rebuilt archive does not match the input: the block stage's result");
      }
      EXPECT_EQ(tested.size(), 4u);
      continue;
    }
    const result_choice choice = keep_smallest(capture.get(), candidates.results, candidates.one_shots, 2, test);
    EXPECT_EQ(choice.kept.label, r.kept);
    EXPECT_EQ(tested.size(), r.failing.size() + 1) << "tested in order of size until one passed";
    ASSERT_FALSE(choice.measured.empty());
    EXPECT_EQ(choice.measured.front().label, r.kept) << "the report's candidates begin with the kept one";
    for (const auto& candidate : choice.measured) EXPECT_FALSE(r.failing.count(candidate.label)) << candidate.label;
    EXPECT_EQ(candidates.left(), std::set<std::string>{r.kept + ".7z"});
    EXPECT_NE(capture.out().find(r.line), std::string::npos) << capture.out();
    for (const auto& failed : r.failing) {
      EXPECT_NE(capture.out().find("Warning: " + failed + " - failed: the rebuilt archive does not match"),
                std::string::npos)
          << capture.out();
    }
  }
}

}  // namespace
}  // namespace qm
