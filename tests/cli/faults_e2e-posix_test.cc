// Faults injected on purpose into whole runs with the real archiver: a few calls of each kind
// of fault, chosen to strike each phase, in each mode that writes differently. The whole sweep
// is bench/faults.sh; what each case must show is said in helpers/fault_harness-posix.h.
#include <gtest/gtest.h>

#include <optional>

#include "helpers/fault_harness-posix.h"
#include "helpers/programs.h"

namespace qm {
namespace {

using namespace qm::testing;

struct fault_pick {
  fault_kind kind;
  const char* phase;
  double position;             // among the calls of the phase the kind can strike: 0 the first, 1 the last
  const char* command = "";    // only calls of this command ("x", "h", "t", ...), when given
};

struct mode_cases {
  fault_mode mode;
  std::vector<fault_pick> picks;
};

std::optional<unsigned long> pick_call(const fault_harness& harness, const fault_pick& pick) {
  std::vector<unsigned long> candidates;
  for (std::size_t i = 0; i < harness.reference_calls().size(); ++i) {
    const archiver_call& call = harness.reference_calls()[i];
    const bool command = *pick.command == '\0' || (!call.args.empty() && call.args[0] == pick.command);
    if (harness.reference_phases()[i] == pick.phase && command && fault_applies(pick.kind, call)) {
      candidates.push_back(call.number);
    }
  }
  if (candidates.empty()) return std::nullopt;
  return candidates[static_cast<std::size_t>(pick.position * static_cast<double>(candidates.size() - 1) + 0.5)];
}

class FaultsEndToEnd : public ::testing::TestWithParam<mode_cases> {};

TEST_P(FaultsEndToEnd, EveryFaultLosesAtMostATrialAndTheSameCommandThenMakesTheSameArchive) {
  REQUIRE_ARCHIVER();
  const mode_cases& cases = GetParam();
  fault_harness harness(cases.mode);
  ASSERT_TRUE(harness.prepare()) << ::testing::PrintToString(harness.problems());
  for (const fault_pick& pick : cases.picks) {
    const std::optional<unsigned long> at = pick_call(harness, pick);
    ASSERT_TRUE(at.has_value()) << kind_name(pick.kind) << ": no call in the phase " << pick.phase;
    const fault_case_result result = harness.run_case(pick.kind, *at);
    SCOPED_TRACE(std::string(kind_name(pick.kind)) + " at call " + std::to_string(*at) + " (" + result.phase +
                 "): " + result.call);
    EXPECT_TRUE(result.injected);
    for (const auto& problem : result.problems) ADD_FAILURE() << problem;
  }
}

// The modes of bench/faults.sh, a few calls each. /z6 puts every file in one group, which the
// codec cycle tunes: the full search in a few hundred runs; /fast carries the zip and folder
// inputs, which differ only in how they are read.
INSTANTIATE_TEST_SUITE_P(
    Modes, FaultsEndToEnd,
    ::testing::Values(
        mode_cases{{"default", fault_input::seven_zip, {"/j2", "/z6"}},
                   {{fault_kind::disk_full, "files", 0.5},
                    {fault_kind::truncated, "groups", 0.5},
                    {fault_kind::kill_program, "groups", 0.3}}},
        mode_cases{{"fast", fault_input::seven_zip, {"/j2", "/fast"}},
                   {{fault_kind::killed, "files", 0.0},
                    {fault_kind::hang, "files", 0.7},
                    {fault_kind::truncated, "groups", 0.0},
                    {fault_kind::full_disk, "groups", 0.5},
                    {fault_kind::truncated, "blocks", 1.0},
                    {fault_kind::emptied, "files", 0.5},
                    {fault_kind::emptied, "groups", 0.5},
                    {fault_kind::disk_full, "finish", 0.0},
                    {fault_kind::truncated, "finish", 1.0}}},
        mode_cases{{"compat", fault_input::seven_zip, {"/j2", "/z6", "/compat1602"}},
                   {{fault_kind::kill_program, "finish", 0.5}}},
        mode_cases{{"zip", fault_input::zip, {"/j2", "/fast"}},
                   {{fault_kind::disk_full, "input", 0.0, "x"},
                    {fault_kind::hang, "input", 1.0},
                    {fault_kind::orphaned, "files", 0.5}}},
        mode_cases{{"folder", fault_input::folder, {"/j2", "/fast"}},
                   {{fault_kind::disk_full, "input", 0.0, "h"}, {fault_kind::killed, "finish", 0.0}}},
        // Named "." from inside: killed part way, then run again, nothing lands in the folder.
        mode_cases{{"folder_dot", fault_input::folder, {"/j2", "/fast"}, true},
                   {{fault_kind::kill_program, "groups", 0.5}}}),
    [](const ::testing::TestParamInfo<mode_cases>& param_info) { return param_info.param.mode.name; });

}  // namespace
}  // namespace qm
