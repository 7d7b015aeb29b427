// Runs that are killed and run again, shards, and records that must not be trusted, with
// the real archiver.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

extern char** environ;

namespace qm {
// Named, not anonymous: the end-to-end files keep helpers under the same names (`quick`,
// `with_quick`, `old_7za`), and a unity build compiles several of them as one.
namespace resume_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;
using namespace std::chrono_literals;

// Few trials per file (Delta is the only filter; no Bzip2, PPMd or Deflate) and at /z2 each
// file alone in its group (no re-evaluation), yet two groups: a text and a 16-bit ramp.
const std::vector<std::string> quick = {"/j2",     "/z2",     "/nobcj2",  "/nobcj1",   "/noarm64",  "/noarm",
                                        "/noarmt", "/noriscv", "/noia64", "/noppc", "/nosparc", "/noexeppm",
                                        "/nodeflate"};

std::vector<std::string> with_quick(std::vector<std::string> args) {
  args.insert(args.begin(), quick.begin(), quick.end());
  return args;
}

std::string ramp(std::size_t samples) {
  std::string data;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::uint16_t>(i * 37 + (i % 5));
    data += static_cast<char>(value & 0xFF);
    data += static_cast<char>(value >> 8);
  }
  return data;
}

std::string prose(const std::string& seed, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += seed + " line " + std::to_string(i * 7 % 13) + " of the archive\n";
  return text;
}

// Makes in.7z in `folder`: a text, a 16-bit ramp (Delta wins), an empty folder.
void make_fixture(const fs::path& folder) {
  temp_folder sources;
  write_file(sources / "text/notes.txt", prose("notes", 60));
  write_file(sources / "data/ramp.bin", ramp(3000));
  fs::create_directories(sources / "empty");
  make_archive(folder / "in.7z", sources.path(), {"text", "data", "empty"});
}

// Each file's section of the output: "File: <item>" to the next item.
std::map<std::string, std::string> file_sections(const std::string& out) {
  std::map<std::string, std::string> sections;
  const std::string head = "] File: ";
  for (std::size_t at = out.find(head); at != std::string::npos;) {
    const std::size_t name_end = out.find('\n', at);
    const std::string item = out.substr(at + head.size(), name_end - at - head.size());
    const std::size_t next = out.find(head, name_end);
    sections[item] = out.substr(name_end + 1, next == std::string::npos ? std::string::npos : next - name_end - 1);
    at = next;
  }
  return sections;
}

// The items whose section shows a search (not lines taken from the records).
std::vector<std::string> searched_items(const std::string& out) {
  std::vector<std::string> searched;
  for (const auto& [item, section] : file_sections(out)) {
    const bool recalled = section.find("[recorded] -> No Filter - best: ") != std::string::npos;
    const bool searched_now = section.find("\n-> No Filter - best: ") != std::string::npos ||
                              section.starts_with("-> No Filter - best: ");
    EXPECT_NE(recalled, searched_now) << item << ":\n" << section;
    if (searched_now) searched.push_back(item);
  }
  return searched;
}

const std::vector<std::string> all_files = {"data/ramp.bin", "text/notes.txt"};

// The program in the background, its output into a file.
class background_run {
 public:
  background_run(const std::vector<std::string>& args, const fs::path& folder) : log_(folder.parent_path() / "log.txt") {
    const std::string program = QUILLMARK_BINARY;
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~background_run() {
    if (pid_ > 0) kill_now();
  }
  bool started() const { return pid_ > 0; }
  // Waits until the condition holds (true) or the program ended first (false).
  bool wait_for(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i) {
      if (condition()) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void kill_now() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // Killed, and left a zombie (signalling it still succeeds) until this object goes.
  bool kill_leaving_zombie() {
    kill(pid_, SIGKILL);
    for (int i = 0; i < 500; ++i) {
      const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
      const std::size_t name_end = stat.rfind(')');
      if (name_end != std::string::npos && stat.substr(name_end + 1, 3) == " Z ") return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string output() const { return read_file(log_); }

 private:
  fs::path log_;
  pid_t pid_ = 0;
};

// The archiver runs a killed program leaves behind end at their next write into its closed
// pipe; wait for them, so that none writes while the next run starts.
void wait_for_orphans(const fs::path& folder) {
  const std::string mark = path_text(folder);
  for (int i = 0; i < 500; ++i) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string cmdline = read_file(entry.path() / "cmdline");
      if (cmdline.find(mark) != std::string::npos && cmdline.find("quillmark") == std::string::npos) found = true;
    }
    if (!found) return;
    std::this_thread::sleep_for(20ms);
  }
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The full search's records of files; the quick search beside it records its own first.
std::size_t full_search_records(const std::string& records) { return count_of(records, ";level=full;"); }

std::string records_text(const fs::path& folder) {
  std::string text;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (path_text(entry.path().filename()).find("(qlmk records") != std::string::npos) text += read_file(entry.path());
  }
  return text;
}

const std::vector<std::string> final_and_input = {"in (qlmk final best).7z", "in.7z"};

class ResumeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    make_fixture(reference.path());
    const program_output result = run_quillmark(with_quick({"in"}), reference.path());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_GE(count_of(result.out, "============================"), 2u) << "the fixture must form several groups";
    expected = file_checksum(reference / "in (qlmk final best).7z");
    EXPECT_EQ(folder_names(reference.path()), final_and_input);
  }

  // A folder holding the same input archive as the reference run's (same times too).
  fs::path copy_of_input(const temp_folder& folder, const std::string& sub = {}) const {
    const fs::path target = sub.empty() ? folder.path() : folder / sub;
    fs::create_directories(target);
    fs::copy_file(reference / "in.7z", target / "in.7z");
    return target;
  }

  temp_folder reference;
  std::string expected;
};

TEST_F(ResumeEndToEnd, KilledInTheFileSearchOrTheGroupPassResumesToTheSameArchive) {
  struct kill_point {
    const char* phase;
    std::function<bool(const fs::path&)> reached;
  };
  const kill_point points[] = {
      {"file search", [](const fs::path& work) { return full_search_records(records_text(work)) >= 1; }},
      {"group pass", [](const fs::path& work) { return fs::exists(work / "in (qlmk checkpoint).7z"); }},
  };
  for (const kill_point& point : points) {
    SCOPED_TRACE(point.phase);
    temp_folder outer;
    const fs::path work = copy_of_input(outer, "work");
    {
      background_run first(with_quick({"in"}), work);
      ASSERT_TRUE(first.started());
      ASSERT_TRUE(first.wait_for([&] { return point.reached(work); })) << first.output();
      first.kill_now();
    }
    wait_for_orphans(work);
    ASSERT_TRUE(fs::exists(work / "in~")) << "a killed run cannot clean up";
    const std::size_t recorded = full_search_records(records_text(work));

    const program_output resumed = run_quillmark(with_quick({"in"}), work);
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("Taking over from an earlier run on this archive"), std::string::npos);
    EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), expected);
    EXPECT_EQ(folder_names(work), final_and_input) << "no leftovers";
    EXPECT_EQ(searched_items(resumed.out).size(), all_files.size() - std::min(recorded, all_files.size()));
    if (std::string(point.phase) == "file search") {
      EXPECT_FALSE(searched_items(resumed.out).empty()) << "killed before the last file's search";
    } else {
      EXPECT_TRUE(searched_items(resumed.out).empty());
      EXPECT_NE(resumed.out.find(": taken from the checkpoint of an earlier run"), std::string::npos) << resumed.out;
    }
  }
}

// A job killed at its time limit and started again at once: the killed run has not been
// reaped yet, and yet it no longer works on the archive.
TEST_F(ResumeEndToEnd, KilledAndRunAgainBeforeItIsReapedTakesOver) {
  temp_folder work;
  copy_of_input(work);
  background_run first(with_quick({"in"}), work.path());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.wait_for([&] { return count_of(records_text(work.path()), "\"item\":") >= 1; }))
      << first.output();
  ASSERT_TRUE(first.kill_leaving_zombie());
  wait_for_orphans(work.path());

  const program_output again = run_quillmark(with_quick({"in"}), work.path());
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Taking over from an earlier run on this archive"), std::string::npos);
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), expected);
  EXPECT_EQ(folder_names(work.path()), final_and_input) << "no leftovers";
}

// At /z3 every group is re-evaluated before its fast-bytes sweep: a run killed between the two
// goes on with the sweep, and still makes the same archive.
TEST_F(ResumeEndToEnd, KilledInsideAGroupGoesOnAfterItsLastFinishedStep) {
  std::vector<std::string> args = with_quick({"in"});
  std::replace(args.begin(), args.end(), std::string("/z2"), std::string("/z3"));
  temp_folder whole;
  copy_of_input(whole);
  const program_output uninterrupted = run_quillmark(args, whole.path());
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.out << uninterrupted.err;

  temp_folder work;
  copy_of_input(work);
  {
    background_run first(args, work.path());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for([&] { return count_of(records_text(work.path()), "\"step_checkpoint\":") >= 1; }))
        << first.output();
    first.kill_now();
  }
  wait_for_orphans(work.path());
  const program_output resumed = run_quillmark(args, work.path());
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("Re-evaluation: taken from the checkpoint of an earlier run"), std::string::npos)
      << resumed.out;
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), file_checksum(whole / "in (qlmk final best).7z"));
  EXPECT_EQ(folder_names(work.path()), final_and_input) << "no leftovers";
}

// With "/o#" the records, the checkpoint and the work folder lie in the output folder, and
// a killed run goes on from there.
TEST_F(ResumeEndToEnd, KilledWithAnOutputFolderResumesFromItToTheSameArchive) {
  temp_folder outer;
  const fs::path input = copy_of_input(outer, "input");
  const fs::path output = outer / "output";
  fs::create_directories(output);
  const std::vector<std::string> args = with_quick({"/o" + path_text(output), "in"});
  {
    background_run first(args, input);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for([&] { return fs::exists(output / "in (qlmk checkpoint).7z"); }))
        << first.output();
    first.kill_now();
  }
  wait_for_orphans(output);
  ASSERT_TRUE(fs::exists(output / "in~")) << "a killed run cannot clean up";
  EXPECT_EQ(folder_names(input), std::vector<std::string>{"in.7z"}) << "nothing beside the input";

  const program_output resumed = run_quillmark(args, input);
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("Taking over from an earlier run on this archive"), std::string::npos);
  EXPECT_TRUE(searched_items(resumed.out).empty()) << resumed.out;
  EXPECT_NE(resumed.out.find(": taken from the checkpoint of an earlier run"), std::string::npos) << resumed.out;
  EXPECT_EQ(file_checksum(output / "in (qlmk final best).7z"), expected);
  EXPECT_EQ(folder_names(output), std::vector<std::string>{"in (qlmk final best).7z"}) << "no leftovers";
  EXPECT_EQ(folder_names(input), std::vector<std::string>{"in.7z"});
}

TEST_F(ResumeEndToEnd, ShardsThenTheWholeRunGiveTheSameArchiveAlsoWithAShardMissing) {
  temp_folder work;
  copy_of_input(work);
  const auto run_shards = [&](const std::vector<const char*>& shards) {
    std::vector<std::string> searched;
    for (const char* shard : shards) {
      const program_output result = run_quillmark(with_quick({shard, "in"}), work.path());
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      for (const auto& item : searched_items(result.out)) searched.push_back(item);
    }
    std::sort(searched.begin(), searched.end());
    return searched;
  };

  // Shard 1 missing: the whole run searches its file itself. In listing order (7-Zip sorts
  // the names) the files are data/ramp.bin and text/notes.txt; shard 2 has none.
  EXPECT_EQ(run_shards({"/shard:0/3", "/shard:2/3"}), std::vector<std::string>{"data/ramp.bin"});
  program_output whole = run_quillmark(with_quick({"in"}), work.path());
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  EXPECT_EQ(searched_items(whole.out), std::vector<std::string>{"text/notes.txt"});
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), expected);
  EXPECT_EQ(folder_names(work.path()), final_and_input) << "the shards' records go with the good run";
  fs::remove(work / "in (qlmk final best).7z");

  EXPECT_EQ(run_shards({"/shard:0/3", "/shard:1/3", "/shard:2/3"}), all_files)
      << "every file searched by exactly one shard";
  // Shard 2 has no file, so it has no record to write.
  EXPECT_EQ(folder_names(work.path()),
            (std::vector<std::string>{"in (qlmk records, shard 0 of 3).jsonl", "in (qlmk records, shard 1 of 3).jsonl",
                                      "in.7z"}))
      << "shards leave their records and nothing else";
  whole = run_quillmark(with_quick({"in"}), work.path());
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  EXPECT_TRUE(searched_items(whole.out).empty()) << whole.out;
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), expected);
  EXPECT_EQ(folder_names(work.path()), final_and_input);
}

// A /fast record never stands in for a full search and the other way round; /fast takes its
// own records when every file has one, and so does the quick search the default runs beside
// its full search.
TEST_F(ResumeEndToEnd, FastAndFullSearchesKeepApartRecords) {
  temp_folder work;
  copy_of_input(work);
  const auto run = [&](std::vector<std::string> extra) {
    extra.push_back("in");
    const program_output result = run_quillmark(with_quick(extra), work.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return result.out;
  };
  const std::string fast = run({"/fast", "/keep"});
  EXPECT_EQ(fast.find("[recorded]"), std::string::npos) << fast;
  EXPECT_NE(fast.find("Per-file search: "), std::string::npos) << fast;
  const std::string fast_archive = file_checksum(work / "in (qlmk final best).7z");

  const std::string fast_again = run({"/fast", "/keep"});
  EXPECT_EQ(fast_again.find("Per-file search: "), std::string::npos) << "every file recorded: no batches run";
  for (const auto& [item, section] : file_sections(fast_again)) {
    EXPECT_NE(section.find("[recorded] "), std::string::npos) << item << ":\n" << section;
  }
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), fast_archive);

  const std::string full = run({"/keep"});
  EXPECT_EQ(searched_items(full), all_files) << "/fast records are no full search's results";
  EXPECT_EQ(full.find("Per-file search: "), std::string::npos) << "the quick search took the /fast records";
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), expected);

  const std::string full_again = run({});
  EXPECT_TRUE(searched_items(full_again).empty()) << "the full search's own records still hold";
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), expected);
  // The quick search of the good run used the /fast records: they go with the run's own.
  EXPECT_EQ(folder_names(work.path()), final_and_input);

  // A share of the files could be batched, and so judged, differently from all of them.
  const program_output shard = run_quillmark(with_quick({"/fast", "/shard:0/3", "in"}), work.path());
  EXPECT_EQ(shard.status, 1);
  EXPECT_NE(shard.err.find("cannot be split into shards"), std::string::npos) << shard.err;
  EXPECT_EQ(folder_names(work.path()), final_and_input);
}

// Records left by a search at other settings (/keep leaves them as an interrupted run
// does) outlive a good run at another level, which says so; the run at their own settings
// then takes them all and removes them.
TEST(ResumeRecords, ASearchAtOtherSettingsKeepsItsRecordsThroughAGoodRun) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  make_fixture(work.path());
  const fs::path records = work / "in (qlmk records).jsonl";
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"/j2", "/fast"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("in");
    const program_output result = run_quillmark(args, work.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return result.out;
  };
  run({"/keep"});
  ASSERT_TRUE(fs::exists(records));
  const std::string other_level = run({"/z2"});
  EXPECT_NE(other_level.find("The records of other searches (other settings or other files) stay in \"" +
                             path_text(records) + "\""),
            std::string::npos)
      << other_level;
  ASSERT_TRUE(fs::exists(records));
  EXPECT_EQ(read_file(records).find("z=2;"), std::string::npos) << "the good run's own records went";

  const std::string own_level = run({});
  for (const auto& [item, section] : file_sections(own_level)) {
    EXPECT_NE(section.find("[recorded] "), std::string::npos) << item << ":\n" << section;
  }
  EXPECT_EQ(own_level.find("stay in"), std::string::npos) << own_level;
  EXPECT_EQ(folder_names(work.path()), final_and_input);
}

// The per-file search alone (one shard of one) shows which records were trusted.
TEST(ResumeRecords, RecordsThatMustNotBeTrustedAreSearchedAgain) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  make_fixture(work.path());
  const std::vector<std::string> base = with_quick({"/shard:0/1"});
  const auto search = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("in");
    const program_output result = run_quillmark(args, work.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return searched_items(result.out);
  };
  ASSERT_EQ(search({}), all_files);
  EXPECT_TRUE(search({}).empty()) << "the same run again searches nothing";

  // Another archiver version: a wrapper whose banner names another version.
  const fs::path other = work / "other-7zip";
  write_file(other, "#!/bin/sh\nif [ $# -eq 0 ]; then echo; echo '7-Zip (z) 99.01 (x64) : Copyright'; exit 0; fi\nexec " +
                        test_archiver() + " \"$@\"\n");
  fs::permissions(other, fs::perms::owner_all);
  const std::vector<std::pair<const char*, std::vector<std::string>>> changed_settings = {
      {"/z", {"/z1"}}, {"/d", {"/d16m"}}, {"filter switch", {"/nodelta"}}, {"archiver", {"/l" + path_text(other)}}};
  for (const auto& [what, extra] : changed_settings) EXPECT_EQ(search(extra), all_files) << what;
  EXPECT_TRUE(search({}).empty()) << "the first records still hold";

  // Another content under the same name.
  temp_folder sources;
  run_7zz({"x", "-y", "-bso0", "-bsp0", "-o" + path_text(sources.path()), "--", path_text(work / "in.7z")});
  write_file(sources / "text/notes.txt", prose("changed words", 40));
  fs::remove(work / "in.7z");
  make_archive(work / "in.7z", sources.path(), {"text", "data", "empty"});
  EXPECT_EQ(search({}), std::vector<std::string>{"text/notes.txt"});

  // A torn last line and a changed one (still well-formed).
  const fs::path records = work / "in (qlmk records, shard 0 of 1).jsonl";
  std::string text = read_file(records);
  const std::size_t ramp_line = text.find("\"item\":\"data/ramp.bin\"");
  ASSERT_NE(ramp_line, std::string::npos);
  const std::size_t best = text.rfind("\"best\":", ramp_line);
  ASSERT_NE(best, std::string::npos);
  text[best + 7] = text[best + 7] == '9' ? '1' : static_cast<char>(text[best + 7] + 1);
  const std::size_t last = text.rfind("\"item\":\"");
  const std::string last_item = text.substr(last + 8, text.find('"', last + 8) - last - 8);
  text.resize(text.size() - 10);
  write_file(records, text);
  std::vector<std::string> expected_again = {"data/ramp.bin", last_item};
  std::sort(expected_again.begin(), expected_again.end());
  expected_again.erase(std::unique(expected_again.begin(), expected_again.end()), expected_again.end());
  EXPECT_EQ(search({}), expected_again);
}

}  // namespace resume_e2e
}  // namespace qm
