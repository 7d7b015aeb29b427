#include "pipeline/keeping/file_records.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>
#include <nlohmann/json.hpp>

#include "base/archive_paths.h"
#include "base/content_hash.h"
#include "base/errors.h"
#include "platform/file_stream.h"
#include "platform/file_utils.h"

namespace qm {
namespace fs = std::filesystem;
using json = nlohmann::json;
namespace {

// Texts that came from outside (the archiver's messages) need not be UTF-8; the records
// must still be written.
std::string dump(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

// A line carries a hash of the rest of itself, so that a line changed on disk (not only a
// torn one) is not trusted. Keys are kept sorted, so the text is the same when read back.
constexpr const char* check_field = "check";

std::string dump_line(json object) {
  // The right side of an assignment is evaluated first (since C++17), so the hash covers the
  // object before the check field exists in it. check_holds erases that field before hashing to
  // arrive at the same text.
  object[check_field] = text_hash(dump(object));
  return dump(object) + "\n";
}

// Takes the check field out of the object on the way, so it must get an object it may change. A
// line that failed to parse arrives as a discarded value, which is not an object, and is turned
// away without an exception.
bool check_holds(json& object) {
  if (!object.is_object() || !object.contains(check_field) || !object[check_field].is_string()) return false;
  const std::string check = object[check_field].get<std::string>();
  object.erase(check_field);
  return text_hash(dump(object)) == check;
}

// A missing or empty file counts as ending well, since it has no torn line to close;
// append_records_line then puts no newline in front of the first record.
bool ends_with_newline(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return true;
  const auto end = in.tellg();
  if (end <= 0) return true;
  in.seekg(-1, std::ios::end);
  char last = 0;
  in.get(last);
  return last == '\n';
}

// One write of the whole text, flushed: what reaches the disk is whole lines and at most one
// torn line at the end.
bool write_whole(const fs::path& file, const char* mode, const std::string& text) {
  std::FILE* stream = open_file_stream(file, mode);
  if (stream == nullptr) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The flush stands before the && so that it runs even after a short write. The close below does
  // the same, so the stream is released on success and on failure alike.
  written = std::fflush(stream) == 0 && written;
  return std::fclose(stream) == 0 && written;
}

// A parameter record as its six bytes, and back; nothing for anything else.
json record_to_json(const param_record& record) {
  const auto bytes = record.bytes();
  return std::vector<int>(bytes.begin(), bytes.end());
}

std::optional<param_record> record_from_json(const json& bytes) {
  if (!bytes.is_array() || bytes.size() != 6) return std::nullopt;
  std::uint8_t values[6];
  for (std::size_t i = 0; i < 6; ++i) {
    // The range is tested before the cast: 300 would otherwise wrap to 44 and pass for a byte.
    // Negative numbers and fractions are not unsigned in JSON and are refused as well.
    if (!bytes[i].is_number_unsigned() || bytes[i].get<std::uint64_t>() > 255) return std::nullopt;
    values[i] = static_cast<std::uint8_t>(bytes[i].get<std::uint64_t>());
  }
  return param_record{values[0], values[1], values[2], values[3], values[4], values[5]};
}

// A records line's JSON object, when the line is well formed and its check holds, read by
// `read`; nothing otherwise, also when a field is missing or of another type.
template <typename Read>
auto read_checked_line(const std::string& line, Read read) -> decltype(read(std::declval<const json&>())) {
  json object = json::parse(line, nullptr, false);
  if (!check_holds(object)) return std::nullopt;
  // at() throws for a missing field and get() for a wrong type, both as json::exception, so a
  // parser can read its fields without testing each one first.
  try {
    return read(object);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string per_file_search_key(const search_settings& settings) {
  std::string key = "d=" + settings.trial_dictionary() + ";mc=" + settings.match_cycles +
                    ";mem=" + settings.trial_ppmd_memory() + ";fb=" + std::to_string(trial_fast_bytes) +
                    ";x=" + std::to_string(settings.lzma_offset) + ";z=" + std::to_string(settings.ignore_level) +
                    ";Lppm=" + std::to_string(settings.ppmd_limit_mb) + ";no=";
  for (const filter_row& row : filter_table) {
    if (settings.skips(row.id)) key += std::string(row.method) + ",";
  }
  for (const codec_skip& skip : codec_skips) {
    if (settings.*skip.flag) key += std::string(skip.key_name) + ",";
  }
  // A /fast record never stands in for a full search, nor one for another reader target.
  key += ";level=" + std::string(settings.level.records_name);
  key += ";compat=" + (settings.compat ? target_name(*settings.compat) : std::string("any"));
  return key;
}

std::string record_line(const record_key& key, const file_outcome& outcome) {
  json object = {{"item", key.item},
                 {"content", key.content},
                 {"archiver", key.archiver},
                 {"search", key.search},
                 {"record", record_to_json(outcome.record)},
                 {"lines", outcome.lines}};
  if (outcome.best_size) object["best"] = *outcome.best_size;
  return dump_line(object);
}

std::optional<std::pair<record_key, file_outcome>> parse_record_line(const std::string& line) {
  return read_checked_line(line, [](const json& object) -> std::optional<std::pair<record_key, file_outcome>> {
    record_key key{object.at("item").get<std::string>(), object.at("content").get<std::string>(),
                   object.at("archiver").get<std::string>(), object.at("search").get<std::string>()};
    const std::optional<param_record> record = record_from_json(object.at("record"));
    if (!record) return std::nullopt;
    file_outcome outcome;
    outcome.record = *record;
    if (object.contains("best")) {
      // A search misled by an empty archive would be recalled by every later run.
      const json& best = object.at("best");
      if (!best.is_number_unsigned() || best.get<std::uint64_t>() == 0) return std::nullopt;
      outcome.best_size = best.get<std::uint64_t>();
    }
    outcome.lines = object.at("lines").get<std::string>();
    if (key.item.empty() || key.content.empty()) return std::nullopt;
    return std::make_pair(std::move(key), std::move(outcome));
  });
}

namespace {

// An absent value is written as null, not left out, because the readers fetch these fields with
// at(), which throws when the name is missing.
json optional_int(const std::optional<int>& value) { return value ? json(*value) : json(nullptr); }

// What the group pass sets of a chain: the filter, the codec and its parameters, BCJ2's streams.
json chain_json(const std::optional<method_chain>& chain) {
  // A group without a known chain still takes up a place in the list, as null, so that the chains
  // after it keep their positions.
  if (!chain) return nullptr;
  const codec_method& codec = chain->codec;
  json lzma = nullptr;
  if (codec.lzma) lzma = json::array({codec.lzma->lc, codec.lzma->lp, codec.lzma->pb});
  return {{"filter", chain->filter.id},
          {"distance", chain->filter.distance},
          {"codec", codec.codec},
          {"lzma", lzma},
          {"fb", optional_int(codec.fast_bytes)},
          {"order", codec.ppmd_order},
          {"bcj2_fast_bytes",
           json::array({optional_int(chain->bcj2_stream_fast_bytes[0]), optional_int(chain->bcj2_stream_fast_bytes[1])})}};
}

// Null means no value and leaves `good` as it was; a value that is not an integer lowers it.
// `good` is never raised again, so the caller can read several values and test it once at the end.
std::optional<int> int_or_none(const json& value, bool& good) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number_integer()) good = false;
  return good ? std::optional<int>(value.get<int>()) : std::nullopt;
}

// Nothing comes back in two cases that only `good` tells apart: null is a chain that was not known
// when the line was written, while a value of the wrong shape sets `good` to false.
std::optional<method_chain> chain_from_json(const json& object, bool& good) {
  if (object.is_null()) return std::nullopt;
  if (!object.is_object()) {
    good = false;
    return std::nullopt;
  }
  method_chain chain;
  chain.filter = {object.at("filter").get<std::uint8_t>(), object.at("distance").get<std::uint8_t>()};
  chain.codec.codec = object.at("codec").get<std::uint8_t>();
  const json& lzma = object.at("lzma");
  // Anything but an array of three leaves the parameters unset, which is also how the null that
  // chain_json writes for a codec without them is read.
  if (lzma.is_array() && lzma.size() == 3) {
    chain.codec.lzma = lzma_parameters{lzma[0].get<std::uint8_t>(), lzma[1].get<std::uint8_t>(), lzma[2].get<std::uint8_t>()};
  }
  chain.codec.fast_bytes = int_or_none(object.at("fb"), good);
  chain.codec.ppmd_order = object.at("order").get<int>();
  const json& streams = object.at("bcj2_fast_bytes");
  if (!streams.is_array() || streams.size() != 2) {
    good = false;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 2; ++i) chain.bcj2_stream_fast_bytes[i] = int_or_none(streams[i], good);
  return chain;
}

}  // namespace

std::string checkpoint_line(const group_checkpoint& checkpoint) {
  json chains = json::array();
  for (const auto& chain : checkpoint.chains) chains.push_back(chain_json(chain));
  // The key is stored under the name of the line's kind. The parsers of the other kinds ask for a
  // name that is not there, and so pass over this line.
  return dump_line({{"checkpoint", checkpoint.key},
                    {"groups_done", checkpoint.groups_done},
                    {"archive_size", checkpoint.archive_size},
                    {"archive_content", checkpoint.archive_content},
                    {"chains", chains}});
}

std::optional<group_checkpoint> parse_checkpoint_line(const std::string& line) {
  return read_checked_line(line, [](const json& object) -> std::optional<group_checkpoint> {
    group_checkpoint checkpoint;
    checkpoint.key = object.at("checkpoint").get<std::string>();
    const json& done = object.at("groups_done");
    const json& size = object.at("archive_size");
    if (!done.is_number_unsigned() || !size.is_number_unsigned()) return std::nullopt;
    checkpoint.groups_done = done.get<std::uint32_t>();
    checkpoint.archive_size = size.get<std::uint64_t>();
    checkpoint.archive_content = object.at("archive_content").get<std::string>();
    // A line without the chains (or with chains it cannot read) still holds the archive.
    if (object.contains("chains") && object.at("chains").is_array()) {
      bool good = true;
      for (const json& chain : object.at("chains")) checkpoint.chains.push_back(chain_from_json(chain, good));
      // The chains are matched to groups by position, so one bad entry discards them all instead
      // of leaving a list with a gap that looks like an unknown chain.
      if (!good) checkpoint.chains.clear();
    }
    return checkpoint;
  });
}

std::string step_checkpoint_line(const step_checkpoint& checkpoint) {
  json fast_bytes = json::array();
  // Both places are written, null for an unset one, because the parser insists on exactly two
  // entries.
  for (const auto& value : checkpoint.steps.bcj2_fast_bytes) fast_bytes.push_back(value ? json(*value) : json(nullptr));
  return dump_line({{"step_checkpoint", checkpoint.key},
                    {"group", checkpoint.group},
                    {"steps_done", checkpoint.steps.steps_done},
                    {"record", record_to_json(checkpoint.steps.record)},
                    {"bcj2_fast_bytes", fast_bytes}});
}

std::optional<step_checkpoint> parse_step_checkpoint_line(const std::string& line) {
  return read_checked_line(line, [](const json& object) -> std::optional<step_checkpoint> {
    step_checkpoint checkpoint;
    checkpoint.key = object.at("step_checkpoint").get<std::string>();
    const json& group = object.at("group");
    const json& done = object.at("steps_done");
    const std::optional<param_record> record = record_from_json(object.at("record"));
    const json& fast_bytes = object.at("bcj2_fast_bytes");
    if (!group.is_number_unsigned() || !done.is_number_unsigned() || !record) return std::nullopt;
    // Unlike the chains of a group checkpoint, these values are part of what the steps decided, so
    // the whole line is refused when they are malformed.
    if (!fast_bytes.is_array() || fast_bytes.size() != 2) return std::nullopt;
    checkpoint.group = group.get<std::uint32_t>();
    checkpoint.steps.steps_done = done.get<std::uint32_t>();
    checkpoint.steps.record = *record;
    for (std::size_t i = 0; i < 2; ++i) {
      if (fast_bytes[i].is_null()) continue;
      if (!fast_bytes[i].is_number_integer()) return std::nullopt;
      checkpoint.steps.bcj2_fast_bytes[i] = fast_bytes[i].get<int>();
    }
    return checkpoint;
  });
}

std::string trial_size_line(const trial_size& measured) {
  return dump_line({{"trial_size", measured.key}, {"size", measured.size}, {"search", measured.search}});
}

std::optional<trial_size> parse_trial_size_line(const std::string& line) {
  return read_checked_line(line, [](const json& object) -> std::optional<trial_size> {
    const json& size = object.at("size");
    if (!size.is_number_unsigned()) return std::nullopt;
    trial_size measured{object.at("trial_size").get<std::string>(), size.get<std::uint64_t>(),
                        object.at("search").get<std::string>()};
    if (measured.key.empty() || measured.size == 0) return std::nullopt;
    return measured;
  });
}

// Looks at the check alone and not at the fields, so a line of a kind that no parser here knows
// still counts as the program's. run_records::stays relies on this to keep such lines.
bool is_records_line(const std::string& line) {
  json object = json::parse(line, nullptr, false);
  return check_holds(object);
}

bool is_records_file(const fs::path& file) {
  // A pipe or device that bears the name is no file of the program's, and is never opened.
  std::error_code error;
  if (!fs::is_regular_file(fs::status(file, error))) return false;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // A last line without its newline is torn and does not count.
  while (std::getline(in, line)) {
    if (!in.eof() && is_records_line(line)) return true;
  }
  return false;
}

void append_records_line(const fs::path& file, const std::string& line) {
  // With a torn piece at the end, the text starts with a newline: the piece becomes a line of its
  // own, which fails its check, and the new record starts on a fresh line.
  const std::string text = ends_with_newline(file) ? line : "\n" + line;
  if (!write_whole(file, "ab", text)) throw archive_error("cannot write the records file \"" + path_text(file) + "\"");
}

void rewrite_records_file(const fs::path& file, const fs::path& fresh, const std::vector<std::string>& lines) {
  // Clears away what an interrupted rewrite may have left under this name.
  remove_file(fresh);
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  // Left as it was, the file still holds every record: nothing is lost, some stay too long.
  if (!write_whole(fresh, "wb", text) || !rename_replacing(fresh, file)) remove_file(fresh);
}

std::vector<std::string> read_records_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  if (!in) return lines;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Cuts the text at each newline: "a\nb\nc" gives "a" (start moves from 0 to 2) and "b" (start
  // moves to 4), and "c" is dropped for want of a newline. Lines are not checked here; that is
  // left to the parsers.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // torn: the crash came before its newline
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void records_index::read(const fs::path& file) {
  for (const std::string& line : read_records_lines(file)) {
    // Lines of other kinds and damaged ones parse to nothing and are skipped. Files read later add
    // later records, so the order of the calls decides which of two equal keys wins.
    if (auto parsed = parse_record_line(line)) add(parsed->first, parsed->second);
  }
}

void records_index::add(const record_key& key, const file_outcome& outcome) {
  // A multimap places a new entry after those with an equal key, which gives find its order. Older
  // records are not replaced, so size() counts them too.
  records_.emplace(key.item, std::make_pair(key, outcome));
}

std::optional<file_outcome> records_index::find(const record_key& key) const {
  // Records of one item keep the order they were read in: the latest that matches wins
  // (a later search of the same file, such as a /fast run that searched all files again).
  const auto [first, last] = records_.equal_range(key.item);
  // `it` starts one past the last record, so it is stepped back before it is read; with no record
  // for the item, both ends are equal and the loop does not run.
  for (auto it = last; it != first;) {
    --it;
    const record_key& held = it->second.first;
    if (held.content == key.content && held.archiver == key.archiver && held.search == key.search) {
      return it->second.second;
    }
  }
  return std::nullopt;
}

}  // namespace qm
