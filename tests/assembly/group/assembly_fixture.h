#pragma once
// The group pass without processes: a hand-made group table, list files in a temporary
// work folder, and a scripted runner that models what the archiver leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "assembly/group/group_pass.h"
#include "base/archive_paths.h"
#include "base/text_format.h"
#include "helpers/console_capture.h"
#include "helpers/scripted_runner.h"
#include "helpers/temp_folder.h"
#include "platform/file_utils.h"
#include "search/grouping.h"
#include "search/record.h"
#include "sevenzip/list_file.h"
#include "trials/archive_context.h"
#include "trials/trial_engine.h"

namespace qm::testing {

// The codec part of a group run's method chain: "-m1=..." behind a filter, else "-m0=...".
inline std::string codec_of(const run_request& request) {
  const std::string behind_filter = argument_with(request, "-m1=");
  return (behind_filter.empty() ? argument_with(request, "-m0=") : behind_filter).substr(4);
}

// A number in the codec text: field_of("lzma:lc3:lp0", "lc") is 3; -1 when absent.
inline int field_of(const std::string& codec, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(codec, match, std::regex(":" + name + "([0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

// The list number of the group a run adds ("@.qlmk-2.lst" gives 2); 0 for other runs.
inline std::uint32_t group_of(const run_request& request) {
  if (request.args.empty()) return 0;
  std::smatch match;
  const std::string last = request.args.back();
  if (!std::regex_match(last, match, std::regex("@\\.qlmk-([0-9]+)\\.lst"))) return 0;
  return static_cast<std::uint32_t>(std::stoul(match[1]));
}

// The archive a run reads and adds to ("a <base> -u- ..."), or empty.
inline std::filesystem::path base_of(const run_request& request) {
  if (request.args.size() > 2 && request.args[2] == "-u-") return path_from_text(request.args[1]);
  return {};
}

class assembly_test : public ::testing::Test {
 protected:
  // What the group adds to the archive a run starts from; nothing makes the run fail.
  using cost_rule = std::function<std::optional<std::uint64_t>(const run_request&)>;

  void SetUp() override { settings.archiver_path = "7zz"; }

  // A modelled archiver: the archive a run leaves is the archive it starts from plus the
  // group's cost. A run whose base archive is missing fails, as the archiver's would.
  std::optional<std::uint64_t> modelled_size(const run_request& request) {
    std::uint64_t start = 0;
    const auto base = base_of(request);
    if (!base.empty()) {
      const auto size = try_measure_size(base);
      if (!size) return std::nullopt;
      start = *size;
    }
    if (on_run) on_run(request);
    const auto added = cost(request);
    if (!added) return std::nullopt;
    return start + *added;
  }

  // Adds a group of the given files (their list file is written in the work folder).
  group_entry& add_group(param_record record, const std::vector<std::string>& files) {
    std::filesystem::create_directories(paths.work_folder);
    const auto number = static_cast<std::uint32_t>(table.entries.size() + 1);
    for (const auto& file : files) append_list_line(paths.list_file(number), file);
    table.entries.push_back(std::make_unique<group_entry>(group_entry{record, number, 0, files}));
    return *table.entries.back();
  }

  std::filesystem::path run_pass(std::int32_t level, const group_pass_resume& resume = {}) {
    settings.ignore_level = level;
    trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    return group_pass(context, table, resume);
  }

  // The requests of one group's runs, in order.
  std::vector<run_request> runs_of(std::uint32_t group) const {
    std::vector<run_request> runs;
    for (const auto& request : runner.requests()) {
      if (group_of(request) == group) runs.push_back(request);
    }
    return runs;
  }

  // The visible lines that report a result ("... - best: n" or "... - failed: ..."),
  // printed since capture_from, without the progress prefix.
  std::vector<std::string> result_lines() const {
    std::vector<std::string> lines;
    const std::regex result(".* - (best|failed): .*");
    const std::string text = capture.out().substr(capture_from);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line(after_last_return(std::string_view(text).substr(start, end - start)));
      if (std::regex_match(line, result)) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  // The names of the scratch and result archives that exist now.
  std::set<std::string> archives_present() const {
    std::set<std::string> present;
    for (const char* tag : {"test", "bkp", "best", "best2", "cycle", "final best"}) {
      if (exists_no_follow(paths.tagged_archive(tag))) present.insert(tag);
    }
    return present;
  }

  static param_record record_of(std::uint8_t filter, std::uint8_t distance, std::uint8_t codec, std::uint8_t lc,
                                std::uint8_t lp, std::uint8_t pb) {
    return param_record{filter, distance, codec, lc, lp, pb};
  }

  temp_folder temp;
  search_settings settings;
  archive_paths paths{path_text(temp / "arc")};
  console_capture capture;
  cost_rule cost = [](const run_request&) { return std::optional<std::uint64_t>(100); };
  std::function<void(const run_request&)> on_run;
  std::size_t capture_from = 0;  // where result_lines() starts reading the output
  scripted_runner runner{[this](const run_request& request) { return modelled_size(request); }};
  group_table table;
};

}  // namespace qm::testing
