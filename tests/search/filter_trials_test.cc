#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "search/codec_search.h"
#include "search/filter_trials.h"
#include "search/search_fixture.h"

namespace qm::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

param_record filter_trials(search_fixture& fixture, const std::string& item = "file.bin") {
  param_record record;
  reset_record(record);
  run_filter_trials(fixture.context, item, record, fixture.best_size);
  return record;
}

TEST(FilterTrials, AnEqualSizeNeverTakesTheWin) {
  {
    search_fixture all_equal(size_table({}, 1000));
    const param_record record = filter_trials(all_equal);
    EXPECT_EQ(record.filter_id, filter_none);
    EXPECT_THAT(all_equal.lines(), ElementsAre("-> No Filter - best: 1000"));
    // One baseline, nine filters without a distance and the 31 Delta distances from 2 to 32 make
    // 41 runs; ties do not cut the search short.
    EXPECT_EQ(all_equal.runs(), 1u + 9u + 31u);
    EXPECT_EQ(record.filter().method(), "");
    EXPECT_THAT(all_equal.command_lines().back(), HasSubstr(" -m0=delta:32 "));
  }
  // Distances 5 and 9 tie at 800, and 9 runs later, so 5 stays. The blank that ends a needle
  // matters: without it "-m0=delta:3" would also match distance 32, and "-m0=bcj" would match
  // BCJ2.
  search_fixture delta(size_table({{"-m0=delta:5 ", 800}, {"-m0=delta:9 ", 800}}, 1000));
  const param_record record = filter_trials(delta);
  EXPECT_EQ(record.filter_id, filter_delta);
  EXPECT_EQ(record.delta_distance, 5);
  EXPECT_EQ(record.filter().method(), "delta:5");
  EXPECT_THAT(delta.lines(), ElementsAre("-> No Filter - best: 1000", "-> Delta 5 - best 800"));
  EXPECT_THAT(delta.scratch_left(), IsEmpty());
}

TEST(FilterTrials, EveryImprovementPrintsItsLineAndTheLastWinnerSetsTheSwitches) {
  // BCJ2 wins first, then a later filter beats it: the BCJ2 streams are off again.
  search_fixture fixture(size_table({{"-m0=bcj2 ", 900}, {"-m0=bcj ", 890}, {"-m0=arm ", 850}}, 1000));
  param_record record = filter_trials(fixture);
  EXPECT_EQ(record.filter_id, filter_arm);
  EXPECT_EQ(record.delta_distance, 0);
  EXPECT_EQ(record.filter().method(), "arm");
  EXPECT_EQ(fixture.best_size, 850u);
  // BCJ and Delta have no colon after "best".
  EXPECT_THAT(fixture.lines(), ElementsAre("-> No Filter - best: 1000", "-> BCJ2 - best: 900", "-> BCJ - best 890",
                                           "-> ARM - best: 850"));
  // The codec trials run behind ARM, without BCJ2's streams.
  std::size_t first_codec_run = fixture.runs();
  codec_search(fixture.context, "file.bin", record, fixture.best_size);
  EXPECT_THAT(fixture.command_lines(first_codec_run).front(), HasSubstr("-m0=arm -m1=deflate:"));
  EXPECT_THAT(fixture.command_lines(first_codec_run).front(), Not(HasSubstr("-mb0:1")));

  // The next file: BCJ2 alone wins and switches its streams on for the codec search.
  search_fixture bcj2(size_table({{"-m0=bcj2 ", 900}}, 1000));
  record = filter_trials(bcj2);
  EXPECT_EQ(record.filter_id, filter_bcj2);
  EXPECT_EQ(record.filter().method(), "bcj2");
  first_codec_run = bcj2.runs();
  codec_search(bcj2.context, "file.bin", record, bcj2.best_size);
  EXPECT_THAT(bcj2.command_lines(first_codec_run).front(), HasSubstr("-m0=bcj2 -m1=deflate:"));
  EXPECT_THAT(bcj2.command_lines(first_codec_run).front(), HasSubstr(" -mb0:1 -mb0s1:2 -mb0s2:3 "));
}

TEST(FilterTrials, AllTenFlagsRunOnlyTheBaseline) {
  search_fixture fixture(size_table({}, 1000), without_filters(search_settings{}));
  const param_record record = filter_trials(fixture);
  // The baseline belongs to no filter flag, so it still runs and supplies the size.
  EXPECT_EQ(fixture.runs(), 1u);
  EXPECT_EQ(record.filter_id, filter_none);
  EXPECT_EQ(record.filter().method(), "");
}

TEST(FilterTrials, SizesBeyondFourGibibytesArePrintedInFull) {
  // Both sizes exceed 4294967295. Cut to 32 bits, 5000000000 would print as 705032704, while the
  // comparison would still pick BCJ, so only the printed lines reveal a narrowing. One byte less
  // is enough to win.
  search_fixture fixture(size_table({{"-m0=bcj ", 5'000'000'000}}, 5'000'000'001));
  filter_trials(fixture);
  EXPECT_THAT(fixture.lines(), ElementsAre("-> No Filter - best: 5000000001", "-> BCJ - best 5000000000"));
}

TEST(FilterTrials, DeltaShowsItsProgressFromZeroTo96Point8) {
  search_fixture fixture(size_table({}, 1000));
  filter_trials(fixture);
  const std::string out = fixture.console.out();
  // The percentage counts the Delta trials already finished out of 31: 0/31 at distance 2, 1/31 =
  // 3.2 at distance 3 and 30/31 = 96.8 at distance 32, so it stops short of 100.
  for (const char* shown : {"  0.0% Delta 2=", "  3.2% Delta 3=", " 96.8% Delta 32=", "BCJ="}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  }
  // The single filters run without a prefix.
  EXPECT_EQ(out.find("% BCJ"), std::string::npos);
}

TEST(FilterTrials, AFailedTrialLosesAndTheSearchGoesOn) {
  // BCJ fails outright; ARM writes a smaller archive but fails with a warning.
  search_fixture fixture(size_table({{"-m0=bcj ", std::nullopt}, {"-m0=arm ", 100}, {"-m0=delta:7 ", 900}}, 1000));
  fixture.warnings.needle = "-m0=arm ";
  fixture.warnings.message = "WARNING: file.bin: cannot read\n";
  const param_record record = filter_trials(fixture);
  EXPECT_EQ(record.filter_id, filter_delta);
  EXPECT_EQ(record.delta_distance, 7);
  EXPECT_THAT(fixture.lines(), ElementsAre("-> No Filter - best: 1000", "BCJ - failed: ERROR: scripted failure",
                                           "ARM - failed: WARNING: file.bin: cannot read", "-> Delta 7 - best 900"));
  EXPECT_EQ(fixture.runs(), 1u + 9u + 31u);
  EXPECT_THAT(fixture.scratch_left(), IsEmpty());
}

TEST(FilterTrials, AFailedBaselineEndsTheProgramWithTheArchiversMessage) {
  search_fixture fixture(size_table({{"-mf=off ", std::nullopt}}, 1000));
  try {
    filter_trials(fixture);
    FAIL() << "a failed baseline must end the program";
  } catch (const fatal_error& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith(size_failure_message));
    EXPECT_THAT(error.what(), HasSubstr("No Filter - failed: ERROR: scripted failure"));
  }
  // Without a baseline there is no size to compare with, so no filter is tried. The fixture is
  // still alive here, which means the trials removed their scratch files themselves while the
  // exception was on its way out.
  EXPECT_EQ(fixture.runs(), 1u);
  EXPECT_THAT(fixture.scratch_left(), IsEmpty());
}

}  // namespace
}  // namespace qm::testing
