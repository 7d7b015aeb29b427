// Taking over the work folder of a run that died: which markers show a dead run, and what
// goes with the folder.
#include "pipeline/keeping/work_folder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "platform/file_utils.h"
#include "platform/process_identity.h"
#include "pipeline/keeping/scratch_guard.h"
#include "helpers/console_capture.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace qm::testing;

// Plants a leftover work folder, lets take_over_leftover decide about it, and checks what is left
// on disk. The paths derive from an input called "in" inside a fresh temp folder, so nothing
// carries over from one test to the next.
class work_folder_test : public ::testing::Test {
 protected:
  // A work folder whose marker names this archive, this machine and `process`.
  void leave_folder(const process_instance& process, const std::vector<std::string>& scratch = {}) {
    json marker = {{"program", "quillmark"},
                   {"archive", path_text(paths.archive)},
                   {"host", this_host_name()},
                   {"process", process.id}};
    // A zero start time or an empty boot is left out of the marker, not written as a value. That
    // is how the row {self.id, 0, {}} below becomes an older marker that knows only the id.
    if (process.started != 0) marker["started"] = process.started;
    if (!process.boot.empty()) marker["boot"] = process.boot;
    if (!scratch.empty()) marker["scratch"] = scratch;
    write_file(paths.scratch_folder / marker_name, marker.dump() + "\n");
    write_file(paths.scratch_folder / "extracted.txt", "left by the run\n");
  }

  // Turns the outcome into a bool and checks the disk either way: a refusal must leave the
  // contents in place, a takeover must remove the whole folder. Only archive_error counts as a
  // refusal; another exception fails the test. The message stays in refusal for the caller to
  // match.
  bool taken_over() {
    try {
      take_over_leftover(paths, capture.get());
    } catch (const archive_error& error) {
      refusal = error.what();
      EXPECT_TRUE(exists_no_follow(paths.scratch_folder / "extracted.txt"));
      return false;
    }
    EXPECT_FALSE(exists_no_follow(paths.scratch_folder));
    return true;
  }

  // Must stay declared before paths, whose initializer reads it.
  temp_folder temp;
  archive_paths paths{path_text(temp / "in")};
  console_capture capture;
  std::string refusal;
};

TEST_F(work_folder_test, OnlyAMarkerOfThisVeryLiveProcessKeepsTheFolder) {
  const process_instance self = this_process();
  process_instance other_start = self;
  // The id is still that of the live test process, so only the start time tells this marker apart
  // from a live run's.
  other_start.started += 1;
  process_instance other_boot = self;
  other_boot.boot = "1";  // no boot of this machine, whichever way the platform names boots
  struct row {
    const char* what;
    process_instance process;
    bool taken;
  };
  const row rows[] = {
      {"this process: a live run", self, false},
      {"an older marker naming a live process by its id", {self.id, 0, {}}, false},
      {"the id now held by a process that started later", other_start, true},
      {"the id of a process in an earlier boot", other_boot, true},
  };
  // The rows share one folder. A refused row leaves it behind, and the next leave_folder writes
  // its own marker over the old one.
  for (const row& r : rows) {
    leave_folder(r.process);
    EXPECT_EQ(taken_over(), r.taken) << r.what;
    if (!r.taken) {
      EXPECT_NE(refusal.find("is still working on this archive"), std::string::npos) << refusal;
    }
  }
}

TEST_F(work_folder_test, AFolderWithoutAMarkerIsTheUsersAndTheRefusalSaysSo) {
  write_file(paths.scratch_folder / "extracted.txt", "the user's\n");
  EXPECT_FALSE(taken_over());
  EXPECT_EQ(refusal, "the work folder \"" + path_text(paths.scratch_folder) +
                         "\" already exists; it is left as it is. Move it away and try again");
}

TEST_F(work_folder_test, TheDeadRunsScratchNamesGoWithItsFolderAndNothingElse) {
  process_instance dead = this_process();
  dead.started += 1;
  const fs::path outside = temp / "outside.txt";
  // Has the form of a scratch name, but for another input, so the tag alone must not be enough to
  // remove it.
  const fs::path other_input = temp / "other (qlmk test).7z";
  const fs::path listed_test = paths.test_archive();
  const fs::path unlisted_best = paths.best_archive();
  const fs::path sample = temp / "in (qlmk fast)";
  for (const fs::path& file : {outside, other_input, listed_test, unlisted_best}) write_file(file, "kept?\n");
  // Makes this scratch name a folder with a file in it, so removing it has to take the contents
  // too.
  write_file(sample / "batch-1.lst", "a\n");
  const fs::path numbered_tmp = temp / "in (qlmk best2) 7.7z.tmp";
  const fs::path records = paths.records_file();
  const fs::path final_result = paths.final_archive();
  for (const fs::path& file : {numbered_tmp, records, final_result}) write_file(file, "whose?\n");
  // Only the first three names may go. Being listed is not enough for the others: they lead
  // elsewhere, belong to another input, or name the records or the final result.
  leave_folder(dead, {"in (qlmk test).7z", "in (qlmk fast)", "in (qlmk best2) 7.7z.tmp", "../outside.txt",
                      "other (qlmk test).7z", path_text(outside), "in (qlmk records).jsonl",
                      "in (qlmk final best).7z", "in (qlmk test) x.7z"});
  ASSERT_TRUE(taken_over());
  EXPECT_FALSE(exists_no_follow(listed_test));
  EXPECT_FALSE(exists_no_follow(sample));
  EXPECT_FALSE(exists_no_follow(numbered_tmp));
  // Not in its marker, or not a scratch name of this input's: not the dead run's to remove.
  for (const fs::path& kept : {outside, other_input, unlisted_best, records, final_result}) {
    EXPECT_TRUE(exists_no_follow(kept)) << kept;
  }
}

TEST_F(work_folder_test, TheMarkerListsEveryScratchNameOfTheRun) {
  fs::create_directories(paths.scratch_folder);
  const std::vector<fs::path> names = scratch_names(paths, 2);
  write_marker(paths, names);
  const json marker = json::parse(read_file(paths.scratch_folder / marker_name));
  const auto listed = marker.at("scratch").get<std::vector<std::string>>();
  ASSERT_EQ(listed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The marker holds bare file names, not paths, in the order of scratch_names.
    EXPECT_EQ(listed[i], path_text(names[i].filename()));
    EXPECT_TRUE(is_scratch_name(paths, listed[i])) << listed[i];
  }
  // The at() calls throw on a missing key, so the marker must carry all three parts of the
  // identity.
  const process_instance named{marker.at("process").get<std::uint64_t>(), marker.at("started").get<std::uint64_t>(),
                               marker.at("boot").get<std::string>()};
  EXPECT_EQ(named.id, this_process().id);
  EXPECT_EQ(named.started, this_process().started);
  EXPECT_TRUE(process_running(named)) << "the marker names this very process";
}

}  // namespace
}  // namespace qm
