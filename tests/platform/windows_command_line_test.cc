/*
 * Checks the quoting of Windows command lines by splitting the result again and comparing it with
 * the arguments that went in. Two small parsers do the splitting, one by the C runtime's rules and
 * one by 7-Zip's, because the same line has to mean the same to both. A fixed table also pins the
 * exact quoted text.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// How the Microsoft C runtime (and CommandLineToArgvW) splits the arguments after the
// program name: written from its documented rules, independently of the quoting code.
std::vector<std::string> split_like_c_runtime(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return words;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Before a quote, two backslashes stand for one, and an odd one left over makes the quote
        // literal: three backslashes and a quote give one backslash and a quote.
        word.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(backslashes, '\\');
        // The run of backslashes may have ended at a blank or at the end of the line, so the
        // loop's condition is tested again before a character is taken.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) word += line[i++];
      }
    }
    words.push_back(word);
  }
}

// How 7-Zip splits its own command line: a quote switches quoting on or off, nothing escapes.
std::vector<std::string> split_like_7zip(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  // Tells an empty argument from no argument: a pair of quotes adds no character to word but sets
  // in_word, so an empty word is still pushed.
  bool in_word = false;
  for (const char c : line) {
    if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '"') {
      quoted = !quoted;
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// Trailing backslashes go after the closing quote, as in "C:\my dir"\\. Inside it the C runtime
// would need them doubled, and 7-Zip, which has no escapes, would keep the doubles.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\\\", "\"C:\\my dir\"\\\\"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"100% & ^up", "\"100% & ^up\""},
      {"-xr!*.*", "-xr!*.*"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, RuntimeAndSevenZipBothReadBackTheArguments) {
  const std::vector<std::string> names = {
      "",    "a b", "C:\\my dir\\", "C:\\my dir\\\\",      "\\\\server\\share x\\", "%PATH%",    "a & b",
      "x^y", "  ",  "\\",           "Ελληνικά και 日本語", "-oC:\\work folder~",    "trailing ", "\ttab",
  };
  const std::string line = windows_command_line("C:\\Program Files\\7-Zip\\7z.exe", names);
  const std::string program = "\"C:\\Program Files\\7-Zip\\7z.exe\" ";
  // The program must be checked first, since both parsers get only what follows this prefix.
  ASSERT_EQ(line.substr(0, program.size()), program);
  EXPECT_EQ(split_like_c_runtime(line.substr(program.size())), names);
  EXPECT_EQ(split_like_7zip(line.substr(program.size())), names);

  // Quotes cannot stand in a Windows file name; for other programs they are escaped.
  const std::vector<std::string> quotes = {"\"", "a\"b", "a\\\"b", "\"quoted\\\"", "end\\\\\"", "x \"\" y"};
  // The 4 skips the quoted program name "p" and the blank after it.
  EXPECT_EQ(split_like_c_runtime(windows_command_line("p", quotes).substr(4)), quotes);
}

}  // namespace
}  // namespace qm
