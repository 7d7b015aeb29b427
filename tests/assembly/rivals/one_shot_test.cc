// The one-shot rivals of the search's result, without processes.
#include "assembly/rivals/one_shot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "base/errors.h"
#include "platform/file_utils.h"
#include "helpers/console_capture.h"
#include "helpers/scripted_runner.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

class OneShot : public ::testing::Test {
 protected:
  // Also called by hand within tests. That works because create_directories accepts existing
  // folders and each stream truncates its file, so the search's archive is back at its full size.
  void SetUp() override {
    settings.archiver_path = "7zz";
    fs::create_directories(paths.work_folder / "sub");
    std::ofstream(paths.work_folder / "a.txt") << "alpha\n";
    std::ofstream(paths.work_folder / "sub" / "b.bin") << "beta\n";
    std::ofstream(paths.best_archive(), std::ios::binary) << std::string(search_size, 'x');
  }

  // The size each one-shot leaves, by its label; a missing label makes the run fail.
  std::optional<std::uint64_t> scripted_size(const run_request& request) {
    std::ifstream list(paths.list_file(3), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(list), {});
    {
      // The runs of a series come from several threads at once.
      const std::lock_guard lock(listed_mutex);
      listed = std::move(text);
    }
    const one_shot_kind* kind = kind_of(request);
    if (kind == nullptr) return std::nullopt;
    const auto found = sizes.find(kind->label);
    if (found == sizes.end()) return std::nullopt;
    return found->second;
  }

  // The one-shot whose switches the run names right after "a -bsp1 -t7z" (a PPMd memory may
  // follow its "-m0=PPMd"): the one that names the most of them.
  static const one_shot_kind* kind_of(const run_request& request) {
    const one_shot_kind* best = nullptr;
    for (const auto& kind : one_shot_kinds()) {
      if (request.args.size() < 3 + kind.switches.size()) continue;
      bool named = true;
      for (std::size_t i = 0; i < kind.switches.size(); ++i) {
        named = named && request.args[3 + i].rfind(kind.switches[i], 0) == 0;
      }
      if (named && (best == nullptr || kind.switches.size() > best->switches.size())) best = &kind;
    }
    return best;
  }

  // The sizes of -mx=9 and PPMd; the repackers' lines larger than both unless given.
  void set_sizes(std::uint64_t mx9, std::uint64_t ppmd, std::uint64_t repack = 5000, std::uint64_t unsorted = 5001) {
    sizes = {{"7-Zip -mx=9", mx9}, {"7-Zip -mx=9 -m0=PPMd", ppmd}, {repack_label, repack}, {unsorted_label, unsorted}};
  }
  static constexpr const char* repack_label = "7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -mqs=on -myx=9";
  static constexpr const char* unsorted_label = "7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -myx=9";

  result_choice choose(const std::vector<std::string>& extra = {}, const candidate_check& check = {}) {
    trial_engine engine(runner, capture.get(), jobs, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    return keep_smallest_result(context, {"a.txt", "sub/b.bin"}, 3, {*search_candidate(paths.best_archive())},
                                [&extra](std::uint8_t) { return extra; }, check);
  }

  bool exists(const std::string& tag) const { return exists_no_follow(paths.tagged_archive(tag)); }

  temp_folder temp;
  search_settings settings;
  unsigned jobs = 2;
  archive_paths paths{path_text(temp / "arc")};
  console_capture capture;
  std::uint64_t search_size = 1000;
  std::map<std::string, std::uint64_t> sizes;
  std::string listed;  // the list file as the last run saw it
  std::mutex listed_mutex;
  scripted_runner runner{[this](const run_request& request) { return scripted_size(request); }};
};

// Each one-shot is the command line a user would type, as typed, then the program's own
// switches.
TEST_F(OneShot, RunsEachFromTheWorkFolderThroughAListFileLikeTheGroups) {
  set_sizes(1200, 1100);
  choose({"-myv=1602"});
  const auto requests = runner.requests();
  ASSERT_EQ(requests.size(), one_shot_kinds().size());
  std::set<std::string> labels;
  for (const auto& request : requests) {
    const one_shot_kind* kind = kind_of(request);
    ASSERT_NE(kind, nullptr);
    labels.insert(kind->label);
    EXPECT_EQ(request.working_dir, paths.work_folder);
    std::vector<std::string> expected = {"a", "-bsp1", "-t7z"};
    expected.insert(expected.end(), kind->switches.begin(), kind->switches.end());
    // One thread, so that the archive is the same on every machine and in a job step.
    expected.insert(expected.end(), {"-myv=1602", "-mmt=off", "-scsUTF-8", "-spd", "-snl"});
    ASSERT_EQ(request.args.size(), expected.size() + 2) << kind->label;
    EXPECT_EQ(std::vector<std::string>(request.args.begin(), request.args.end() - 2), expected);
    EXPECT_EQ(request.args.back(), "@.qlmk-3.lst");
  }
  EXPECT_EQ(labels, (std::set<std::string>{"7-Zip -mx=9", "7-Zip -mx=9 -m0=PPMd", repack_label, unsorted_label}));
  EXPECT_EQ(listed, "a.txt\nsub/b.bin\n");
  EXPECT_FALSE(exists_no_follow(paths.list_file(3))) << "the list file is removed afterwards";
}

// PPMd decodes with the memory it was made with: "/p#" below the 192 MiB 7-Zip's -mx=9 gives
// PPMd bounds the PPMd one-shot too; above it the one-shot stays 7-Zip's own.
TEST_F(OneShot, ThePpmdOneShotTakesNoMoreMemoryThanP) {
  set_sizes(1200, 1100);
  for (const auto& [memory, method] : {std::pair<std::string, std::string>{"64m", "-m0=PPMd:mem=64m"},
                                       {"24", "-m0=PPMd:mem=24"},
                                       {"192m", "-m0=PPMd"},
                                       {"2048m", "-m0=PPMd"}}) {
    SCOPED_TRACE(memory);
    settings.ppmd_memory = memory;
    const std::size_t from = runner.requests().size();
    choose();
    std::vector<std::string> methods;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) methods.push_back(argument_with(requests[i], "-m0="));
    // Two jobs start the runs in any order.
    std::vector<std::string> expected = {"", method, "-m0=lzma2", "-m0=lzma2"};
    std::sort(methods.begin(), methods.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(methods, expected);
  }
}

// The repackers' 1536 MiB dictionary costs memory only where the data are that large: 7-Zip
// shrinks it to them. Their runs count that against the memory budget.
TEST_F(OneShot, TheRepackersDictionaryCountsAgainstTheMemoryBudgetByTheData) {
  set_sizes(1200, 1100);
  const auto estimates = [&] {
    const std::size_t from = runner.requests().size();
    choose();
    std::map<std::string, std::uint64_t> by_label;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) by_label[kind_of(requests[i])->label] = requests[i].memory_estimate;
    return by_label;
  };
  const auto small = estimates();
  EXPECT_EQ(small.at(repack_label), small.at("7-Zip -mx=9"));
  EXPECT_EQ(small.at(unsorted_label), small.at("7-Zip -mx=9"));
  // 256 MiB of data (a sparse file): -mx=9 is held to its 64 MiB dictionary, the repackers'
  // line is not.
  fs::resize_file(paths.work_folder / "a.txt", std::uint64_t{256} << 20);
  const auto large = estimates();
  EXPECT_GT(large.at(repack_label), 4 * large.at("7-Zip -mx=9"));
  EXPECT_EQ(large.at(unsorted_label), large.at(repack_label));
}

// A cap on decoding memory below a one-shot's dictionary bounds it, and the lines name the
// dictionary that ran, not the one the command line people type has.
TEST_F(OneShot, ACapOnDecodingMemoryShowsInTheLinesOfTheOneShotsItBounds) {
  settings.decode_memory_cap = std::uint64_t{32} << 20;
  set_sizes(1200, 1100);
  choose();
  std::set<std::string> dictionaries;
  for (const auto& request : runner.requests()) dictionaries.insert(argument_with(request, "-md="));
  EXPECT_EQ(dictionaries, (std::set<std::string>{"", "-md=32m"})) << "the PPMd one-shot takes no dictionary";
  const std::string lines = capture.out();
  EXPECT_NE(lines.find("7-Zip -mx=9 -md=32m - "), std::string::npos) << lines;
  EXPECT_NE(lines.find("7-Zip -m0=lzma2 -mx=9 -mfb=273 -ms=on -mqs=on -myx=9 -md=32m - "), std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("-md=1536m"), std::string::npos) << lines;
}

TEST_F(OneShot, TheSmallestIsKeptAndTheOthersRemoved) {
  struct expectation {
    std::uint64_t mx9, ppmd, repack, unsorted;
    std::string kept_tag, line;
  };
  for (const auto& [mx9, ppmd, repack, unsorted, kept_tag, line] : {
           expectation{1200, 1100, 5000, 5000, "best", "Kept: the search's result (1000 bytes), 100 bytes smaller than 7-Zip "
                                          "-mx=9 -m0=PPMd (1100 bytes)\n"},
           expectation{990, 1100, 5000, 5000, "mx9", "Kept: 7-Zip -mx=9 (990 bytes), 10 bytes smaller than the search's result "
                                         "(1000 bytes)\n"},
           expectation{990, 700, 5000, 5000, "mx9 ppmd", "Kept: 7-Zip -mx=9 -m0=PPMd (700 bytes), 290 bytes smaller than 7-Zip "
                                             "-mx=9 (990 bytes)\n"},
           expectation{999, 1100, 5000, 5000, "mx9", "Kept: 7-Zip -mx=9 (999 bytes), 1 byte smaller than the search's result "
                                         "(1000 bytes)\n"},
           // Of equal sizes the search's result stays, then -mx=9 before PPMd.
           expectation{1000, 1000, 5000, 5000, "best", "Kept: the search's result (1000 bytes), as small as 7-Zip -mx=9\n"},
           expectation{900, 900, 5000, 5000, "mx9", "Kept: 7-Zip -mx=9 (900 bytes), as small as 7-Zip -mx=9 -m0=PPMd\n"},
           // The repackers' lines are named as typed; of equal sizes the one with 7-Zip's order
           // by type stays.
           expectation{990, 1100, 980, 985, "repack",
                       "Kept: 7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -mqs=on -myx=9 (980 bytes), 5 bytes "
                       "smaller than 7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -myx=9 (985 bytes)\n"},
           expectation{990, 1100, 985, 980, "repack unsorted",
                       "Kept: 7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -myx=9 (980 bytes), 5 bytes smaller "
                       "than 7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -mqs=on -myx=9 (985 bytes)\n"},
           expectation{990, 1100, 980, 980, "repack",
                       "Kept: 7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -mqs=on -myx=9 (980 bytes), as small "
                       "as 7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -myx=9\n"},
       }) {
    SCOPED_TRACE(kept_tag + " " + std::to_string(mx9) + " " + std::to_string(ppmd) + " " + std::to_string(repack));
    SetUp();
    set_sizes(mx9, ppmd, repack, unsorted);
    const std::size_t from = capture.out().size();
    const result_choice choice = choose();
    EXPECT_EQ(choice.kept.archive, paths.tagged_archive(kept_tag));
    EXPECT_EQ(try_measure_size(choice.kept.archive), choice.kept.size);
    for (const char* tag : {"best", "mx9", "mx9 ppmd", "repack", "repack unsorted"}) {
      EXPECT_EQ(exists(tag), tag == kept_tag) << tag;
    }
    EXPECT_NE(capture.out().find(line, from), std::string::npos) << capture.out().substr(from);
  }
}

// Every finished result competes: the full search's, the quick search's and the one-shots; of
// equal sizes the earlier in that order stays.
TEST_F(OneShot, EveryFinishedResultCompetesTheEarlierOfEqualSizesStays) {
  struct expectation {
    std::uint64_t quick, mx9;
    std::string kept_tag, line;
  };
  for (const auto& [quick, mx9, kept_tag, line] : {
           expectation{950, 1200, "quick", "Kept: the quick search's result (950 bytes), 50 bytes smaller than the "
                                           "search's result (1000 bytes)\n"},
           expectation{1000, 1200, "best", "Kept: the search's result (1000 bytes), as small as the quick search's "
                                           "result\n"},
           expectation{950, 940, "mx9", "Kept: 7-Zip -mx=9 (940 bytes), 10 bytes smaller than the quick search's "
                                        "result (950 bytes)\n"},
       }) {
    SCOPED_TRACE(kept_tag);
    SetUp();
    std::ofstream(paths.tagged_archive("quick"), std::ios::binary) << std::string(quick, 'q');
    set_sizes(mx9, 1300);
    trial_engine engine(runner, capture.get(), jobs, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    const std::size_t from = capture.out().size();
    const result_choice choice =
        keep_smallest_result(context, {"a.txt"}, 3,
                             {*search_candidate(paths.best_archive()),
                              *search_candidate(paths.tagged_archive("quick"), quick_search_result_label)},
                             {}, {});
    EXPECT_EQ(choice.kept.archive, paths.tagged_archive(kept_tag));
    EXPECT_EQ(choice.measured.size(), 2 + one_shot_kinds().size());
    for (const char* tag : {"best", "quick", "mx9", "mx9 ppmd"}) EXPECT_EQ(exists(tag), tag == kept_tag) << tag;
    const std::string out = capture.out().substr(from);
    EXPECT_NE(out.find("the quick search's result - size: " + std::to_string(quick) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
}

// A failed one-shot only drops out of the competition. When both fail the choice throws, even
// though the search's own result is there.
TEST_F(OneShot, OneFailedOneShotLosesBothFailedIsAnErrorWithNothingLeft) {
  sizes = {{"7-Zip -mx=9 -m0=PPMd", 1100}};
  const result_choice choice = choose();
  EXPECT_EQ(choice.kept.label, search_result_label);
  EXPECT_NE(capture.out().find("7-Zip -mx=9 - failed: ERROR: scripted failure"), std::string::npos);
  EXPECT_FALSE(exists("mx9 ppmd"));

  SetUp();
  // With no size for either label, both scripted runs fail.
  sizes.clear();
  EXPECT_THROW(choose(), archive_error);
  EXPECT_FALSE(exists("mx9"));
  EXPECT_FALSE(exists("mx9 ppmd"));
  // The list file has to go on the error path too, not only after a successful choice.
  EXPECT_FALSE(exists_no_follow(paths.list_file(3)));
}

TEST_F(OneShot, AOneShotTheCheckRefusesIsNeverKept) {
  set_sizes(500, 700);
  const result_choice choice = choose({}, [&](const fs::path& archive) -> std::optional<std::string> {
    EXPECT_NE(archive, paths.best_archive()) << "the search's result is never checked here";
    if (archive == paths.tagged_archive("mx9")) return "holds ARM64";
    return std::nullopt;
  });
  EXPECT_EQ(choice.kept.label, "7-Zip -mx=9 -m0=PPMd");
  EXPECT_FALSE(exists("mx9"));
  EXPECT_NE(capture.out().find("7-Zip -mx=9 - not kept: holds ARM64\n"), std::string::npos) << capture.out();
}

}  // namespace
}  // namespace qm
