#include "search/search_fixture.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "search/file_search.h"

namespace qm::testing {

namespace {

// The id of a filter or codec by the archiver's method name ("delta", "lzma2").
std::optional<std::uint8_t> filter_by_method(const std::string& method) {
  for (const filter_row& row : filter_table) {
    if (method == row.method) return row.id;
  }
  return std::nullopt;
}
std::uint8_t codec_by_method(const std::string& method) {
  for (const codec_row& row : codec_table) {
    if (method == row.method) return row.id;
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so a valid id must still
  // be returned.
  ADD_FAILURE() << "no codec " << method;
  return codec_lzma2;
}

// Every argument, the last included, is followed by a blank, so a needle that ends in a blank
// matches up to the end of an argument.
std::string command_text(const run_request& request) {
  std::string line;
  for (const auto& arg : request.args) line += arg + " ";
  return line;
}

}  // namespace

// The first row that matches decides, so the order of overlapping needles counts. A matching row
// without a size returns nullopt, a failed run, and does not fall through to the default size.
scripted_runner::size_rule size_table(std::vector<size_row> rows, std::uint64_t otherwise) {
  return [rows = std::move(rows), otherwise](const run_request& request) -> std::optional<std::uint64_t> {
    const std::string line = command_text(request);
    for (const size_row& row : rows) {
      if (line.find(row.needle) != std::string::npos) return row.size;
    }
    return otherwise;
  };
}

run_result warning_runner::run(const run_request& request, const output_sink& on_output) {
  run_result result = inner_.run(request, on_output);
  // The inner run is already done here, so its output exists although the status now says 1. An
  // empty needle has to be ruled out first, since find would report it in every line.
  if (!needle.empty() && command_text(request).find(needle) != std::string::npos) {
    result.exit_status = 1;
    result.error_text = message;
  }
  return result;
}

search_settings without_filters(search_settings settings) {
  for (const filter_row& row : filter_table) settings.skipped_filters.set(row.id);
  return settings;
}

// Members are initialised in the order of their declaration, not of this list, so folder must be
// declared before paths, and what engine and context are built from before those two.
search_fixture::search_fixture(scripted_runner::size_rule rule, search_settings given, unsigned jobs)
    : settings(std::move(given)),
      paths(path_text(folder / "pack")),
      runner(std::move(rule)),
      engine(warnings, console.get(), jobs, std::uint64_t{1} << 40),
      context{settings, paths, engine, console.get()} {
  settings.archiver_path = "7zz";
}

param_record search_fixture::search(const std::string& item) { return search_file(context, item).record; }

std::vector<std::string> search_fixture::command_lines(std::size_t first) const {
  const auto all = runner.command_lines();
  // A start beyond the last run is cut to the end and gives an empty list.
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
}

std::vector<std::string> search_fixture::lines() const { return console.visible_lines(); }

std::vector<std::string> search_fixture::scratch_left() const {
  std::vector<std::string> left;
  for (const auto& name : folder_names(folder.path())) {
    if (name.find("(qlmk") != std::string::npos) left.push_back(name);
  }
  return left;
}

std::vector<std::string> refused_in(const std::vector<std::string>& command_lines, const reader_target& target) {
  std::vector<std::string> refused;
  // The pattern needs a digit after -m, so switches such as -mb0:1 and -mf=off are passed over. It
  // splits "lzma:lc3:lp0" into the name "lzma" and the parameters ":lc3:lp0".
  const std::regex coder(" -m([0-9])=([A-Za-z0-9]+)([^ ]*)");
  for (const auto& line : command_lines) {
    std::uint8_t filter = filter_none;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), coder); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[2];
      const std::string parameters = (*it)[3];
      // A filter in slot 0 is only remembered, and the codecs after it on the line are checked
      // together with it: "-m0=arm -m1=deflate" asks for ARM with Deflate. A codec in slot 0 is
      // checked with filter_none.
      if ((*it)[1] == "0" && filter_by_method(name)) {
        filter = *filter_by_method(name);
        continue;
      }
      if (!target_reads_chain(target, filter, codec_by_method(name))) refused.push_back(line);
      std::smatch lc, lp;
      // lc and lp are checked only for plain LZMA and only where both are written out. A line can
      // be listed twice if its chain and its parameters are both refused.
      if (name == "lzma" && std::regex_search(parameters, lc, std::regex(":lc([0-9]+)")) &&
          std::regex_search(parameters, lp, std::regex(":lp([0-9]+)")) &&
          !target_reads_lzma(target, std::stoi(lc[1]), std::stoi(lp[1]))) {
        refused.push_back(line);
      }
    }
  }
  return refused;
}

}  // namespace qm::testing
