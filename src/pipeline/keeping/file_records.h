#pragma once
// Records of finished per-file searches, kept in a records file beside the archive so that
// an interrupted run, or a run spread over several machines, does no search twice.
//
// One JSON object per line. A line is written whole and flushed, so a crash leaves every
// earlier line intact; a torn or garbled line is skipped when reading. A record is trusted
// only for the same item, the same content, the same archiver (name and version) and the
// same settings of the per-file search.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "search/grouping.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/search_settings.h"
#include "search/file_memory.h"
#include "search/record.h"

namespace qm {

// What a record must match to be trusted.
struct record_key {
  std::string item;      // as in the item list
  std::string content;   // content_hash() of the extracted file
  std::string archiver;  // archiver_identity()
  std::string search;    // per_file_search_key() of the settings
};

// The settings that steer the per-file search (and the grouping of its results), as one
// text. Settings that change only the speed (/j) or what happens after the search are not
// part of it.
std::string per_file_search_key(const search_settings& settings);

// The JSON line of one record, newline included, and back. Nothing for a line that is not
// a complete, well-formed record, nor for one whose best size is 0.
std::string record_line(const record_key& key, const file_outcome& outcome);
std::optional<std::pair<record_key, file_outcome>> parse_record_line(const std::string& line);

// After each group of the group pass: how many groups the kept archive holds, what it
// must be (size and content hash), and the key of everything that decided it.
struct group_checkpoint {
  std::string key;
  std::uint32_t groups_done = 0;
  std::uint64_t archive_size = 0;
  std::string archive_content;
  // The chain each group done was added with (none where it is not known), where the block
  // stage of a run that goes on from here begins.
  std::vector<std::optional<method_chain>> chains = {};
};
std::string checkpoint_line(const group_checkpoint& checkpoint);
// A line that says the archive is empty is read all the same (the file it describes is the
// program's), but a run never goes on from it.
std::optional<group_checkpoint> parse_checkpoint_line(const std::string& line);

// Inside a group (its position in the pass, from 0): the steps that write no archive done
// so far and what they decided, under the same key as the group checkpoints. A long group
// then loses at most one step.
struct step_checkpoint {
  std::string key;
  std::uint32_t group = 0;
  group_steps steps;
};
std::string step_checkpoint_line(const step_checkpoint& checkpoint);
std::optional<step_checkpoint> parse_step_checkpoint_line(const std::string& line);

// The size of one of the block stage's trials (its files alone with one method chain),
// under the key of everything that decides it (`trial_size_key`, pipeline/keeping/block_records.h),
// and the key of the search whose run recorded it (its group checkpoints' key).
struct trial_size {
  std::string key;
  std::uint64_t size = 0;
  std::string search;
};
std::string trial_size_line(const trial_size& measured);
// Nothing for a line of size 0, which no trial measures.
std::optional<trial_size> parse_trial_size_line(const std::string& line);

// Whether a line is one the program wrote into a records file (its check holds), whatever
// its kind.
bool is_records_line(const std::string& line);
// Whether a file is a records file of the program's: it holds at least one whole line
// that is. A file of that name that does not is someone else's, never read, written or
// removed.
bool is_records_file(const std::filesystem::path& file);

// Appends one line (which ends with its newline) in a single write and flushes it. When a
// crash left the file ending inside a line, that torn line is closed first so that it
// cannot swallow the new one. Throws archive_error when the line cannot be written.
void append_records_line(const std::filesystem::path& file, const std::string& line);
// Puts the lines (without their newlines) in place of the file's, through `fresh`, which takes
// its name only when whole: a crash leaves the old file or the new one, never a part. When it
// cannot be written the file is left as it was.
void rewrite_records_file(const std::filesystem::path& file, const std::filesystem::path& fresh,
                          const std::vector<std::string>& lines);
// The complete lines of a records file, without their newlines; a last line without its
// newline is torn and left out. Empty when the file is missing.
std::vector<std::string> read_records_lines(const std::filesystem::path& file);

// The trusted records of every records file read, by item. Of two records with the same
// key, the one read or added later is found.
class records_index {
 public:
  void read(const std::filesystem::path& file);
  void add(const record_key& key, const file_outcome& outcome);
  std::optional<file_outcome> find(const record_key& key) const;
  std::size_t size() const { return records_.size(); }

 private:
  std::multimap<std::string, std::pair<record_key, file_outcome>> records_;
};

}  // namespace qm
