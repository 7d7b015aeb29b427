#include "sevenzip/archive_checks.h"

#include <charconv>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "sevenzip/listing.h"
#include "sevenzip/seven_zip_command.h"
#include "platform/subprocess.h"
#include "base/text_format.h"

namespace qm {
namespace {

// A listing reports a damaged archive ("ERRORS:" and the reason) on standard output.
std::string errors_in_output(std::string_view text) {
  // Collects from a line starting with "ERROR" up to a blank line or a "name = value" line, joined
  // by blanks: "ERRORS:" followed by "Headers Error" becomes "ERRORS: Headers Error".
  std::string found;
  bool in_error = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline end is npos, and end + 1 would wrap to 0: nothing would be removed
    // and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.rfind("ERROR", 0) == 0) {
      in_error = true;
    } else if (line.empty() || line.find(" = ") != std::string_view::npos) {
      in_error = false;
    }
    if (in_error) found += (found.empty() ? "" : " ") + std::string(line);
  }
  return found;
}

std::string run_capturing(runner& run, const run_request& request, const std::string& what) {
  std::string out;
  // The pieces are joined before parsing, so a line split between two of them does no harm.
  const run_result result = run.run(request, [&](std::string_view piece) { out.append(piece); });
  check_run(result, what, out);
  return out;
}

bool is_rule(std::string_view line) { return line.rfind("-------- ", 0) == 0; }

// "363A3020             6  sub/b c.txt": the CRC, the size right-aligned, two blanks, the
// name as it is (it may begin with a blank).
bool parse_hash_line(std::string_view line, std::string& name, file_hash& hash) {
  if (line.size() < 9 || line[8] != ' ') return false;
  hash.crc = std::string(line.substr(0, 8));
  std::size_t at = 9;
  while (at < line.size() && line[at] == ' ') ++at;
  const char* begin = line.data() + at;
  const auto [end, error] = std::from_chars(begin, line.data() + line.size(), hash.size);
  if (error != std::errc() || end == begin) return false;
  at = static_cast<std::size_t>(end - line.data());
  // Exactly two blanks are taken off, so a further blank stays part of the name. A line that ends
  // after the size fails here too.
  if (line.substr(at, 2) != "  ") return false;
  name = listed_path(line.substr(at + 2));
  if (hash.size == 0) hash.crc.clear();  // as archive listings show empty files
  return true;
}

}  // namespace

void check_run(const run_result& result, const std::string& what, std::string_view output) {
  // An interrupt comes before the result: even a run that succeeded throws once one is requested.
  if (result.interrupted || interrupt_requested()) throw interrupted_error();
  if (result.succeeded()) return;
  if (!result.launch_error.empty()) throw run_incomplete_error(what + ": " + one_line(result.launch_error));
  std::string message = one_line(result.error_text);
  if (message.empty()) message = errors_in_output(output);
  if (message.empty()) message = format_text("exit status %d", result.exit_status);
  // 7-Zip's own statuses end at 8, and 255 when it was stopped; above 128 a signal ended it.
  if (result.exit_status < 0 || result.exit_status > 128) throw run_incomplete_error(what + ": " + message);
  throw archive_error(what + ": " + message);
}

std::map<std::string, file_hash> parse_hash_output(std::string_view text) {
  std::map<std::string, file_hash> table;
  int rules = 0;
  // File lines stand between two rules. Stopping at the second keeps the totals below it from
  // being read as a file.
  while (!text.empty() && rules < 2) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_rule(line)) {
      ++rules;
      continue;
    }
    std::string name;
    file_hash hash;
    if (rules == 1 && parse_hash_line(line, name, hash)) table[name] = hash;
  }
  return table;
}

std::map<std::string, file_hash> hash_files(runner& run, const std::string& archiver, const std::filesystem::path& folder,
                                            const std::vector<std::string>& files,
                                            const std::filesystem::path& list_file) {
  if (files.empty()) return {};
  const std::string out =
      run_capturing(run, hashing_command(archiver, folder, list_file), "cannot compute the CRCs of the files");
  std::map<std::string, file_hash> table = parse_hash_output(out);
  // parse_hash_output skips lines it cannot read without a word, so a file the archiver left out
  // shows up here. The names must be spelled as listed_path returns them, or the lookup misses.
  for (const auto& file : files) {
    if (!table.count(file)) throw archive_error("cannot compute the CRC of \"" + file + "\"");
  }
  return table;
}

archive_listing list_archive_contents(runner& run, const std::string& archiver, const std::filesystem::path& archive) {
  const std::string out =
      run_capturing(run, listing_command(archiver, archive), "cannot list \"" + path_text(archive) + "\"");
  return archive_listing{parse_archive_type(out), parse_technical_listing(out), parse_volumes_size(out)};
}

archive_listing list_archive_typed(runner& run, const std::string& archiver, const std::filesystem::path& archive) {
  archive_listing listing = list_archive_contents(run, archiver, archive);
  if (lacks_types(listing.entries)) {
    // Without attributes a 7z's technical listing does not tell a folder from an empty file;
    // its plain listing does.
    const std::set<std::string> folders = parse_plain_listing_folders(
        run_capturing(run, plain_listing_command(archiver, archive), "cannot list \"" + path_text(archive) + "\""));
    for (auto& entry : listing.entries) entry.folder = folders.count(entry.path) > 0;
  }
  return listing;
}

std::vector<listing_entry> list_archive_entries(runner& run, const std::string& archiver,
                                                const std::filesystem::path& archive) {
  return list_archive_contents(run, archiver, archive).entries;
}

std::optional<std::uint64_t> parse_data_crc_sum(std::string_view text) {
  static constexpr std::string_view head = "CRC32  for data:";
  const std::size_t at = text.find(head);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(at + head.size());
  value = value.substr(0, value.find_first_of("\r\n"));
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  const auto hex = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t number = 0;
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
  };
  const std::size_t dash = value.find('-');
  const auto low = hex(value.substr(0, dash));
  if (!low) return std::nullopt;
  if (dash == std::string_view::npos) return *low;
  const auto carry = hex(value.substr(dash + 1));
  if (!carry) return std::nullopt;
  return (*carry << 32) | *low;
}

std::uint64_t archive_data_crc_sum(runner& run, const std::string& archiver, const std::filesystem::path& archive) {
  const std::string out =
      run_capturing(run, data_hash_test_command(archiver, archive), "\"" + path_text(archive) + "\" does not test clean");
  const auto sum = parse_data_crc_sum(out);
  if (!sum) throw archive_error("the archiver's test of \"" + path_text(archive) + "\" gave no CRC of its data");
  return *sum;
}

void test_archive_integrity(runner& run, const std::string& archiver, const std::filesystem::path& archive) {
  // The captured text is dropped on success; it serves check_run as a source for the error
  // message.
  run_capturing(run, integrity_test_command(archiver, archive), "\"" + path_text(archive) + "\" does not test clean");
}

}  // namespace qm
