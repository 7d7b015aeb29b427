#include "pipeline/keeping/run_records.h"

#include <algorithm>
#include <cinttypes>
#include <iterator>

#include "base/content_hash.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "platform/file_utils.h"
#include "search/grouping.h"
#include "sevenzip/archive_layout.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// A hard link costs nothing and keeps the archive as it is now: every later change to the
// groups archive replaces the file instead of writing into it. A copy where links fail.
bool place_copy(const fs::path& source, const fs::path& destination) {
  remove_file(destination);
  std::error_code error;
  fs::create_hard_link(source, destination, error);
  if (!error) return true;
  return fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
}

// Adds the time until the end of its scope to a total.
class stopwatch {
 public:
  explicit stopwatch(std::chrono::steady_clock::duration& total)
      : total_(total), start_(std::chrono::steady_clock::now()) {}
  ~stopwatch() { total_ += std::chrono::steady_clock::now() - start_; }
  stopwatch(const stopwatch&) = delete;
  stopwatch& operator=(const stopwatch&) = delete;

 private:
  std::chrono::steady_clock::duration& total_;
  std::chrono::steady_clock::time_point start_;
};

// The latest checkpoint line of the records file that describes the checkpoint archive as
// it is (size and content), under this key, or under any key when none is given.
std::optional<group_checkpoint> latest_checkpoint(const archive_paths& paths, checkpoint_of search,
                                                  const std::optional<std::string>& key) {
  const fs::path kept = paths.checkpoint_archive(search);
  const auto size = try_measure_size(kept);
  if (!size) return std::nullopt;
  std::optional<std::string> content;
  std::optional<group_checkpoint> latest;
  for (const std::string& line : read_records_lines(paths.records_file())) {
    auto checkpoint = parse_checkpoint_line(line);
    if (!checkpoint || (key && checkpoint->key != *key) || checkpoint->archive_size != *size) continue;
    if (!content) content = content_hash(kept).value_or("");
    if (checkpoint->archive_content == *content) latest = std::move(checkpoint);
  }
  return latest;
}

// One text per record key; no name holds a NUL.
std::string record_id(const record_key& key) {
  return key.item + '\0' + key.content + '\0' + key.archiver + '\0' + key.search;
}

}  // namespace

void check_resume_files(const archive_paths& paths) {
  const auto refuse = [](const fs::path& file) {
    throw archive_error("\"" + path_text(file) +
                        "\" already exists, and this program did not write it; it is left as it is. Move it away "
                        "and try again");
  };
  const fs::path records = paths.records_file();
  if (exists_no_follow(records) && !is_records_file(records)) refuse(records);
  // A checkpoint is the program's when its own records describe it.
  for (const checkpoint_of search : {checkpoint_of::search, checkpoint_of::quick_search}) {
    const fs::path checkpoint = paths.checkpoint_archive(search);
    if (exists_no_follow(checkpoint) && !latest_checkpoint(paths, search, std::nullopt)) refuse(checkpoint);
  }
}

run_records::run_records(const archive_paths& paths, const run_settings& settings, std::string archiver,
                         checkpoint_of checkpoints)
    : paths_(paths),
      checkpoints_(checkpoints),
      search_settings_(settings),
      archiver_(std::move(archiver)),
      search_key_(per_file_search_key(settings)) {
  const stopwatch watch(spent_);
  read_files_ = paths.all_records_files();
  // A file that only bears the name is not read, nor ever removed.
  std::erase_if(read_files_, [](const fs::path& file) { return !is_records_file(file); });
  // This run's own file last: what it appended most recently is the latest record.
  std::stable_partition(read_files_.begin(), read_files_.end(),
                        [&](const fs::path& file) { return file != paths.records_file(); });
  for (const fs::path& file : read_files_) index_.read(file);
  groups_text_.add(archiver_ + "\n" + search_key_ + "\n");
}

record_key run_records::key_of(const std::string& item) {
  const stopwatch watch(spent_);
  const fs::path path = paths_.item(item);
  const auto content = content_hash(path);
  if (!content) throw archive_error("cannot read the extracted file \"" + path_text(path) + "\"");
  contents_[item] = *content;
  return record_key{item, *content, archiver_, search_key_};
}

std::optional<std::string> run_records::content_of(const std::string& item) {
  if (const auto found = contents_.find(item); found != contents_.end()) return found->second;
  const stopwatch watch(spent_);
  auto content = content_hash(paths_.item(item));
  if (content) contents_[item] = *content;
  return content;
}

std::optional<std::uint64_t> run_records::recall_trial_size(const std::string& key) {
  if (!trial_sizes_) {
    const stopwatch watch(spent_);
    trial_sizes_.emplace();
    for (const fs::path& file : read_files_) {
      for (const std::string& line : read_records_lines(file)) {
        if (const auto measured = parse_trial_size_line(line)) (*trial_sizes_)[measured->key] = measured->size;
      }
    }
  }
  const auto found = trial_sizes_->find(key);
  if (found == trial_sizes_->end()) return std::nullopt;
  own_trial_sizes_.insert(key);
  return found->second;
}

void run_records::keep_trial_size(const std::string& key, std::uint64_t size) {
  // No trial leaves an empty archive; a size of 0 kept would win every later run.
  if (size == 0) return;
  const stopwatch watch(spent_);
  own_trial_sizes_.insert(key);
  append_records_line(paths_.records_file(), trial_size_line({key, size, groups_key()}));
  ++lines_written_;
  if (trial_sizes_) (*trial_sizes_)[key] = size;
}

std::optional<file_outcome> run_records::recall(const record_key& key) const {
  std::optional<file_outcome> found = index_.find(key);
  // An earlier build could search past the reader target and keep the result under the
  // target's key; recalling it would fail the run every time.
  if (found && !record_allowed(search_settings_, found->record)) return std::nullopt;
  return found;
}

void run_records::keep(const record_key& key, const file_outcome& outcome) {
  const stopwatch watch(spent_);
  own_records_.insert(record_id(key));
  // A search that an empty archive misled is not kept for later runs.
  if (outcome.best_size == std::uint64_t{0}) return;
  append_records_line(paths_.records_file(), record_line(key, outcome));
  ++lines_written_;
  index_.add(key, outcome);
}

std::optional<file_outcome> run_records::recall_file(const std::string& item) { return recall(key_of(item)); }

void run_records::take_recalled(const std::string& item, const param_record& record) {
  count_recalled();
  note_for_groups(known_key(item), record);
}

void run_records::keep_searched(const std::string& item, const file_outcome& outcome) {
  const record_key key = known_key(item);
  keep(key, outcome);
  note_for_groups(key, outcome.record);
}

record_key run_records::known_key(const std::string& item) const {
  return record_key{item, contents_.at(item), archiver_, search_key_};
}

void run_records::note_for_groups(const record_key& key, const param_record& record) {
  own_records_.insert(record_id(key));
  const auto bytes = record.bytes();
  std::string line = key.item + "\t" + key.content + "\t";
  for (const auto byte : bytes) line += std::to_string(byte) + ",";
  line += "\n";
  groups_text_.add(line);
}

std::string run_records::groups_key() const { return groups_text_.digest(); }

std::uint32_t run_records::restore_checkpoint(const fs::path& groups_archive, std::uint32_t group_count) {
  const stopwatch watch(spent_);
  const auto latest = latest_checkpoint(paths_, checkpoints_, groups_key());
  if (!latest || latest->groups_done == 0 || latest->groups_done > group_count) return 0;
  // A checkpoint that is no whole 7z archive would fail every later run: the pass starts over
  // and its first checkpoint replaces it.
  const fs::path kept = paths_.checkpoint_archive(checkpoints_);
  if (latest->archive_size == 0 || seven_zip_layout_problem(kept, latest->archive_size)) return 0;
  if (!place_copy(paths_.checkpoint_archive(checkpoints_), groups_archive)) return 0;
  restored_chains_ = latest->chains;
  return latest->groups_done;
}

void run_records::save_checkpoint(std::uint32_t groups_done, const fs::path& groups_archive,
                                  const std::vector<std::optional<method_chain>>& chains) {
  const stopwatch watch(spent_);
  const fs::path kept = paths_.checkpoint_archive(checkpoints_);
  const fs::path fresh = paths_.new_checkpoint_archive(checkpoints_);
  // The line goes first, the archive takes its name after: whatever a crash leaves under
  // the checkpoint's name, a line describes it, so that it stays recognisably the program's.
  if (!place_copy(groups_archive, fresh)) {
    remove_file(fresh);
    throw archive_error("cannot write \"" + path_text(fresh) + "\"");
  }
  group_checkpoint checkpoint;
  checkpoint.key = groups_key();
  checkpoint.groups_done = groups_done;
  checkpoint.archive_size = measure_size(fresh);
  if (const auto damage = seven_zip_layout_problem(fresh, checkpoint.archive_size)) {
    remove_file(fresh);
    throw archive_error("the groups archive cannot be kept as a checkpoint: " + *damage);
  }
  checkpoint.archive_content = content_hash(fresh).value_or("");
  checkpoint.chains = chains;
  append_records_line(paths_.records_file(), checkpoint_line(checkpoint));
  ++lines_written_;
  if (!rename_replacing(fresh, kept)) {
    remove_file(fresh);
    throw archive_error("cannot write \"" + path_text(kept) + "\"");
  }
}

std::optional<group_steps> run_records::restore_steps(std::uint32_t group) {
  const stopwatch watch(spent_);
  const std::string key = groups_key();
  std::optional<group_steps> latest;
  for (const std::string& line : read_records_lines(paths_.records_file())) {
    const auto checkpoint = parse_step_checkpoint_line(line);
    if (!checkpoint || checkpoint->key != key || checkpoint->group != group) continue;
    latest = checkpoint->steps;
  }
  return latest;
}

void run_records::save_steps(std::uint32_t group, const group_steps& steps) {
  const stopwatch watch(spent_);
  append_records_line(paths_.records_file(), step_checkpoint_line({groups_key(), group, steps}));
  ++lines_written_;
}

void run_records::adopt(const run_records& other) {
  own_records_.insert(other.own_records_.begin(), other.own_records_.end());
  adopted_groups_.insert(other.groups_key());
  adopted_groups_.insert(other.adopted_groups_.begin(), other.adopted_groups_.end());
}

bool run_records::stays(const std::string& line, const std::vector<group_checkpoint>& kept_checkpoints) const {
  const auto own_groups = [&](const std::string& key) { return key == groups_key() || adopted_groups_.contains(key); };
  if (const auto record = parse_record_line(line)) return !own_records_.contains(record_id(record->first));
  if (const auto checkpoint = parse_checkpoint_line(line)) {
    // Another search's line stays while it describes a checkpoint that stays.
    if (own_groups(checkpoint->key)) return false;
    return std::any_of(kept_checkpoints.begin(), kept_checkpoints.end(), [&](const group_checkpoint& kept) {
      return checkpoint->archive_size == kept.archive_size && checkpoint->archive_content == kept.archive_content;
    });
  }
  if (const auto steps = parse_step_checkpoint_line(line)) return !own_groups(steps->key);
  if (const auto measured = parse_trial_size_line(line)) {
    return !own_trial_sizes_.contains(measured->key) && !own_groups(measured->search);
  }
  return is_records_line(line);  // a kind of line this build does not know; torn or garbled ones go
}

std::vector<fs::path> run_records::remove_after_success(bool keep_records) const {
  // Each checkpoint (the search's, the quick search's) goes when this run's search or one it
  // adopted wrote it; another search's stays, with the lines that describe it.
  std::vector<group_checkpoint> kept_checkpoints;
  for (const checkpoint_of search : {checkpoint_of::search, checkpoint_of::quick_search}) {
    remove_file(paths_.new_checkpoint_archive(search));
    const auto latest = latest_checkpoint(paths_, search, std::nullopt);
    const bool own_checkpoint = latest && (latest->key == groups_key() || adopted_groups_.contains(latest->key));
    if (own_checkpoint) {
      remove_file(paths_.checkpoint_archive(search));
    } else if (latest) {
      kept_checkpoints.push_back(*latest);
    }
  }
  if (keep_records) return {};
  std::vector<fs::path> files = read_files_;
  if (std::find(files.begin(), files.end(), paths_.records_file()) == files.end()) {
    files.push_back(paths_.records_file());
  }
  std::vector<fs::path> left;
  for (const fs::path& file : files) {
    const std::vector<std::string> lines = read_records_lines(file);
    std::vector<std::string> others;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(others),
                 [&](const std::string& line) { return stays(line, kept_checkpoints); });
    if (others.empty()) {
      remove_file(file);
      continue;
    }
    if (others.size() != lines.size()) rewrite_records_file(file, paths_.records_rewrite_file(), others);
    left.push_back(file);
  }
  return left;
}

std::string records_timing_line(double records_seconds, double wall_seconds) {
  const double share = wall_seconds > 0 ? records_seconds * 100.0 / wall_seconds : 0.0;
  return format_text("Records: %.3f s (%.2f%%) hashing, reading and writing records and checkpoints\n",
                     records_seconds, share);
}

}  // namespace qm
