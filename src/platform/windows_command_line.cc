#include "platform/windows_command_line.h"

namespace qm {

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  // Backslashes are literal unless a quote follows them: then 2n backslashes give n,
  // and 2n+1 give n and a literal quote.
  const std::size_t body_end = argument.find_last_not_of('\\') + 1;  // 0 when all backslashes
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < body_end; ++i) {
    const char c = argument[i];
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    quoted += c;
  }
  quoted += '"';
  // After the closing quote no quote follows them, so they are taken as they stand.
  quoted.append(argument.substr(body_end));
  return quoted;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  // A Windows path cannot hold a quote, and the first word knows no backslash escapes.
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& argument : arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace qm
