#include "cli/switches.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "base/text_format.h"
#include "base/text_scan.h"
#include "cli/settings.h"
#include "sevenzip/method_values.h"

namespace qm {
namespace {

// How a switch's name meets an argument: as the whole of it after the "/" ("/fast"), or as
// its head, the switch reading what follows ("/d64m"; "/zip" is "/z" with "ip" left unread).
enum class name_match { whole, head };

// Reads what follows the switch's name into the settings.
using value_reader = std::function<switch_reading(std::string_view rest, run_settings& settings)>;
// The error for an argument whose value the switch refused.
using refusal_text = std::function<std::string(std::string_view argument, std::string_view rest)>;
// The default the usage text shows in the place of "%s".
using shown_default = std::function<std::string(const run_settings& defaults)>;

struct switch_row {
  std::string_view name;  // after the "/"
  name_match match;
  value_reader read;  // none: acted on before any switch is read (cli/app.cc)
  // In the usage text: "/d#" and the lines after its " - ", the later ones indented under the
  // first; none for a switch another's line names.
  std::string usage_name = {};
  std::string usage = {};
  shown_default shown = nullptr;
  refusal_text refusal = nullptr;
};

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

// The value of "/l#", "/o#" and "/report#": the command interpreter's surrounding quotes are
// not part of the path.
std::string unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

switch_reading effect_only(switch_effect effect) { return {effect}; }
switch_reading applied_if(bool valid) { return {valid ? switch_effect::applied : switch_effect::invalid}; }

// The kinds of value most switches take.

// A flag; the letters after its name stay unread ("/skipdirs").
value_reader sets_flag(bool run_settings::*field) {
  return [field](std::string_view rest, run_settings& settings) {
    settings.*field = true;
    return switch_reading{switch_effect::applied, rest};
  };
}

// A level: the row of the levels' table every search reads.
value_reader sets_level(level_id id) {
  return [id](std::string_view rest, run_settings& settings) {
    settings.level = level_of(id);
    return switch_reading{switch_effect::applied, rest};
  };
}

// A value 7-Zip is given as typed, refused where every trial that carries it would fail.
value_reader sets_method_value(std::string run_settings::*field, bool (*takes)(std::string_view)) {
  return [field, takes](std::string_view rest, run_settings& settings) {
    settings.*field = std::string(rest);
    return applied_if(takes(rest));
  };
}

// The decimal integer at the start of the rest; what follows it stays unread.
value_reader sets_leading_number(std::int32_t run_settings::*field) {
  return [field](std::string_view rest, run_settings& settings) {
    std::size_t used = 0;
    settings.*field = leading_integer(rest, used);
    return switch_reading{switch_effect::applied, rest.substr(used)};
  };
}

// A switch the usage text lists that changes nothing: the trials always use fast bytes 5
// and solid mode.
switch_reading read_ignored(std::string_view, run_settings&) { return effect_only(switch_effect::ignored); }

switch_reading read_not_implemented(std::string_view, run_settings&) {
  return effect_only(switch_effect::not_implemented);
}

// The switches with a value of their own kind.

switch_reading read_archiver_path(std::string_view rest, run_settings& settings) {
  settings.archiver_path = unquoted(rest);
  return effect_only(switch_effect::applied);
}

switch_reading read_jobs(std::string_view rest, run_settings& settings) {
  std::size_t used = 0;
  const std::int32_t jobs = leading_integer(rest, used);
  settings.jobs = jobs > 0 ? static_cast<unsigned>(jobs) : usable_processor_count();
  settings.jobs_given = jobs > 0;
  return {switch_effect::applied, rest.substr(used)};
}

// "/Lppm" must be followed by a digit.
switch_reading read_ppmd_limit(std::string_view rest, run_settings& settings) {
  if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest.front()))) return effect_only(switch_effect::unknown);
  std::size_t used = 0;
  settings.ppmd_limit_mb = leading_integer(rest, used);
  return {switch_effect::applied, rest.substr(used)};
}

switch_reading read_decode_memory_cap(std::string_view rest, run_settings& settings) {
  const auto cap = method_size(rest);
  settings.decode_memory_cap = cap;
  return applied_if(cap && *cap >= smallest_decode_memory_cap && *cap <= largest_method_size);
}

switch_reading read_output_folder(std::string_view rest, run_settings& settings) {
  settings.output_folder = unquoted(rest);
  return applied_if(!settings.output_folder.empty());
}

// "/report:run.jsonl" reads better than "/reportrun.jsonl"; both are taken.
switch_reading read_report_path(std::string_view rest, run_settings& settings) {
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  settings.report_path = unquoted(rest);
  return applied_if(!settings.report_path.empty());
}

switch_reading read_compat(std::string_view rest, run_settings& settings) {
  settings.compat = parse_reader_target(rest);
  return applied_if(settings.compat.has_value());
}

// ":i/N" with i < N.
switch_reading read_shard(std::string_view rest, run_settings& settings) {
  if (rest.empty() || rest.front() != ':') return effect_only(switch_effect::invalid);
  rest.remove_prefix(1);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return effect_only(switch_effect::invalid);
  const auto index = whole_number(rest.substr(0, slash));
  const auto count = whole_number(rest.substr(slash + 1));
  if (!index || !count || *count == 0 || *index >= *count || *count > UINT32_MAX) {
    return effect_only(switch_effect::invalid);
  }
  settings.shard_index = static_cast<std::uint32_t>(*index);
  settings.shard_count = static_cast<std::uint32_t>(*count);
  return effect_only(switch_effect::applied);
}

// "/cluster", or "/cluster:#" with # in KiB.
switch_reading read_cluster(std::string_view rest, run_settings& settings) {
  if (!rest.empty() && rest.front() != ':') return effect_only(switch_effect::unknown);
  settings.use_cluster = true;
  if (rest.empty()) return effect_only(switch_effect::applied);
  const auto kib = whole_number(rest.substr(1));
  if (!kib || *kib > UINT64_MAX / 1024) return effect_only(switch_effect::invalid);
  settings.cluster_send_from_bytes = *kib * 1024;
  return effect_only(switch_effect::applied);
}

switch_reading read_time_budget(std::string_view rest, run_settings& settings) {
  settings.time_budget = !rest.empty() && rest.front() == ':' ? parse_time_budget(rest.substr(1)) : std::nullopt;
  return applied_if(settings.time_budget.has_value());
}

// What a switch says of a value it refuses.

// A one-letter switch reads whatever follows it, and says so: "/progres" is a PPMd memory of
// "rogres".
refusal_text read_as(std::string what, std::string expected) {
  return [what, expected](std::string_view argument, std::string_view rest) {
    return "ERROR: " + one_line(std::string(argument)) + ": read as " + what + " \"" + one_line(std::string(rest)) +
           "\", which 7-Zip does not take: expected " + expected + "\n";
  };
}

refusal_text fixed_refusal(std::string message) {
  return [message](std::string_view, std::string_view) { return message; };
}

std::string decode_memory_refusal(std::string_view argument, std::string_view) {
  return "ERROR: " + one_line(std::string(argument)) + ": /dm# caps the memory a result needs to decode: expected "
         "a size from 64k to 4g, such as /dm256m or /dm64m\n";
}

std::string time_refusal(std::string_view argument, std::string_view) {
  return "ERROR: " + std::string(argument) +
         ": expected /time: and a time above zero in h, m or s: /time:8h, /time:90m, /time:1h30m, /time:600s\n";
}

std::string shard_refusal(std::string_view argument, std::string_view) {
  return "ERROR: " + std::string(argument) + ": expected /shard:i/N with 0 <= i < N\n";
}

std::string cluster_refusal(std::string_view argument, std::string_view) {
  return "ERROR: " + std::string(argument) + ": expected /cluster, or /cluster:# with # the KiB from which a run is sent\n";
}

// The defaults the usage text shows.
shown_default shows(std::string run_settings::*field) {
  return [field](const run_settings& defaults) { return defaults.*field; };
}
shown_default shows(std::int32_t run_settings::*field) {
  return [field](const run_settings& defaults) { return std::to_string(defaults.*field); };
}

// "   /noarm     - disables ARM executable filter testing": the executable filters by
// switch, then the filters that take a distance. A skip switch may carry more letters
// ("/noarmtx"), unless it begins another filter's: "/noarm" must end there, or "/noarm64"
// would mean it.
std::vector<switch_row> filter_skip_rows() {
  std::vector<const filter_row*> filters;
  for (const filter_row& row : filter_table) filters.push_back(&row);
  std::stable_sort(filters.begin(), filters.end(), [](const filter_row* a, const filter_row* b) {
    if (a->takes_distance != b->takes_distance) return b->takes_distance;
    return !a->takes_distance && std::string_view(a->skip_switch) < std::string_view(b->skip_switch);
  });
  std::vector<switch_row> rows;
  for (const filter_row* filter : filters) {
    const std::string_view name = filter->skip_switch;
    const bool begins_another = std::any_of(std::begin(filter_table), std::end(filter_table), [&](const filter_row& other) {
      return &other != filter && starts_with(other.skip_switch, name);
    });
    const std::uint8_t id = filter->id;
    rows.push_back({name, begins_another ? name_match::whole : name_match::head,
                    [id](std::string_view rest, run_settings& settings) {
                      settings.skipped_filters.set(id);
                      return switch_reading{switch_effect::applied, rest};
                    },
                    "/" + std::string(name), format_text("disables %s executable filter testing", filter->name)});
  }
  return rows;
}

// Every switch, in the order of the usage text. An argument is read by the longest name that
// meets it, so the order decides nothing else: "/dm64m" is "/dm#", not "/d#" with "m64m";
// "/progress" is itself, "/progres" a PPMd memory of "rogres"; "/shard3" is a "/shard" that
// lacks its ":", not "/s#".
std::vector<switch_row> make_switch_table() {
  using enum name_match;
  std::vector<switch_row> rows = {
      {"l", head, read_archiver_path, "/l#", "7z executable (default: %s)", shows(&run_settings::archiver_path)},
      {"d", head, sets_method_value(&run_settings::dictionary, takes_dictionary), "/d#", "dictionary size (default: %s)",
       shows(&run_settings::dictionary),
       read_as("/d# with the dictionary size", "a size up to 4g, such as /d512m, /d64m or /d1g")},
      {"fb", head, read_ignored, "/fb#", "Fast Bytes for tests (default: %s)",
       [](const run_settings&) { return std::to_string(trial_fast_bytes); }},
      {"p", head, sets_method_value(&run_settings::ppmd_memory, takes_ppmd_memory), "/p#", "PPMd memory (default: %s)",
       shows(&run_settings::ppmd_memory),
       read_as("/p# with the PPMd memory", "a size from 64k to 4g, such as /p2048m or /p256m")},
      {"s", head, read_ignored, "/s#", "solid block size (default: on)"},
      {"m", head, sets_method_value(&run_settings::match_cycles, takes_match_cycles), "/m#",
       "match finder cycles (default: %s)", shows(&run_settings::match_cycles),
       read_as("/m# with the match finder cycles", "a whole number up to 4294967295")},
      {"x", head, sets_leading_number(&run_settings::lzma_offset), "/x#",
       "-best size offset LZMA must win over other codecs\n"
       "with its custom LCLPPB during per file tests(default: %s)",
       shows(&run_settings::lzma_offset)},
      {"z", head, sets_leading_number(&run_settings::ignore_level), "/z#",
       "special switch to ignore stuff / file tests (default: %s)\n"
       "0 - do not ignore anything (a lot of blocks)\n"
       "1 - ignore PB\n"
       "2 - +ignore LP\n"
       "3 - +ignore LC/o and LZMA, LZMA2 = the same\n"
       "4 - +ignore compression mode\n",
       shows(&run_settings::ignore_level)},
      {"j", head, read_jobs, "/j#", "archiver runs at once (default: %s, the processors it may use)",
       [](const run_settings& defaults) { return std::to_string(defaults.jobs); }},
      {"cluster", head, read_cluster, "/cluster",
       "inside a Slurm allocation: archiver runs that compress at least\n"
       "512 KiB (/cluster:# KiB) as job steps on its CPUs, the rest\n"
       "here; /j then defaults to the allocation's CPUs",
       nullptr, cluster_refusal},
      {"time", head, read_time_budget, "/time#",
       "end each input by this time with a finished, verified result:\n"
       "/time:8h, /time:90m, /time:1h30m, /time:600s; the search does\n"
       "what fits (7-Zip's own archives, /fast, then the full search)",
       nullptr, time_refusal},
      {"timing", whole, sets_flag(&run_settings::show_timing), "/timing",
       "report the time spent outside archiver runs, and each phase's cost"},
      {"q", whole, sets_flag(&run_settings::quiet), "/q", "quiet: only warnings, errors and the summary lines"},
      {"progress", whole, sets_flag(&run_settings::force_progress), "/progress",
       "show the progress figures also when the output is not a terminal"},
      {"fast", whole, sets_level(level_id::fast), "/fast",
       "quick search: small files in batches, filters from the content,\n"
       "ordered searches instead of full sweeps, samples of big data"},
      {"report", head, read_report_path, "/report#",
       "append a JSON report of each input to this file, one line per input\n"
       "(JSON Lines; /report:run.jsonl): sizes, savings, runs and time per\n"
       "phase, archiver, settings, each file's and group's methods, warnings",
       nullptr, fixed_refusal("ERROR: /report# needs the name of the report file: /report:run.jsonl\n")},
      {"compat", head, read_compat, "/compat#",
       "the result must open with these readers, joined by commas: a\n"
       "7-Zip release as -myv writes it (1602, 2300, 2403), libarchive\n"
       "(3.6), libarchive3.7, libarchive3.8, unar (The Unarchiver),\n"
       "py7zr (1.x), py7zr0.11, sharpcompress, jbinding (7-Zip-JBinding);\n"
       "methods one of them cannot decode are never tried\n"
       "(default: every method)\n"
       "7-Zip before 23.00 lacks ARM64, before 24.03 RISCV; the manual\n"
       "tells what each of the others lacks",
       nullptr, fixed_refusal(compat_message)},
      {"dm", head, read_decode_memory_cap, "/dm#",
       "the most memory the result may need to decode: its largest\n"
       "dictionary or PPMd memory, /dm256m (default: no cap)",
       nullptr, decode_memory_refusal},
      {"noblocks", whole, sets_flag(&run_settings::no_blocks), "/noblocks",
       "no block stage: do not measure each solid block alone, finish\n"
       "its method (codec, match finder, fast bytes, lc, PPMd order)\n"
       "and let its archive compete with the search's result"},
      {"keep", whole, sets_flag(&run_settings::keep_records), "/keep", "keep the records files after a good run"},
      {"shard", head, read_shard, "/shard:i/N",
       "search only share i of N of the files (0 <= i < N), record them, make no archive", nullptr, shard_refusal},
      {"o", head, read_output_folder, "/o#",
       "write the result and every work file into this folder (it must\n"
       "exist) instead of beside the input, whose folder is then only read",
       nullptr, fixed_refusal("ERROR: /o# needs the folder the results go to: /o/srv/results\n")},
      {"?", whole, nullptr, "/?", "print this text and exit (or -h, --help)"},
      {"-version", whole, nullptr, "--version", "print the version line and exit"},
  };
  for (switch_row& row : filter_skip_rows()) rows.push_back(std::move(row));
  const std::vector<switch_row> last = {
      // "/noexeppm" leaves out PPMd and Bzip2 for every file, whatever its filter.
      {"noexeppm", head, sets_flag(&run_settings::no_exe_ppmd), "/noexeppm",
       "disables PPMd/Bzip2 tests for executable filters (or /nobcjppm)"},
      {"nobcjppm", head, sets_flag(&run_settings::no_exe_ppmd)},
      {"nodeflate", head, sets_flag(&run_settings::no_deflate), "/nodeflate", "disables Deflate compression test"},
      {"nobzip", head, sets_flag(&run_settings::no_bzip2), "/nobzip", "disables Bzip2 compression test"},
      {"Lppm", head, read_ppmd_limit, "/Lppm#", "limit PPMd tests to files of size <=#MB"},
      {"skipdir", head, sets_flag(&run_settings::skip_dirs), "/skipdir",
       "skip adding directories information, they will have missing\n"
       "attributes and time, empty ones will not be preset,\n"
       "this reduces archive size by few bytes/directory"},
      {"txz", head, read_not_implemented, "/txz", "use xz instead of 7z [not fully implemented - requires more work]"},
  };
  rows.insert(rows.end(), last.begin(), last.end());
  return rows;
}

const std::vector<switch_row>& switch_table() {
  static const std::vector<switch_row> table = make_switch_table();
  return table;
}

// The switch the text after the "/" names: the longest name that meets it.
const switch_row* find_switch(std::string_view body) {
  const switch_row* found = nullptr;
  for (const switch_row& row : switch_table()) {
    if (!row.read) continue;
    const bool meets = row.match == name_match::whole ? body == row.name : starts_with(body, row.name);
    if (meets && (!found || row.name.size() > found->name.size())) found = &row;
  }
  return found;
}

// "   /d#        - dictionary size (default: 512m)", and the lines that continue it.
std::string usage_lines(const switch_row& row, const run_settings& defaults) {
  std::string description = row.usage;
  if (row.shown) {
    const std::size_t at = description.find("%s");
    if (at != std::string::npos) description.replace(at, 2, row.shown(defaults));
  }
  std::string text = format_text("   %-10s - ", row.usage_name.c_str());
  std::size_t start = 0;
  for (bool first = true; start <= description.size(); first = false) {
    std::size_t end = description.find('\n', start);
    if (end == std::string::npos) end = description.size();
    const std::string_view line = std::string_view(description).substr(start, end - start);
    if (!first && !line.empty()) text += std::string(16, ' ');
    text += std::string(line) + "\n";
    start = end + 1;
  }
  return text;
}

}  // namespace

switch_effect apply_switch(std::string_view argument, run_settings& settings) {
  return read_switch(argument, settings).effect;
}

switch_reading read_switch(std::string_view argument, run_settings& settings) {
  if (argument.size() < 2 || argument[0] != '/') return {switch_effect::unknown};
  const std::string_view body = argument.substr(1);
  const switch_row* row = find_switch(body);
  if (row == nullptr) return {switch_effect::unknown};
  return row->read(body.substr(row->name.size()), settings);
}

std::string invalid_switch_message(std::string_view argument) {
  const switch_row* row = argument.empty() ? nullptr : find_switch(argument.substr(1));
  if (row == nullptr || !row->refusal) return "ERROR: " + one_line(std::string(argument)) + ": cannot be used\n";
  return row->refusal(argument, argument.substr(1 + row->name.size()));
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
  for (const switch_row& row : switch_table()) {
    if (!row.usage_name.empty()) text += usage_lines(row, defaults);
  }
  text += "\n";
  text += "Support the author: https://github.com/orvandel/quillmark\n\n";
  return text;
}

}  // namespace qm
