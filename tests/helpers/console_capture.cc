/*
 * Turns captured console output into the lines a reader would see at the end, so that tests can
 * compare runs without status text or varying figures.
 */
#include "helpers/console_capture.h"

#include "base/text_format.h"

namespace qm::testing {

std::vector<std::string> visible_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A text ending in a newline gives one more, empty line here, which the blank check drops.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line(after_last_return(std::string_view(text).substr(start, end - start)));
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> decision_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string& line : visible_lines(text)) {
    if (line.rfind("Result:", 0) != 0 && line.rfind("Cost:", 0) != 0) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace qm::testing
