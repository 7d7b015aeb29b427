#include "search/search_fixture.h"

#include "archiver/archive_paths.h"
#include "helpers/programs.h"

namespace qm::testing {

namespace {

std::string command_text(const run_request& request) {
  std::string line;
  for (const auto& arg : request.args) line += arg + " ";
  return line;
}

}  // namespace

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

}  // namespace qm::testing
