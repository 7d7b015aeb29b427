#include "search/search_or_recall.h"

#include <cinttypes>

#include "base/errors.h"
#include "base/text_format.h"
#include "search/fast_search.h"
#include "search/file_search.h"

namespace qm {
namespace {

constexpr std::string_view recalled_mark = "[recorded] ";

}  // namespace
// The complete lines of what a search printed: the progress figures that a series writes
// before its trials (each ending in a carriage return) are not results.
std::string result_lines(const std::string& transcript) {
  std::string lines;
  std::size_t start = 0;
  while (start < transcript.size()) {
    const std::size_t end = transcript.find('\n', start);
    if (end == std::string::npos) break;
    const std::string_view line = after_last_return(std::string_view(transcript.data() + start, end - start));
    if (!line.empty()) lines.append(line).append("\n");
    start = end + 1;
  }
  return lines;
}


std::string recalled_text(const std::string& lines) {
  std::string text;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    end = end == std::string::npos ? lines.size() : end + 1;
    text += std::string(recalled_mark) + lines.substr(start, end - start);
    start = end;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

param_record search_or_recall(archive_context& context, file_memory& memory, const std::string& item) {
  if (const auto recalled = memory.recall_file(item)) {
    context.out.print(recalled_text(recalled->lines));
    memory.take_recalled(item, recalled->record);
    return recalled->record;
  }
  context.out.start_transcript();
  file_search_result searched;
  try {
    searched = search_file(context, item);
  } catch (...) {
    context.out.take_transcript();
    throw;
  }
  file_outcome outcome;
  outcome.record = searched.record;
  outcome.best_size = searched.best_size;
  outcome.lines = result_lines(context.out.take_transcript());
  memory.keep_searched(item, outcome);
  return searched.record;
}

std::vector<fast_file_outcome> fast_search_or_recall(archive_context& context, file_memory& memory,
                                                    const std::vector<std::string>& files,
                                                    std::optional<std::uint64_t>& runs) {
  std::vector<fast_file_outcome> outcomes;
  for (const auto& item : files) {
    const auto recalled = memory.recall_file(item);
    if (recalled) outcomes.push_back({recalled->record, recalled_text(recalled->lines)});
  }
  if (outcomes.size() == files.size()) {
    for (std::size_t i = 0; i < files.size(); ++i) memory.take_recalled(files[i], outcomes[i].record);
    return outcomes;
  }
  outcomes.clear();
  const fast_search_report fast = fast_file_search(context, files);
  runs = fast.runs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fast_file_result& result = fast.files[i];
    file_outcome outcome;
    outcome.record = result.record;
    for (const auto& line : result.lines) outcome.lines += line;
    memory.keep_searched(files[i], outcome);
    outcomes.push_back({result.record, outcome.lines});
  }
  return outcomes;
}

}  // namespace qm
