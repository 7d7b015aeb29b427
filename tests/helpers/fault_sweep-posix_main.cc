// The whole sweep of faults injected on purpose (see fault_harness-posix.h): for every mode
// that writes differently and every kind of fault, calls spread over each phase of a run.
// Prints one line per case, the problems of every case that was not survived, and the
// figures. Usage: fault_sweep [<mode>=<calls per phase and kind>[:<phase>,<phase>...] ...], the
// modes in the order given; without arguments every mode with 2 calls per phase and kind.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "helpers/fault_harness-posix.h"
#include "helpers/programs.h"

namespace {

using namespace qm::testing;

// /z6 puts every file in one group, which the codec cycle tunes: the full search in a few
// hundred runs. Zip and folder inputs differ in how they are read: /fast carries them.
const std::vector<fault_mode> modes = {
    {"default", fault_input::seven_zip, {"/j2", "/z6"}},
    {"fast", fault_input::seven_zip, {"/j2", "/fast"}},
    {"compat", fault_input::seven_zip, {"/j2", "/z6", "/compat1602"}},
    {"zip", fault_input::zip, {"/j2", "/fast"}},
    {"folder", fault_input::folder, {"/j2", "/fast"}},
    {"folder_dot", fault_input::folder, {"/j2", "/fast"}, true},
};

const char* const phases[] = {"input", "files", "groups", "blocks", "finish"};

// Up to `count` calls of the phase that the kind can strike, evenly spread, the first and
// the last among them (one: the middle one).
std::vector<unsigned long> spread(const fault_harness& harness, fault_kind kind, const std::string& phase,
                                  std::size_t count) {
  std::vector<unsigned long> candidates;
  for (std::size_t i = 0; i < harness.reference_calls().size(); ++i) {
    if (harness.reference_phases()[i] == phase && fault_applies(kind, harness.reference_calls()[i])) {
      candidates.push_back(harness.reference_calls()[i].number);
    }
  }
  if (candidates.size() <= count) return candidates;
  if (count <= 1) return {candidates[candidates.size() / 2]};
  std::vector<unsigned long> chosen;
  for (std::size_t i = 0; i < count; ++i) chosen.push_back(candidates[i * (candidates.size() - 1) / (count - 1)]);
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

struct tally {
  unsigned injected = 0;
  unsigned survived = 0;
};

}  // namespace

int main(int argc, char** argv) {
  struct plan {
    const fault_mode* mode;
    std::size_t per_phase = 2;
    std::vector<std::string> phases{std::begin(::phases), std::end(::phases)};
  };
  std::vector<plan> plans;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    const auto mode = std::find_if(modes.begin(), modes.end(), [&](const auto& m) { return m.name == arg.substr(0, equals); });
    if (equals == std::string::npos || mode == modes.end()) {
      std::fprintf(stderr, "usage: fault_sweep [<mode>=<calls per phase and kind>[:<phase>,...] ...]\n");
      return 2;
    }
    plan p{&*mode};
    const std::size_t colon = arg.find(':', equals);
    p.per_phase = std::stoul(arg.substr(equals + 1, colon - equals - 1));
    if (colon != std::string::npos) {
      p.phases.clear();
      for (std::size_t at = colon + 1, end; at <= arg.size(); at = end + 1) {
        end = arg.find(',', at);
        if (end == std::string::npos) end = arg.size();
        p.phases.push_back(arg.substr(at, end - at));
      }
    }
    plans.push_back(p);
  }
  if (plans.empty()) {
    for (const auto& mode : modes) plans.push_back(plan{&mode});
  }
  std::map<std::string, tally> by_kind, by_phase, by_mode;
  tally total;
  const auto started = std::chrono::steady_clock::now();
  for (const plan& planned : plans) {
    const fault_mode& mode = *planned.mode;
    fault_harness harness(mode);
    if (!harness.prepare()) {
      std::printf("%s: the run without faults failed:\n", mode.name.c_str());
      for (const auto& problem : harness.problems()) std::printf("%s\n", problem.c_str());
      return 2;
    }
    std::string switches;
    for (const auto& s : mode.switches) switches += " " + s;
    std::printf("%s (%s input,%s): %zu archiver calls without faults\n", mode.name.c_str(),
                mode.input == fault_input::zip ? "zip" : mode.input == fault_input::folder ? "folder" : "7z",
                switches.c_str(), harness.reference_calls().size());
    std::fflush(stdout);
    for (fault_kind kind : every_fault_kind) {
      for (const std::string& phase : planned.phases) {
        for (unsigned long at : spread(harness, kind, phase, planned.per_phase)) {
          const fault_case_result result = harness.run_case(kind, at);
          std::printf("%s | %s | call %lu (%s: %s) | status %d | %s\n", mode.name.c_str(), kind_name(kind), at,
                      result.phase.c_str(), result.call.substr(0, 60).c_str(), result.status,
                      !result.injected ? "not injected" : result.survived() ? "survived" : "NOT SURVIVED");
          for (const auto& problem : result.problems) std::printf("  %s\n", problem.c_str());
          std::fflush(stdout);
          if (!result.injected) continue;
          for (tally* t : {&by_kind[kind_name(kind)], &by_phase[result.phase], &by_mode[mode.name], &total}) {
            ++t->injected;
            if (result.survived()) ++t->survived;
          }
        }
      }
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("\n| | faults injected | survived with nothing lost |\n|---|---|---|\n");
  for (const auto* table : {&by_mode, &by_kind, &by_phase}) {
    for (const auto& [name, t] : *table) std::printf("| %s | %u | %u |\n", name.c_str(), t.injected, t.survived);
  }
  std::printf("| all | %u | %u |\n", total.injected, total.survived);
  std::printf("\n%lld s in all\n", static_cast<long long>(seconds));
  return total.injected == total.survived ? 0 : 1;
}
