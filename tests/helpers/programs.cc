#include "helpers/programs.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/archive_paths.h"
#include "platform/subprocess.h"
#include "platform/default_archiver.h"
#include "helpers/temp_folder.h"

namespace qm::testing {
namespace fs = std::filesystem;

program_output run_binary(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& working_dir) {
  program_output output;
  const run_result result = run_process(run_request{program, args, working_dir, {}},
                                        [&](std::string_view piece) { output.out.append(piece); });
  // Standard output has arrived piece by piece through the callback by now; the status and error
  // text come from the finished run.
  output.status = result.exit_status;
  output.err = result.error_text;
#ifdef _WIN32
  // Console programs write their line ends as CR LF there.
  for (std::string* text : {&output.out, &output.err}) {
    // Erasing the CR leaves the LF at the same index, so the search goes on from there: in
    // "a\r\nb" the match at 1 leaves "a\nb".
    for (std::size_t at = 0; (at = text->find("\r\n", at)) != std::string::npos;) text->erase(at, 1);
  }
#endif
  return output;
}

program_output run_quillmark(const std::vector<std::string>& args, const fs::path& working_dir) {
  return run_binary(QUILLMARK_BINARY, args, working_dir);
}

std::string test_archiver() { return default_archiver_path(); }

bool archiver_available() {
  // The static makes the probe run once per process; later calls reuse its answer.
  static const bool available = run_binary(test_archiver(), {"i"}).status == 0;
  return available;
}

bool skipping_is_failure() {
  const char* value = std::getenv("QUILLMARK_TESTS_NO_SKIP");
  // Only the exact value "1" counts; unset, empty or "true" all mean that skipping is allowed.
  return value != nullptr && std::string(value) == "1";
}

program_output run_7zz(const std::vector<std::string>& args, const fs::path& working_dir) {
  return run_binary(test_archiver(), args, working_dir);
}

void make_archive(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& entries,
                  const std::vector<std::string>& switches) {
  // -spd turns off wildcard matching, and the "--" added below ends the switches, so an entry name
  // holding "*" or starting with "-" is taken literally.
  std::vector<std::string> args = {"a", "-bso0", "-bsp0", "-spd"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("--");
  // The archiver runs inside folder, so a relative archive path would otherwise be resolved there
  // and not against the caller's directory.
  args.push_back(path_text(fs::absolute(archive)));
  args.insert(args.end(), entries.begin(), entries.end());
  const program_output result = run_7zz(args, folder);
  if (result.status != 0) throw std::runtime_error("making the test archive failed: " + result.err);
}

std::vector<listing_entry> list_archive(const fs::path& archive) {
  const program_output result = run_7zz({"l", "-slt", "-sccUTF-8", "--", path_text(archive)});
  std::vector<listing_entry> entries = parse_technical_listing(result.out);
  if (lacks_types(entries)) {
    // An archive without attributes tells its folders in the plain listing alone.
    const auto folders = parse_plain_listing_folders(run_7zz({"l", "-ba", "-sccUTF-8", "--", path_text(archive)}).out);
    for (auto& entry : entries) entry.folder = folders.count(entry.path) > 0;
  }
  return entries;
}

namespace {

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint64_t little_endian(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

void make_windows_archive(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& entries,
                          const std::map<std::string, std::uint32_t>& attributes,
                          const std::vector<std::string>& switches) {
  std::vector<std::string> with_plain_header = switches;
  with_plain_header.push_back("-mhc=off");
  make_archive(archive, folder, entries, with_plain_header);
  const std::vector<listing_entry> listed = list_archive(archive);
  std::string bytes = read_file(archive);
  // A plain header ends with its last property, the attributes of every entry in listing
  // order: kAttributes (0x15), its size, "all defined", "not external", 4 bytes each, then
  // the ends of the file list and of the header.
  const std::size_t header = 32 + little_endian(bytes, 12, 8);
  const std::size_t header_size = little_endian(bytes, 20, 8);
  const std::size_t count = listed.size();
  const std::size_t values = header + header_size - 2 - 4 * count;
  if (header + header_size != bytes.size() || count > 31 || static_cast<unsigned char>(bytes[values - 4]) != 0x15 ||
      static_cast<unsigned char>(bytes[values - 3]) != 2 + 4 * count || bytes[values - 2] != 1 || bytes[values - 1] != 0) {
    throw std::runtime_error("the test archive's header is not laid out as expected");
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = attributes.find(listed[i].path);
    if (found == attributes.end()) throw std::runtime_error("no attributes given for \"" + listed[i].path + "\"");
    put_little_endian(bytes, values + 4 * i, found->second);
  }
  put_little_endian(bytes, 28, crc32_of(std::string_view(bytes).substr(header, header_size)));
  put_little_endian(bytes, 8, crc32_of(std::string_view(bytes).substr(12, 20)));
  write_file(archive, bytes);
}

std::vector<std::string> content_summary(const fs::path& archive) {
  std::vector<std::string> lines;
  for (const auto& entry : list_archive(archive)) {
    if (entry.folder) {
      lines.push_back(entry.path + "/");
    } else {
      // An entry listed without a size counts as 0.
      lines.push_back(entry.path + "|" + std::to_string(entry.size.value_or(0)) + "|" + entry.crc + "|" +
                      entry.modified);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// std::hash promises equal values only within one execution, so compare these within a test run
// and don't store them as expected values.
std::string file_checksum(const fs::path& path) { return std::to_string(std::hash<std::string>{}(read_file(path))); }

std::vector<std::string> tree_summary(const fs::path& folder) {
  std::vector<std::string> summary;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Only regular files are summarised, so an empty folder leaves no trace in the result.
    if (entry.is_regular_file()) {
      summary.push_back(path_text(fs::relative(entry.path(), folder)) + "|" + file_checksum(entry.path()));
    }
  }
  std::sort(summary.begin(), summary.end());
  return summary;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(path_text(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qm::testing
