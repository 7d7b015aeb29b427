/*
 * Splits a switch text at blanks and appends its words to an argument list; repeated, leading or
 * trailing blanks add no empty arguments.
 */
#include "sevenzip/archiver_args.h"

namespace qm {

void append_words(std::vector<std::string>& args, const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    if (text[start] == ' ') {
      ++start;
      continue;
    }
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end;
  }
}

}  // namespace qm
