#include "pipeline/reports/json_report.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/archive_paths.h"
#include "base/text_scan.h"
#include "sevenzip/readers.h"
#include "assembly/rivals/one_shot.h"
#include "pipeline/road/block_phase.h"
#include "search/batch_sizes.h"
#include "search/record.h"

namespace qm {
namespace {

using nlohmann::ordered_json;

// Two lower-case digits per byte, high half first: the byte E9 gives "e9". The cast to unsigned
// char matters where char is signed: such a byte would be negative, and so would the index into
// digits.
std::string hex_bytes(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += digits[value >> 4];
    text += digits[value & 0x0F];
  }
  return text;
}

// A message for people: bytes that are not UTF-8 become U+FFFD.
ordered_json readable(const std::string& text) {
  if (valid_utf8(text)) return text;
  // dump() with the replace handler writes the text with its bad bytes exchanged, and parsing that
  // gives back a plain string value. The strict dump() at the end of report_line then accepts it.
  return ordered_json::parse(ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

// JSON strings are Unicode, names are bytes: a name that is not UTF-8 is written readably
// (U+FFFD for the bytes that are not) and, exactly, as hexadecimal bytes in "<key>_hex".
void put_name(ordered_json& object, const std::string& key, const std::string& name) {
  object[key] = readable(name);
  // The extra key appears only for such a name, so its presence tells a reader that the readable
  // form has lost bytes.
  if (!valid_utf8(name)) object[key + "_hex"] = hex_bytes(name);
}

// The list form of put_name: readable names under the key and, when needed, a second list with the
// exact bytes.
void put_names(ordered_json& object, const std::string& key, const std::vector<std::string>& names) {
  ordered_json list = ordered_json::array();
  bool all_utf8 = true;
  for (const auto& name : names) {
    list.push_back(readable(name));
    all_utf8 = all_utf8 && valid_utf8(name);
  }
  object[key] = std::move(list);
  if (all_utf8) return;
  ordered_json exact = ordered_json::array();
  // One bad name puts the whole list into hexadecimal, the good names too, so that both lists have
  // the same length and an index means the same name in each.
  for (const auto& name : names) exact.push_back(hex_bytes(name));
  object[key + "_hex"] = std::move(exact);
}

// The change from `before` to `after`: positive when `after` is smaller.
ordered_json saving(std::uint64_t before, std::uint64_t after) {
  ordered_json object;
  // Both sizes become signed before the subtraction, since an unsigned difference would wrap when
  // the result grew. From 1000 to 1200 this gives -200 bytes and -20 percent.
  object["bytes"] = static_cast<std::int64_t>(before) - static_cast<std::int64_t>(after);
  // An empty input counts as no change: dividing by zero would give a value that JSON has no
  // number for.
  object["percent"] =
      before == 0 ? 0.0
                  : (static_cast<double>(before) - static_cast<double>(after)) * 100.0 / static_cast<double>(before);
  return object;
}

// The keys depend on the record: the distance is there only with the delta filter, and the codec
// decides which parameters follow. files_json and groups_json merge this object into their own, so
// a key added here must not clash with theirs.
ordered_json record_json(const param_record& record) {
  ordered_json object;
  const filter_row* filter = find_filter(record.filter_id);
  object["filter"] = filter ? filter->name : "None";
  if (record.filter_id == filter_delta) object["delta_distance"] = record.delta_distance;
  object["codec"] = codec_name(record).first;
  // A codec without a case here adds its name and no parameters.
  switch (record.codec_id) {
    case codec_ppmd:
      object["order"] = record.ppmd_order();
      break;
    case codec_lzma:
    case codec_lzma2:
      object["lc"] = record.lc;
      object["lp"] = record.lp;
      object["pb"] = record.pb;
      break;
    default:
      break;
  }
  return object;
}

// Durations to the millisecond: finer says nothing, and keeps the long lists short.
double milliseconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// One series of trials, with the duration of each run in the order recorded. The times are rounded
// one by one, so their sum may differ slightly from the phase's own total.
ordered_json series_json(const series_record& record) {
  ordered_json run_seconds = ordered_json::array();
  for (double seconds : record.run_seconds) run_seconds.push_back(milliseconds(seconds));
  return {{"first_label", readable(record.first_label)},
          {"trials", record.trials},
          {"judged", record.judged},
          {"data_bytes", record.data_bytes},
          {"wall_seconds", milliseconds(record.wall_seconds)},
          {"run_seconds", std::move(run_seconds)}};
}

ordered_json settings_json(const run_settings& settings) {
  ordered_json object;
  object["archiver"] = readable(settings.archiver_path);
  object["dictionary"] = settings.dictionary;
  object["match_cycles"] = settings.match_cycles;
  object["ppmd_memory"] = settings.ppmd_memory;
  object["fast_bytes"] = trial_fast_bytes;
  object["lzma_offset"] = settings.lzma_offset;
  object["level"] = settings.ignore_level;
  object["ppmd_limit_mb"] = settings.ppmd_limit_mb < 0 ? ordered_json(nullptr) : ordered_json(settings.ppmd_limit_mb);
  object["jobs"] = settings.jobs;
  object["cluster"] = settings.cluster.has_value();
  object["skip_dirs"] = settings.skip_dirs;
  object["fast"] = settings.level.id == level_id::fast;
  object["compat"] = settings.compat ? ordered_json(target_name(*settings.compat)) : ordered_json(nullptr);
  object["decode_memory_cap"] =
      settings.decode_memory_cap ? ordered_json(*settings.decode_memory_cap) : ordered_json(nullptr);
  object["time_budget_seconds"] =
      settings.time_budget ? ordered_json(settings.time_budget->count()) : ordered_json(nullptr);
  ordered_json disabled = ordered_json::array();
  for (const filter_row& row : filter_table) {
    if (settings.skips(row.id)) disabled.push_back(row.name);
  }
  for (const codec_skip& skip : codec_skips) {
    if (settings.*skip.flag) disabled.push_back(std::string(skip.report_name));
  }
  object["disabled"] = std::move(disabled);
  return object;
}

// What the result archive's listing says of a file.
const listed_file* listed(const archive_report& report, const std::string& item) {
  // Looks the name up by its exact bytes. The pointer leads into report.result_files, so it holds
  // only as long as the report lives unchanged; null means the listing has no such name.
  const auto found = report.result_files.find(item);
  return found == report.result_files.end() ? nullptr : &found->second;
}

ordered_json files_json(const archive_report& report) {
  ordered_json files = ordered_json::array();
  for (const auto& file : report.files) {
    ordered_json object;
    put_name(object, "name", file.item);
    object["size"] = file.size;
    // Merges the record's keys into the file's own object, so that they stand beside "name" and
    // "size" and not one level deeper.
    object.update(record_json(file.record));
    object["group"] = file.group;
    const listed_file* entry = listed(report, file.item);
    object["result_method"] = entry ? ordered_json(entry->method) : ordered_json(nullptr);
    files.push_back(std::move(object));
  }
  return files;
}

ordered_json groups_json(const archive_report& report) {
  // The result's listing describes the groups only when the result is the search's own.
  const bool listed_groups = report.kept_id && (report.kept_id->source == result_source::search ||
                                                report.kept_id->source == result_source::quick_search);
  ordered_json groups = ordered_json::array();
  for (const auto& group : report.groups) {
    ordered_json object;
    object["number"] = group.number;
    object.update(record_json(group.record));
    std::optional<std::string> method;
    std::uint64_t packed = 0;
    for (const auto& member : group.members) {
      const listed_file* entry = listed(report, member);
      if (!entry) continue;
      if (!method) method = entry->method;
      packed += entry->packed_size;
    }
    object["method"] = listed_groups && method ? ordered_json(*method) : ordered_json(nullptr);
    object["input_bytes"] = group.input_bytes;
    object["packed_bytes"] = listed_groups && method ? ordered_json(packed) : ordered_json(nullptr);
    put_names(object, "members", group.members);
    groups.push_back(std::move(object));
  }
  return groups;
}

// Null when the stage did not run. The gain is subtracted only when the archive is smaller, as the
// sizes are unsigned: 1000 and 990 give 10, while an equal or larger archive, or none, gives 0.
ordered_json blocks_json(const std::optional<block_stage_report>& blocks) {
  if (!blocks) return nullptr;
  return {{"blocks", blocks->blocks},
          {"runs", blocks->runs},
          {"merges", blocks->merges},
          {"splits", blocks->splits},
          {"chains_changed", blocks->chains_changed},
          {"size", blocks->size ? ordered_json(*blocks->size) : ordered_json(nullptr)},
          {"search_size", blocks->search_size},
          {"gain_bytes", blocks->size && *blocks->size < blocks->search_size
                             ? ordered_json(blocks->search_size - *blocks->size) : ordered_json(0)},
          {"given_up", blocks->given_up.empty() ? ordered_json(nullptr) : ordered_json(blocks->given_up)}};
}

// Null without a budget. The fields that tell where the search stopped are null unless the budget
// ended it, whatever their strings hold.
ordered_json budget_json(const std::optional<budget_report>& budget) {
  if (!budget) return nullptr;
  return {{"seconds", budget->seconds},
          {"reserve_seconds", milliseconds(budget->reserve_seconds)},
          {"steps_done", budget->steps_done},
          {"ended_search", budget->ended_search},
          {"ended_in", budget->ended_search ? ordered_json(budget->ended_in) : ordered_json(nullptr)},
          {"position",
           budget->ended_search && !budget->position.empty() ? ordered_json(budget->position) : ordered_json(nullptr)},
          {"left_undone", budget->ended_search ? ordered_json(budget->left_undone) : ordered_json(nullptr)},
          {"result_from", budget->result_from},
          {"recorded_progress", budget->recorded_progress}};
}

}  // namespace

std::string report_line(const archive_report& report, const run_settings& settings, const archiver_identity& archiver) {
  ordered_json line;
  line["report_format"] = report_format;
  ordered_json input;
  put_name(input, "name", report.input_name);
  input["kind"] = report.input_kind;
  input["size"] = report.input_size;
  line["input"] = std::move(input);
  line["succeeded"] = report.succeeded;
  line["error"] = report.error.empty() ? ordered_json(nullptr) : readable(report.error);

  ordered_json result = nullptr;
  if (report.succeeded && report.has_result) {
    result = ordered_json::object();
    put_name(result, "path", report.result_path);
    result["size"] = report.final_size;
    result["kept"] = report.kept;
    result["saving_vs_input"] = saving(report.input_size, report.final_size);
    ordered_json candidates = ordered_json::array();
    std::optional<candidate_size> kept, best_one_shot;
    for (const auto& candidate : report.candidates) {
      candidates.push_back({{"label", candidate.label}, {"size", candidate.size}});
      if (candidate.id == report.kept_id) kept = candidate;
      if (candidate.id.source == result_source::one_shot && (!best_one_shot || candidate.size < best_one_shot->size)) {
        best_one_shot = candidate;
      }
    }
    result["candidates"] = std::move(candidates);
    result["saving_vs_one_shot"] =
        kept && best_one_shot ? saving(best_one_shot->size, kept->size) : ordered_json(nullptr);
    if (report.readers) {
      const reader_verdict& readers = *report.readers;
      result["oldest_7zip"] = release_text(readers.oldest_7zip);
      // Every reader that opens the result, by the name "/compat#" takes it by, and those that
      // do not with what they lack.
      ordered_json opens = ordered_json::array();
      ordered_json not_opened = ordered_json::array();
      if (readers.unknown.empty()) {
        opens.push_back({{"reader", "7-Zip " + release_text(readers.oldest_7zip) + " or later"},
                         {"compat", std::to_string(readers.oldest_7zip)}});
      }
      for (std::size_t i = 0; i < reader_profiles.size(); ++i) {
        const reader_profile& profile = reader_profiles[i];
        if (readers.unknown.empty() && readers.lacks[i].empty()) {
          opens.push_back({{"reader", profile.name}, {"compat", profile.compat_name}});
        } else {
          std::vector<std::string> lacks = readers.unknown;
          lacks.insert(lacks.end(), readers.lacks[i].begin(), readers.lacks[i].end());
          not_opened.push_back({{"reader", profile.name}, {"compat", profile.compat_name}, {"lacks", lacks}});
        }
      }
      result["opens_with"] = std::move(opens);
      result["not_opened_by"] = std::move(not_opened);
      const auto bytes = [](const std::optional<std::uint64_t>& size) {
        return size ? ordered_json(*size) : ordered_json(nullptr);
      };
      result["decode_memory"] = {{"bytes", readers.memory.largest()},
                                 {"dictionary", bytes(readers.memory.dictionary)},
                                 {"ppmd_memory", bytes(readers.memory.ppmd_memory)}};
    }
    // An earlier result of the input bore the name: whether it stays at the path (then the
    // path holds it, and "size" is this run's result, which was discarded).
    ordered_json earlier = nullptr;
    if (report.earlier_result) earlier = {{"size", report.earlier_result->size}, {"kept", report.earlier_result->kept}};
    result["earlier_result"] = std::move(earlier);
  }
  line["result"] = std::move(result);

  ordered_json runs;
  runs["total"] = report.archiver_runs;
  runs["wall_seconds"] = report.wall_seconds;
  runs["cpu_seconds"] = milliseconds(report.cpu_seconds);
  runs["data_bytes"] = report.data_bytes;
  ordered_json phases = ordered_json::array();
  for (const auto& phase : report.phases) {
    ordered_json object = {{"phase", phase.name},
                   {"runs", phase.runs},
                   {"wall_seconds", phase.seconds},
                   {"run_seconds", milliseconds(phase.run_seconds)},
                   {"cpu_seconds", milliseconds(phase.cpu_seconds)},
                   {"data_bytes", phase.data_bytes}};
    ordered_json series = ordered_json::array();
    for (const auto& record : phase.series) series.push_back(series_json(record));
    object["series"] = std::move(series);
    phases.push_back(std::move(object));
  }
  runs["phases"] = std::move(phases);
  line["archiver_runs"] = std::move(runs);
  line["time_budget"] = budget_json(report.budget);
  line["block_stage"] = blocks_json(report.blocks);
  line["quick_block_stage"] = blocks_json(report.quick_blocks);

  ordered_json archiver_object;
  archiver_object["name"] = archiver.version.p7zip ? "p7zip" : "7-Zip";
  archiver_object["version"] = archiver.version.text();
  put_name(archiver_object, "program", archiver.program);
  put_name(archiver_object, "location", archiver.location);
  line["archiver"] = std::move(archiver_object);
  line["settings"] = settings_json(settings);
  line["files"] = files_json(report);
  line["groups"] = groups_json(report);
  ordered_json warnings = ordered_json::array();
  for (const auto& warning : report.warnings) warnings.push_back(readable(warning));
  line["warnings"] = std::move(warnings);
  ordered_json not_kept = ordered_json::array();
  for (const auto& what : report.not_kept) not_kept.push_back(readable(what));
  line["not_kept"] = std::move(not_kept);
  return line.dump();
}

// Append mode creates a missing file but does not cut an existing one, so the test leaves earlier
// reports as they are.
bool report_file_writable(const std::filesystem::path& file) {
  std::ofstream stream(file, std::ios::binary | std::ios::app);
  return static_cast<bool>(stream);
}

bool append_report_line(const std::filesystem::path& file, const std::string& line) {
  // Binary mode keeps the line end a single byte on Windows too.
  std::ofstream stream(file, std::ios::binary | std::ios::app);
  stream << line << '\n';
  // Closing writes out what is still buffered, and a failure there marks the stream. Left to the
  // destructor, it would come after the return value was settled. A file that did not open also
  // ends in false.
  stream.close();
  return static_cast<bool>(stream);
}

}  // namespace qm
