/*
 * Runs the archiver for its banner, reads from it which release this is, and words the answer for
 * logs, records and warnings. identify_archiver gathers the output, parse_archiver_banner goes
 * through it line by line, and version_in_line picks the version word out of a fitting line. Every
 * failure throws before an identity is built, so one that is returned has a version no older than
 * oldest_supported.
 */
#include "sevenzip/archiver_identity.h"
#include "platform/program_location.h"

#include <cctype>

#include "base/errors.h"
#include "base/text_format.h"
#include "sevenzip/seven_zip_command.h"

namespace qm {
namespace {

// Digits, one dot, digits: "26.02" passes, while ".5", "16." and "1.2.3" fail, the last because
// its second dot is not a digit.
bool is_version_word(std::string_view word) {
  const std::size_t dot = word.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (i != dot && !std::isdigit(static_cast<unsigned char>(word[i]))) return false;
  }
  return true;
}

std::optional<archiver_version> version_in_line(std::string_view line) {
  constexpr std::string_view name = "7-Zip";
  if (line.substr(0, name.size()) != name || (line.size() > name.size() && line[name.size()] != ' ')) {
    return std::nullopt;
  }
  std::size_t at = name.size();
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(at, end - at);
    if (word == ":" || word == "Copyright") return std::nullopt;
    // In "7-Zip (a) [64] 16.02 : ..." the words "(a)" and "[64]" fail this test, and "16.02" gives
    // major 16 and minor 2.
    if (is_version_word(word)) {
      const std::size_t dot = word.find('.');
      archiver_version version;
      version.major = std::stoi(std::string(word.substr(0, dot)));
      version.minor = std::stoi(std::string(word.substr(dot + 1)));
      return version;
    }
    at = end;
  }
  return std::nullopt;
}

// Compares as numbers, so 9.20 is older than 16.02; the p7zip flag plays no part.
bool older(const archiver_version& version, const archiver_version& than) {
  return version.major != than.major ? version.major < than.major : version.minor < than.minor;
}

}  // namespace

// The minor was read as a number, so it is padded again: 16 and 2 give "16.02", not "16.2".
std::string archiver_version::text() const { return format_text("%d.%02d", major, minor); }

std::optional<archiver_version> parse_archiver_banner(std::string_view output) {
  std::optional<archiver_version> found;
  std::size_t start = 0;
  while (start < output.size() && !found) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\r')) line.remove_prefix(1);
    found = version_in_line(line);
    start = end + 1;
  }
  // Searched in the whole output, since the mark need not stand in the line that gave the version.
  if (found) found->p7zip = output.find("p7zip Version") != std::string_view::npos;
  return found;
}

archiver_identity identify_archiver(runner& run, const std::string& program) {
  std::string output;
  const run_result result =
      run.run(banner_command(program), [&](std::string_view piece) { output.append(piece); });
  // Tested first, so that an interrupted run is not reported as a broken or foreign archiver.
  if (result.interrupted) throw interrupted_error();
  if (result.exit_status == -1) {
    throw fatal_error("ERROR: the archiver \"" + program + "\" cannot be started: " + result.error_text +
                      "\nName the 7-Zip program with /l (for example /l/usr/bin/7zz).\n");
  }
  const std::optional<archiver_version> version = parse_archiver_banner(output);
  // A readable banner is enough, whatever the exit status; only without one does the status choose
  // between the two messages.
  if (!version && !result.succeeded()) {
    // A 7-Zip that fails (a full disk, a signal) is no other program: pass its message on.
    const std::string message = one_line(result.error_text);
    throw fatal_error("ERROR: \"" + program + "\" failed without printing its banner: " +
                      (message.empty() ? format_text("exit status %d", result.exit_status) : message) + "\n");
  }
  if (!version) {
    throw fatal_error("ERROR: \"" + program +
                      "\" is not a 7-Zip: it printed no 7-Zip banner. Name the 7-Zip program with /l.\n");
  }
  if (older(*version, oldest_supported)) {
    throw fatal_error("ERROR: \"" + program + "\" is 7-Zip " + version->text() + "; 7-Zip " +
                      oldest_supported.text() + " or later is needed.\n");
  }
  return archiver_identity{program, program_location(program), *version};
}

std::string archiver_key(const archiver_identity& archiver) {
  return (archiver.version.p7zip ? "p7zip " : "7-Zip ") + archiver.version.text();
}

std::string archiver_line(const archiver_identity& archiver) {
  return "Archiver: 7-Zip " + archiver.version.text() + " (" + archiver.location + ")\n";
}

std::string archiver_warnings(const archiver_identity& archiver) {
  if (archiver.keeps_fractional_times()) return {};
  return "Warning: this 7-Zip (p7zip) keeps file times to the whole second; the rebuilt archives' "
         "times lose their fractions of a second.\n";
}

}  // namespace qm
