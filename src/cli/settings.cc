#include "cli/settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/text_format.h"
#include "base/text_scan.h"
#include "platform/default_archiver.h"
#include "sevenzip/method_values.h"
#include "trials/trial_engine.h"

namespace qm {
namespace {

// The decimal integer at the start of text: leading blanks and a sign allowed, no digits give 0.
// `used` is how much of the text it took.
std::int32_t leading_integer(std::string_view text, std::size_t& used) {
  const std::string copy(text);
  char* end = nullptr;
  long long value = std::strtoll(copy.c_str(), &end, 10);
  used = static_cast<std::size_t>(end - copy.c_str());
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// "i/N" with i < N.
bool apply_shard(std::string_view text, run_settings& settings) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const auto index = whole_number(text.substr(0, slash));
  const auto count = whole_number(text.substr(slash + 1));
  if (!index || !count || *count == 0 || *index >= *count || *count > UINT32_MAX) return false;
  settings.shard_index = static_cast<std::uint32_t>(*index);
  settings.shard_count = static_cast<std::uint32_t>(*count);
  return true;
}

// The value of "/l#": the command interpreter's surrounding quotes are not part of the path.
std::string unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// A filter's skip switch may carry more letters ("/noarmtx"), unless it begins another
// filter's switch: "/noarm" must end there, or "/noarm64" would mean it.
bool names_skip_switch(std::string_view body, const filter_row& row) {
  const std::string_view name = row.skip_switch;
  if (!starts_with(body, name)) return false;
  for (const filter_row& other : filter_table) {
    if (&other != &row && starts_with(other.skip_switch, name)) return body == name;
  }
  return true;
}

// "   /noarm     - disables ARM executable filter testing": the executable filters by
// switch, then the filters that take a distance.
std::string filter_switch_lines() {
  std::vector<const filter_row*> rows;
  for (const filter_row& row : filter_table) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const filter_row* a, const filter_row* b) {
    if (a->takes_distance != b->takes_distance) return b->takes_distance;
    return !a->takes_distance && std::string_view(a->skip_switch) < std::string_view(b->skip_switch);
  });
  std::string text;
  for (const filter_row* row : rows) {
    text += format_text("   /%-9s - disables %s executable filter testing\n", row->skip_switch, row->name);
  }
  return text;
}

}  // namespace

unsigned usable_processor_count() { return usable_processors().usable; }

std::string processors_line(const processor_count& count) {
  if (count.limited_by.empty() || count.usable >= count.machine) {
    return format_text("Processors: %u, the default of /j#\n", count.usable);
  }
  return format_text("Processors: %u of %u (%s), the default of /j#\n", count.usable, count.machine,
                     count.limited_by.c_str());
}

run_settings default_settings() {
  run_settings settings;
  settings.archiver_path = default_archiver_path();
  settings.jobs = usable_processor_count();
  return settings;
}

void apply_allocation(run_settings& settings, const std::optional<slurm_allocation>& allocation) {
  if (!settings.use_cluster || !allocation) return;
  settings.cluster = allocation;
  if (!settings.jobs_given) settings.jobs = allocation->tasks;
}

switch_effect apply_switch(std::string_view argument, run_settings& settings) {
  return read_switch(argument, settings).effect;
}

switch_reading read_switch(std::string_view argument, run_settings& settings) {
  if (argument.size() < 2 || argument[0] != '/') return {switch_effect::unknown};
  const std::string_view body = argument.substr(1);
  const std::string_view rest = body.substr(1);
  // A switch read from the head of the argument leaves the rest unread ("/zip" is "/z").
  const auto read_up_to = [&](std::size_t read) { return switch_reading{switch_effect::applied, body.substr(read)}; };
  std::size_t used = 0;
  // Whole words before the one-letter switches that take the rest as their value: "/p#"
  // would read "/progress" as a PPMd memory of "rogress", which no archiver accepts.
  if (body == "progress") {
    settings.force_progress = true;
    return {switch_effect::applied};
  }
  if (body == "q") {
    settings.quiet = true;
    return {switch_effect::applied};
  }
  switch (body[0]) {
    case 'l':
      settings.archiver_path = unquoted(rest);
      return {switch_effect::applied};
    // 7-Zip refuses what these do not take in every trial that carries it.
    case 'd':
      if (!rest.empty() && rest.front() == 'm') {
        // "/dm#": no dictionary begins with "m".
        const auto cap = method_size(rest.substr(1));
        settings.decode_memory_cap = cap;
        return {cap && *cap >= smallest_decode_memory_cap && *cap <= largest_method_size ? switch_effect::applied
                                                                                         : switch_effect::invalid};
      }
      settings.dictionary = std::string(rest);
      return {takes_dictionary(rest) ? switch_effect::applied : switch_effect::invalid};
    case 'm':
      settings.match_cycles = std::string(rest);
      return {takes_match_cycles(rest) ? switch_effect::applied : switch_effect::invalid};
    case 'p':
      settings.ppmd_memory = std::string(rest);
      return {takes_ppmd_memory(rest) ? switch_effect::applied : switch_effect::invalid};
    case 'x':
      settings.lzma_offset = leading_integer(rest, used);
      return read_up_to(1 + used);
    case 'z':
      settings.ignore_level = leading_integer(rest, used);
      return read_up_to(1 + used);
    case 'o':
      settings.output_folder = unquoted(rest);
      return {settings.output_folder.empty() ? switch_effect::invalid : switch_effect::applied};
    case 'j': {
      const std::int32_t jobs = leading_integer(rest, used);
      settings.jobs = jobs > 0 ? static_cast<unsigned>(jobs) : usable_processor_count();
      settings.jobs_given = jobs > 0;
      return read_up_to(1 + used);
    }
    default:
      break;
  }
  if (starts_with(body, "Lppm")) {
    if (body.size() > 4 && std::isdigit(static_cast<unsigned char>(body[4]))) {
      settings.ppmd_limit_mb = leading_integer(body.substr(4), used);
      return read_up_to(4 + used);
    }
    return {switch_effect::unknown};
  }
  if (starts_with(body, "skipdir")) {
    settings.skip_dirs = true;
    return read_up_to(7);
  }
  if (body == "noblocks") {
    settings.no_blocks = true;
    return {switch_effect::applied};
  }
  if (starts_with(body, "txz")) return {switch_effect::not_implemented};
  if (body == "fast") {
    settings.fast = true;
    return {switch_effect::applied};
  }
  if (starts_with(body, "report")) {
    // "/report:run.jsonl" reads better than "/reportrun.jsonl"; both are taken.
    std::string_view value = body.substr(6);
    if (!value.empty() && value.front() == ':') value.remove_prefix(1);
    settings.report_path = unquoted(value);
    return {settings.report_path.empty() ? switch_effect::invalid : switch_effect::applied};
  }
  if (starts_with(body, "compat")) {
    settings.compat = parse_reader_target(body.substr(6));
    return {settings.compat ? switch_effect::applied : switch_effect::invalid};
  }
  if (starts_with(body, "shard:")) {
    return {apply_shard(body.substr(6), settings) ? switch_effect::applied : switch_effect::invalid};
  }
  if (body == "cluster" || starts_with(body, "cluster:")) {
    settings.use_cluster = true;
    if (body.size() == 7) return {switch_effect::applied};
    const auto kib = whole_number(body.substr(8));
    if (!kib || *kib > UINT64_MAX / 1024) return {switch_effect::invalid};
    settings.cluster_send_from_bytes = *kib * 1024;
    return {switch_effect::applied};
  }
  if (body == "keep") {
    settings.keep_records = true;
    return {switch_effect::applied};
  }
  if (starts_with(body, "time") && body != "timing") {
    settings.time_budget = starts_with(body, "time:") ? parse_time_budget(body.substr(5)) : std::nullopt;
    return {settings.time_budget ? switch_effect::applied : switch_effect::invalid};
  }
  if (body == "timing") {
    settings.show_timing = true;
    return {switch_effect::applied};
  }
  for (const filter_row& row : filter_table) {
    if (names_skip_switch(body, row)) {
      settings.skipped_filters.set(row.id);
      return read_up_to(std::string_view(row.skip_switch).size());
    }
  }
  for (const codec_skip& skip : codec_skips) {
    for (const std::string_view name : skip.switches) {
      if (!name.empty() && starts_with(body, name)) {
        settings.*skip.flag = true;
        return read_up_to(name.size());
      }
    }
  }
  // Listed in the usage text, but the trials always use fast bytes 5 and solid mode.
  if (starts_with(body, "fb") || (body[0] == 's' && !starts_with(body, "shard"))) return {switch_effect::ignored};
  if (starts_with(body, "shard")) return {switch_effect::invalid};
  return {switch_effect::unknown};
}

std::optional<std::chrono::seconds> parse_time_budget(std::string_view text) {
  std::chrono::seconds total{0};
  if (text.empty()) return std::nullopt;
  while (!text.empty()) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    // A number without its unit, or a unit without its number; at most 9 digits a part.
    if (digits == 0 || digits == std::string_view::npos || digits > 9) return std::nullopt;
    const std::int64_t amount = std::stoll(std::string(text.substr(0, digits)));
    switch (text[digits]) {
      case 'h':
        total += std::chrono::hours(amount);
        break;
      case 'm':
        total += std::chrono::minutes(amount);
        break;
      case 's':
        total += std::chrono::seconds(amount);
        break;
      default:
        return std::nullopt;
    }
    text.remove_prefix(digits + 1);
  }
  // Ten years is no budget any more, and a clock's time points overflow not far beyond.
  if (total.count() <= 0 || total > std::chrono::hours(24 * 365 * 10)) return std::nullopt;
  return total;
}

std::string invalid_switch_message(std::string_view argument) {
  const std::string_view body = argument.substr(1);  // after its "/" or "-"
  if (starts_with(body, "time")) {
    return "ERROR: " + std::string(argument) +
           ": expected /time: and a time above zero in h, m or s: /time:8h, /time:90m, /time:1h30m, /time:600s\n";
  }
  if (starts_with(body, "report")) return "ERROR: /report# needs the name of the report file: /report:run.jsonl\n";
  if (starts_with(body, "shard")) return "ERROR: " + std::string(argument) + ": expected /shard:i/N with 0 <= i < N\n";
  if (starts_with(body, "cluster")) {
    return "ERROR: " + std::string(argument) + ": expected /cluster, or /cluster:# with # the KiB from which a run is sent\n";
  }
  if (starts_with(body, "o")) return "ERROR: /o# needs the folder the results go to: /o/srv/results\n";
  // Read as "/d#", "/p#" and "/m#" whatever follows: "/progres" is a PPMd memory of "rogres".
  const std::string value = "\"" + one_line(std::string(body.substr(1))) + "\"";
  const std::string head = "ERROR: " + one_line(std::string(argument)) + ": read as ";
  if (starts_with(body, "dm")) {
    return "ERROR: " + one_line(std::string(argument)) + ": /dm# caps the memory a result needs to decode: expected "
           "a size from 64k to 4g, such as /dm256m or /dm64m\n";
  }
  switch (body.front()) {
    case 'd':
      return head + "/d# with the dictionary size " + value +
             ", which 7-Zip does not take: expected a size up to 4g, such as /d512m, /d64m or /d1g\n";
    case 'p':
      return head + "/p# with the PPMd memory " + value +
             ", which 7-Zip does not take: expected a size from 64k to 4g, such as /p2048m or /p256m\n";
    case 'm':
      return head + "/m# with the match finder cycles " + value +
             ", which 7-Zip does not take: expected a whole number up to 4294967295\n";
    default:
      break;
  }
  return compat_message;
}

std::string unread_switch_warning(std::string_view argument, std::string_view unread) {
  const std::string_view read = argument.substr(0, argument.size() - unread.size());
  return "Warning: read \"" + one_line(std::string(argument)) + "\" as \"" + one_line(std::string(read)) + "\": \"" +
         one_line(std::string(unread)) + "\" was left unread\n";
}

std::string unused_switch_warning(std::string_view argument) {
  return "Warning: \"" + one_line(std::string(argument)) + "\" comes after the last input: it applies to nothing\n";
}

std::string unknown_switch_warning(std::string_view argument) {
  return "Warning: ignored the unknown switch \"" + one_line(std::string(argument)) + "\"\n";
}

std::string version_text() {
  const std::string_view banner = banner_text;
  return std::string(banner.substr(0, banner.find('\n') + 1)) + "Package: quillmark " + QUILLMARK_PACKAGE_VERSION +
         "\n";
}

std::string usage_text(std::string_view program_name, const run_settings& defaults) {
  std::string text;
  text +=
      "This program will test various 7-ZIP switches known to improve\ncompression ratio. Original file is not "
      "automatically removed.\n\n";
  text += "Usage: " + std::string(program_name) + " [<switches>] <archive name> [<switches>] <archive name> ...\n\n";
  text +=
      "Inputs: a 7z archive, named without its \".7z\"; any other archive 7-Zip reads\n"
      "(zip, tar, .tar.gz, .tgz, .tar.bz2, .tar.xz, .tar.zst, ...), named in full;\n"
      "a folder, which is only read. Each is rebuilt beside itself into\n"
      "   <name> (qlmk final best).7z           for <name>.7z\n"
      "   <file> (qlmk final best).7z           for other archives (photos.zip (qlmk final best).7z)\n"
      "   <folder> (folder) (qlmk final best).7z for a folder\n"
      "and verified against the input, entry by entry: path, type, size, CRC, times,\n"
      "attributes and link target.\n\n";
  text += "Switches:\n";
  text += "   /l#        - 7z executable (default: " + defaults.archiver_path + ")\n";
  text += "   /d#        - dictionary size (default: " + defaults.dictionary + ")\n";
  text += format_text("   /fb#       - Fast Bytes for tests (default: %d)\n", trial_fast_bytes);
  text += "   /p#        - PPMd memory (default: " + defaults.ppmd_memory + ")\n";
  text += "   /s#        - solid block size (default: on)\n";
  text += "   /m#        - match finder cycles (default: " + defaults.match_cycles + ")\n";
  text += "   /x#        - -best size offset LZMA must win over other codecs\n";
  text += format_text("                with its custom LCLPPB during per file tests(default: %d)\n", 0);
  text += "   /z#        - special switch to ignore stuff / file tests (default: 3)\n";
  text += "                0 - do not ignore anything (a lot of blocks)\n";
  text += "                1 - ignore PB\n";
  text += "                2 - +ignore LP\n";
  text += "                3 - +ignore LC/o and LZMA, LZMA2 = the same\n";
  text += "                4 - +ignore compression mode\n\n";
  text += format_text("   /j#        - archiver runs at once (default: %u, the processors it may use)\n", defaults.jobs);
  text += "   /cluster   - inside a Slurm allocation: archiver runs that compress at least\n";
  text += "                512 KiB (/cluster:# KiB) as job steps on its CPUs, the rest\n";
  text += "                here; /j then defaults to the allocation's CPUs\n";
  text += "   /time#     - end each input by this time with a finished, verified result:\n";
  text += "                /time:8h, /time:90m, /time:1h30m, /time:600s; the search does\n";
  text += "                what fits (7-Zip's own archives, /fast, then the full search)\n";
  text += "   /timing    - report the time spent outside archiver runs, and each phase's cost\n";
  text += "   /q         - quiet: only warnings, errors and the summary lines\n";
  text += "   /progress  - show the progress figures also when the output is not a terminal\n";
  text +=
      "   /fast      - quick search: small files in batches, filters from the content,\n"
      "                ordered searches instead of full sweeps, samples of big data\n";
  text +=
      "   /report#   - append a JSON report of each input to this file, one line per input\n"
      "                (JSON Lines; /report:run.jsonl): sizes, savings, runs and time per\n"
      "                phase, archiver, settings, each file's and group's methods, warnings\n";
  text += "   /compat#   - the result must open with these readers, joined by commas: a\n";
  text += "                7-Zip release as -myv writes it (1602, 2300, 2403), libarchive\n";
  text += "                (3.6), libarchive3.7, libarchive3.8, unar (The Unarchiver),\n";
  text += "                py7zr (1.x), py7zr0.11, sharpcompress, jbinding (7-Zip-JBinding);\n";
  text += "                methods one of them cannot decode are never tried\n";
  text += "                (default: every method)\n";
  text += "                7-Zip before 23.00 lacks ARM64, before 24.03 RISCV; the manual\n";
  text += "                tells what each of the others lacks\n";
  text += "   /dm#       - the most memory the result may need to decode: its largest\n";
  text += "                dictionary or PPMd memory, /dm256m (default: no cap)\n";
  text +=
      "   /noblocks  - no block stage: do not measure each solid block alone, finish\n"
      "                its method (codec, match finder, fast bytes, lc, PPMd order)\n"
      "                and let its archive compete with the search's result\n";
  text += "   /keep      - keep the records files after a good run\n";
  text += "   /shard:i/N - search only share i of N of the files (0 <= i < N), record them, make no archive\n";
  text +=
      "   /o#        - write the result and every work file into this folder (it must\n"
      "                exist) instead of beside the input, whose folder is then only read\n";
  text += "   /?         - print this text and exit (or -h, --help)\n";
  text += "   --version  - print the version line and exit\n";
  text += filter_switch_lines();
  text += "   /noexeppm  - disables PPMd/Bzip2 tests for executable filters (or /nobcjppm)\n";
  text += "   /nodeflate - disables Deflate compression test\n";
  text += "   /nobzip    - disables Bzip2 compression test\n";
  text += "   /Lppm#     - limit PPMd tests to files of size <=#MB\n";
  text +=
      "   /skipdir   - skip adding directories information, they will have missing\n                attributes and "
      "time, empty ones will not be preset,\n                this reduces archive size by few bytes/directory\n";
  text += "   /txz       - use xz instead of 7z [not fully implemented - requires more work]\n\n";
  text += "Support the author: https://github.com/orvandel/quillmark\n\n";
  return text;
}

}  // namespace qm
