#pragma once
// Faults injected on purpose into real runs of the program, from outside: the program is
// run with /l naming a stand-in archiver (fault_archiver) that fails one chosen call in a
// chosen way, or kills the program; then the same command runs again without the fault.
// What must hold for every fault:
// - the program ends by itself with status 0 (a trial was lost; the result is whole and
//   holds the input's files) or 1 with the archiver's message; on a hang it ends on SIGTERM
//   with 130 and stops the hanging run;
// - the input and a file of the user's beside it are unchanged, and nothing is left beside
//   them but the records and the checkpoint a resume needs (and a good result); a checkpoint
//   left is a whole 7z archive, and no trial won with an empty archive;
// - the same command run again makes the archive of a run without faults, byte for byte (or
//   keeps the result a run that lost a trial made, when that is as small, and says so); a
//   permanent fault (a full disk) gives the same clear error again first.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "helpers/temp_folder.h"

namespace qm::testing {

// orphaned: the program is killed (kill -9) while the run goes on; the run must end with it.
enum class fault_kind { disk_full, killed, truncated, emptied, hang, kill_program, orphaned, full_disk };
inline constexpr fault_kind every_fault_kind[] = {
    fault_kind::disk_full, fault_kind::killed,       fault_kind::truncated, fault_kind::emptied,
    fault_kind::hang,      fault_kind::kill_program, fault_kind::orphaned,  fault_kind::full_disk};
// The stand-in's name for the kind (QLMK_FAULT_KIND).
const char* kind_name(fault_kind kind);

enum class fault_input { seven_zip, zip, folder };

struct fault_mode {
  std::string name;
  fault_input input = fault_input::seven_zip;
  std::vector<std::string> switches;  // before the input's name
  // A folder input named "." from inside it: nothing may be written into it all the same.
  bool from_inside = false;
};

// One archiver call as the stand-in logged it.
struct archiver_call {
  unsigned long number = 0;
  std::vector<std::string> args;
};

// Where a call belongs in a run: "input" (the banner, listing and extracting the input),
// "files" (the per-file search), "groups" (the group pass), "blocks" (the block stage),
// "finish" (the one-shots, the folder entries, the verification).
std::vector<std::string> call_phases(const std::vector<archiver_call>& calls);
// Whether the kind can strike the call: a truncated or emptied archive or a full disk needs a call that writes.
bool fault_applies(fault_kind kind, const archiver_call& call);

struct fault_case_result {
  bool injected = false;  // the stand-in failed the call (a kind that did not apply counts as not injected)
  std::string phase;
  std::string call;  // the arguments of the failed call
  int status = -1;   // the faulted run's exit status (128 + signal when killed)
  std::vector<std::string> problems;  // empty: survived with nothing lost
  bool survived() const { return injected && problems.empty(); }
};

class fault_harness {
 public:
  explicit fault_harness(fault_mode mode);

  // Runs the program once without a fault, through the stand-in; false when that run failed
  // (the reason in problems()).
  bool prepare();
  const std::vector<archiver_call>& reference_calls() const { return reference_calls_; }
  const std::vector<std::string>& reference_phases() const { return reference_phases_; }
  const std::vector<std::string>& problems() const { return problems_; }

  // Fails call `at` of a run in the given way, then runs the same command again.
  fault_case_result run_case(fault_kind kind, unsigned long at);

 private:
  struct run_outcome {
    int status = -1;
    std::string out;  // standard output and error together
    std::vector<archiver_call> calls;
    std::string fault;  // the stand-in's note of the call it failed, or empty
    bool hang_seen = false;
    bool outlived = false;  // an archiver run still ran after the program ended
  };
  run_outcome run_program(const std::filesystem::path& folder, const std::filesystem::path& state, fault_kind kind,
                          unsigned long at) const;
  void make_case_folder(const std::filesystem::path& folder) const;
  std::vector<std::string> input_argument_and_switches() const;
  std::map<std::string, std::string> input_and_user_file(const std::filesystem::path& folder) const;
  std::string final_name() const;

  fault_mode mode_;
  temp_folder sources_;  // the fixture's files, and the input made of them
  std::vector<archiver_call> reference_calls_;
  std::vector<std::string> reference_phases_;
  std::string reference_final_;  // the bytes of a result without faults
  std::vector<std::string> problems_;
};

}  // namespace qm::testing
