// The switches are told in three places: the usage text, the manual page and the switch table
// of the manual (doc/manual.md). None of them may lack a switch that another names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/settings.h"
#include "cli/switches.h"
#include "pipeline/keeping/scratch_guard.h"
#include "platform/slurm_step_runner.h"

namespace qm {
namespace {

std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(QUILLMARK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "/l#" and "/l" name one switch, as do "/shard:i/N" and "/shard:".
std::string switch_name(std::string token) {
  const std::size_t colon = token.find(':');
  if (colon != std::string::npos) token.resize(colon);
  while (!token.empty() && (token.back() == '#' || token.back() == ',')) token.pop_back();
  return token;
}

// "   /l#        - 7z executable ...": the first word of each switch line, and the other
// names a line gives in "(or ...)", as written there.
std::set<std::string> usage_switch_words(const std::string& usage) {
  std::set<std::string> names;
  const std::regex other_names(R"(\(or ([^)]*)\))");
  for (const std::string& line : lines_of(usage)) {
    if (line.size() < 4 || line.rfind("   ", 0) != 0 || (line[3] != '/' && line[3] != '-')) continue;
    names.insert(line.substr(3, line.find(' ', 3) - 3));
    std::smatch found;
    if (!std::regex_search(line, found, other_names)) continue;
    std::istringstream words(found[1].str());
    for (std::string word; words >> word;) {
      if (word.back() == ',') word.pop_back();
      names.insert(word);
    }
  }
  return names;
}

std::set<std::string> usage_switches(const std::string& usage) {
  std::set<std::string> names;
  for (const std::string& word : usage_switch_words(usage)) names.insert(switch_name(word));
  return names;
}

// The manual's table headed "| Switch |", by switch: every name in backticks in a row's first
// cell, and that row's Default cell (its third).
std::map<std::string, std::string> table_switch_defaults(const std::string& manual) {
  std::map<std::string, std::string> defaults;
  bool in_table = false;
  const std::regex quoted("`([^`]*)`");
  for (const std::string& line : lines_of(manual)) {
    if (line.rfind("| Switch |", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.rfind("|", 0) != 0) break;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    for (std::sregex_iterator it(cells[0].begin(), cells[0].end(), quoted), end; it != end; ++it) {
      defaults[switch_name((*it)[1].str())] = cells[2];
    }
  }
  return defaults;
}

std::set<std::string> table_switches(const std::string& manual) {
  std::set<std::string> names;
  for (const auto& [name, default_cell] : table_switch_defaults(manual)) names.insert(name);
  return names;
}

// In the OPTIONS section, the tag line after each ".TP": its words that begin with "/" or
// "\-" (the others are the italic values).
std::set<std::string> page_switches(const std::string& page) {
  std::set<std::string> names;
  bool in_options = false;
  bool tag_next = false;
  for (const std::string& line : lines_of(page)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (line == ".TP") {
      tag_next = true;
      continue;
    }
    if (!tag_next) continue;
    tag_next = false;
    std::istringstream words(line.substr(line.find(' ') + 1));
    for (std::string word; words >> word;) {
      word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
      for (std::size_t at = word.find("\\-"); at != std::string::npos; at = word.find("\\-")) word.erase(at, 1);
      if (!word.empty() && (word[0] == '/' || word[0] == '-')) names.insert(switch_name(word));
    }
  }
  return names;
}

std::set<std::string> missing_from(const std::set<std::string>& names, const std::set<std::string>& others) {
  std::set<std::string> missing;
  std::set_difference(others.begin(), others.end(), names.begin(), names.end(), std::inserter(missing, missing.end()));
  return missing;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

TEST(UsageDocuments, TheUsageTextTheManualPageAndTheManualNameTheSameSwitches) {
  const std::set<std::string> usage = usage_switches(usage_text("quillmark", default_settings()));
  const std::set<std::string> page = page_switches(source_file("doc/quillmark.1.in"));
  const std::set<std::string> manual = table_switches(source_file("doc/manual.md"));
  // The parsers themselves must find the switches, or the comparison proves nothing.
  for (const auto& names : {usage, page, manual}) {
    for (const char* name : {"/l", "/noarm64", "/nobcjppm", "/shard", "/o", "/fb", "/?", "--version"}) {
      EXPECT_EQ(names.count(name), 1u) << name << " in: " << joined(names);
    }
  }
  std::set<std::string> all = usage;
  all.insert(page.begin(), page.end());
  all.insert(manual.begin(), manual.end());
  EXPECT_EQ(joined(missing_from(usage, all)), "") << "missing from the usage text (src/cli/switches.cc)";
  EXPECT_EQ(joined(missing_from(page, all)), "") << "missing from the manual page (doc/quillmark.1.in)";
  EXPECT_EQ(joined(missing_from(manual, all)), "") << "missing from the switch table of doc/manual.md";
}

// Every switch the documents name is one the program knows: none of them draws the
// unknown-switch warning.
TEST(UsageDocuments, EverySwitchTheyNameIsKnown) {
  const std::set<std::string> words = usage_switch_words(usage_text("quillmark", default_settings()));
  EXPECT_GE(words.size(), 30u);
  for (std::string word : words) {
    if (word[0] != '/' || word == "/?") continue;
    if (word.back() == '#') word.back() = '1';  // a value where the usage shows "#"
    run_settings settings;
    EXPECT_NE(apply_switch(word, settings), switch_effect::unknown) << word;
  }
}

// The defaults the usage text shows, by switch: "(default: 512m)" on the switch's line or on
// a line that continues it.
std::map<std::string, std::string> usage_defaults(const std::string& usage) {
  std::map<std::string, std::string> defaults;
  std::string current;
  const std::regex shown(R"(\(default: ([^)]*)\))");
  for (const std::string& line : lines_of(usage)) {
    if (line.rfind("   /", 0) == 0 || line.rfind("   -", 0) == 0)
      current = switch_name(line.substr(3, line.find(' ', 3) - 3));
    const bool of_a_switch = line.rfind("    ", 0) == 0 || line.rfind("   /", 0) == 0 || line.rfind("   -", 0) == 0;
    if (!of_a_switch) current.clear();
    std::smatch found;
    if (!current.empty() && std::regex_search(line, found, shown)) defaults[current] = found[1].str();
  }
  return defaults;
}

// The manual's OPTIONS: the text that follows each switch's tag (tags joined by ".PD 0"
// share the text after the last of them).
std::map<std::string, std::string> page_texts(const std::string& page) {
  std::map<std::string, std::string> texts;
  std::vector<std::string> tagged;  // the switches whose text is being read
  bool in_options = false;
  bool tag_next = false;
  bool text_seen = false;
  for (const std::string& line : lines_of(page)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (line == ".TP") {
      tag_next = true;
      if (text_seen) tagged.clear();
      text_seen = false;
      continue;
    }
    if (tag_next) {
      tag_next = false;
      for (const std::string& name : page_switches(".SH OPTIONS\n.TP\n" + line)) tagged.push_back(name);
      continue;
    }
    if (line.rfind(".PD", 0) == 0) continue;
    text_seen = true;
    for (const auto& name : tagged) texts[name] += line + "\n";
  }
  return texts;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Where the usage text shows a default, the manual page and the manual show the same. The
// archiver's path and the runs at once depend on the machine, and are left out.
TEST(UsageDocuments, TheManualPageAndTheManualShowTheUsageTextsDefaults) {
  const std::map<std::string, std::string> usage = usage_defaults(usage_text("quillmark", default_settings()));
  const std::map<std::string, std::string> page = page_texts(source_file("doc/quillmark.1.in"));
  const std::map<std::string, std::string> manual = table_switch_defaults(source_file("doc/manual.md"));
  // The parsers must find what is there, or the comparison proves nothing.
  EXPECT_EQ(usage.count("/x"), 1u);
  EXPECT_EQ(usage.count("/fb"), 1u);
  EXPECT_EQ(usage.count("/compat"), 1u);
  EXPECT_GE(usage.size(), 10u);
  for (const auto& [name, value] : usage) {
    if (name == "/l" || name == "/j") continue;
    SCOPED_TRACE(name + " (default: " + value + ")");
    const auto text = page.find(name);
    ASSERT_NE(text, page.end()) << "no text in the manual page";
    EXPECT_NE(lower(text->second).find("default: " + lower(value)), std::string::npos) << text->second;
    const auto cell = manual.find(name);
    ASSERT_NE(cell, manual.end()) << "no row in the switch table of doc/manual.md";
    EXPECT_NE(cell->second.find(value), std::string::npos) << "the manual's default:" << cell->second;
  }
}

// Every name the program writes beside its input is told in the manual page's FILES and in
// the manual's "Files it makes" (doc/manual.md).
TEST(UsageDocuments, EveryFileTheProgramMakesIsListed) {
  const archive_paths paths("photos");
  std::vector<std::filesystem::path> names = scratch_names(paths, 2);
  for (const auto& name : {paths.records_file(), paths.checkpoint_archive(), paths.final_archive(),
                           paths.tagged_archive("failed"), paths.scratch_folder}) {
    names.push_back(name);
  }
  const std::string page = source_file("doc/quillmark.1.in");
  const std::string manual_files =
      page.substr(page.find(".SH FILES"), page.find(".SH EXIT STATUS") - page.find(".SH FILES"));
  const std::string manual = source_file("doc/manual.md");
  const std::size_t files_section = manual.find("## Files it makes");
  ASSERT_NE(files_section, std::string::npos) << "doc/manual.md has no \"Files it makes\"";
  const std::string listed_files =
      manual.substr(files_section, manual.find("\n## ", files_section + 1) - files_section);
  const std::regex tag(R"(\(qlmk [^)]*\))");
  std::set<std::string> tags;
  for (const auto& name : names) {
    const std::string text = path_text(name.filename());
    std::smatch found;
    if (std::regex_search(text, found, tag)) tags.insert(found[0].str());
  }
  EXPECT_GE(tags.size(), 15u) << joined(tags);
  for (const std::string& name : tags) {
    EXPECT_NE(manual_files.find(name), std::string::npos) << name << " is missing from the manual page's FILES";
    EXPECT_NE(listed_files.find(name), std::string::npos) << name << " is missing from the manual's \"Files it makes\"";
  }
}

// The manual's ENVIRONMENT names every variable the program reads.
TEST(UsageDocuments, TheManualNamesEveryVariableTheProgramReads) {
  std::set<std::string> read;
  find_slurm_allocation([&](const char* name) -> std::optional<std::string> {
    read.insert(name);
    return std::string("1");
  });
  EXPECT_GE(read.size(), 5u);
  const std::string page = source_file("doc/quillmark.1.in");
  const std::string environment =
      page.substr(page.find(".SH ENVIRONMENT"), page.find(".SH EXAMPLES") - page.find(".SH ENVIRONMENT"));
  for (const std::string& name : read) EXPECT_NE(environment.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace qm
