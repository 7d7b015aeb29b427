#include "pipeline/run_records.h"

#include <algorithm>
#include <cinttypes>

#include "base/content_hash.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "platform/file_utils.h"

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
std::optional<group_checkpoint> latest_checkpoint(const archive_paths& paths, const std::optional<std::string>& key) {
  const fs::path kept = paths.checkpoint_archive();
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

}  // namespace

void check_resume_files(const archive_paths& paths) {
  const auto refuse = [](const fs::path& file) {
    throw archive_error("\"" + path_text(file) +
                        "\" already exists, and this program did not write it; it is left as it is. Move it away "
                        "and try again");
  };
  const fs::path records = paths.records_file();
  if (exists_no_follow(records) && !is_records_file(records)) refuse(records);
  // The checkpoint is the program's when its own records describe it.
  const fs::path checkpoint = paths.checkpoint_archive();
  if (exists_no_follow(checkpoint) && !latest_checkpoint(paths, std::nullopt)) refuse(checkpoint);
}

run_records::run_records(const archive_paths& paths, const run_settings& settings, std::string archiver)
    : paths_(paths),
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
  groups_text_ = archiver_ + "\n" + search_key_ + "\n";
}

record_key run_records::key_of(const std::string& item) {
  const stopwatch watch(spent_);
  const fs::path path = paths_.item(item);
  const auto content = content_hash(path);
  if (!content) throw archive_error("cannot read the extracted file \"" + path_text(path) + "\"");
  return record_key{item, *content, archiver_, search_key_};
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
  append_records_line(paths_.records_file(), record_line(key, outcome));
  index_.add(key, outcome);
}

void run_records::note_for_groups(const record_key& key, const param_record& record) {
  const auto bytes = record.bytes();
  groups_text_ += key.item + "\t" + key.content + "\t";
  for (const auto byte : bytes) groups_text_ += std::to_string(byte) + ",";
  groups_text_ += "\n";
}

std::string run_records::groups_key() const { return text_hash(groups_text_); }

std::uint32_t run_records::restore_checkpoint(const fs::path& groups_archive, std::uint32_t group_count) {
  const stopwatch watch(spent_);
  const auto latest = latest_checkpoint(paths_, groups_key());
  if (!latest || latest->groups_done == 0 || latest->groups_done > group_count) return 0;
  if (!place_copy(paths_.checkpoint_archive(), groups_archive)) return 0;
  restored_chains_ = latest->chains;
  return latest->groups_done;
}

void run_records::save_checkpoint(std::uint32_t groups_done, const fs::path& groups_archive,
                                  const std::vector<std::optional<method_chain>>& chains) {
  const stopwatch watch(spent_);
  const fs::path kept = paths_.checkpoint_archive();
  const fs::path fresh = paths_.tagged_archive("checkpoint new");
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
  checkpoint.archive_content = content_hash(fresh).value_or("");
  checkpoint.chains = chains;
  append_records_line(paths_.records_file(), checkpoint_line(checkpoint));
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
}

void run_records::remove_after_success(bool keep_records) const {
  remove_file(paths_.checkpoint_archive());
  remove_file(paths_.tagged_archive("checkpoint new"));
  if (keep_records) return;
  remove_file(paths_.records_file());
  for (const fs::path& file : read_files_) remove_file(file);
}

std::string records_timing_line(double records_seconds, double wall_seconds) {
  const double share = wall_seconds > 0 ? records_seconds * 100.0 / wall_seconds : 0.0;
  return format_text("Records: %.3f s (%.2f%%) hashing, reading and writing records and checkpoints\n",
                     records_seconds, share);
}

}  // namespace qm
