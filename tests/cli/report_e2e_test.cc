// "/report#" with the real archiver: the report is read back and its names match the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;
using json = nlohmann::json;

std::vector<json> read_lines(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::vector<json> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST(ReportFile, OneLinePerInputWhoseNamesMatchTheFiles) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  std::vector<std::string> names = {"plain.txt", "blank and 'quote'.txt", "ünïcödé ñame.txt", "dir/inner.txt"};
#ifndef _WIN32
  names.insert(names.end(), {"quo\"te\\back\tslash.txt"});  // Windows names cannot hold these
#endif
  for (const auto& name : names) write_file(sources.path() / path_from_text(name), "content of " + name + "\n");
  std::vector<std::string> top_level = {"plain.txt", "blank and 'quote'.txt", "ünïcödé ñame.txt", "dir"};
  if (names.size() > 4) top_level.push_back(names.back());
  make_archive(work / "names.7z", sources.path(), top_level);
  const fs::path report_file = work / "run.jsonl";

  // The full search, then /fast of the same input: two lines appended. Every filter but the
  // text's own is left out, which keeps the runs few where programs start slowly (Windows).
  const program_output result = run_quillmark({"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "/nobcj1",
                                               "/noarm", "/noarmt", "/noarm64", "/noppc", "/nosparc", "/noia64",
                                               "/noriscv", "/report:" + path_text(report_file), "names", "/fast",
                                               "names"},
                                              work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<json> reports = read_lines(report_file);
  ASSERT_EQ(reports.size(), 2u);  // appended, one line per input
  std::sort(names.begin(), names.end());
  for (const json& report : reports) {
    EXPECT_EQ(report["input"]["name"], "names");
    EXPECT_EQ(report["input"]["size"], fs::file_size(work / "names.7z"));
    // The result on disc is the last input's.
    if (&report == &reports.back()) {
      EXPECT_EQ(report["result"]["size"], fs::file_size(work / "names (qlmk final best).7z"));
    }
    EXPECT_GT(report["archiver_runs"]["total"].get<std::uint64_t>(), 0u);
    std::vector<std::string> phases;
    std::uint64_t phase_runs = 0;
    for (const auto& phase : report["archiver_runs"]["phases"]) {
      phases.push_back(phase["phase"]);
      phase_runs += phase["runs"].get<std::uint64_t>();
      // Every run of a series is a run of its phase, and lasted some time.
      std::uint64_t series_runs = 0;
      double series_seconds = 0;
      for (const auto& series : phase["series"]) {
        // A trial whose size the records knew is judged without a run.
        EXPECT_LE(series["run_seconds"].size(), series["trials"].get<std::size_t>());
        EXPECT_LE(series["judged"].get<std::size_t>(), series["trials"].get<std::size_t>());
        for (const auto& seconds : series["run_seconds"]) {
          EXPECT_GT(seconds.get<double>(), 0.0);
          series_seconds += seconds.get<double>();
        }
        series_runs += series["run_seconds"].size();
      }
      EXPECT_LE(series_runs, phase["runs"].get<std::uint64_t>()) << phase;
      EXPECT_LE(series_seconds, phase["run_seconds"].get<double>() + 0.001 * static_cast<double>(series_runs)) << phase;
      if (phase["phase"] == "files" || phase["phase"] == "groups" || phase["phase"] == "quick_groups") {
        EXPECT_FALSE(phase["series"].empty()) << phase["phase"];
      }
    }
    // The default runs the quick search first; /fast is the quick search.
    if (&report == &reports.front()) {
      EXPECT_EQ(phases, (std::vector<std::string>{"input", "quick_files", "quick_groups", "quick_blocks", "files",
                                                  "groups", "blocks", "one_shots", "finish"}));
      EXPECT_TRUE(report["quick_block_stage"].is_object()) << report;
    } else {
      EXPECT_TRUE(report["quick_block_stage"].is_null()) << report;
      EXPECT_EQ(phases, (std::vector<std::string>{"input", "files", "groups", "blocks", "one_shots", "finish"}));
    }
    EXPECT_EQ(phase_runs, report["archiver_runs"]["total"].get<std::uint64_t>());

    std::vector<std::string> reported, members;
    for (const auto& file : report["files"]) {
      reported.push_back(file["name"]);
      EXPECT_FALSE(file["result_method"].is_null()) << file;
    }
    for (const auto& group : report["groups"]) {
      for (const auto& member : group["members"]) members.push_back(member);
    }
    std::sort(reported.begin(), reported.end());
    std::sort(members.begin(), members.end());
    EXPECT_EQ(reported, names);
    EXPECT_EQ(members, names);
  }
}

}  // namespace
}  // namespace qm
