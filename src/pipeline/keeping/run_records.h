#pragma once
// The records of finished per-file searches (this run's and every shard's) and the
// checkpoints of the group pass, as files beside the input: what a later run goes on from.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "base/content_hash.h"
#include "pipeline/reports/archive_report.h"
#include "pipeline/road/run_settings.h"
#include "pipeline/keeping/file_records.h"
#include "search/file_memory.h"
#include "search/grouping.h"
#include "search/record.h"
#include "sevenzip/method_chain.h"

namespace qm {

// Throws archive_error when this run's records file or a checkpoint exists but is not the
// program's: a records file without a line the program wrote, a checkpoint that no line of
// the records describes. A run never writes to, nor removes, either of them.
void check_resume_files(const archive_paths& paths);

// The records are the per-file search's memory: it recalls from them by item and keeps in them.
class run_records : public file_memory {
 public:
  // Reads every records file of the archive; this run writes only to paths.records_file().
  // The group pass's checkpoints go under the names of `checkpoints`.
  run_records(const archive_paths& paths, const run_settings& settings, std::string archiver,
              checkpoint_of checkpoints = checkpoint_of::search);

  // The key of an extracted item: its content hash with the archiver and the settings.
  // Throws archive_error when the item cannot be read.
  record_key key_of(const std::string& item);
  // The content hash of an extracted item, as key_of found it; nothing when it cannot be read.
  std::optional<std::string> content_of(const std::string& item);
  const std::string& archiver() const { return archiver_; }
  // A record that holds a method the settings do not allow is not recalled.
  std::optional<file_outcome> recall(const record_key& key) const;
  // Appends the record to this run's records file (not one whose best size is 0).
  void keep(const record_key& key, const file_outcome& outcome);

  // Every file's key and record, in item order: they decide the group pass, so they make
  // the key of its checkpoints.
  void note_for_groups(const record_key& key, const param_record& record);

  // The search's memory by item: the key is the one key_of found for the item.
  std::optional<file_outcome> recall_file(const std::string& item) override;
  void take_recalled(const std::string& item, const param_record& record) override;
  void keep_searched(const std::string& item, const file_outcome& outcome) override;
  // When a checkpoint of this very group pass holds groups_done of group_count groups in a
  // whole 7z archive, puts its archive at groups_archive and returns groups_done; 0 otherwise.
  std::uint32_t restore_checkpoint(const std::filesystem::path& groups_archive, std::uint32_t group_count);
  // The chains of the groups the restored checkpoint holds, as far as it knows them.
  const std::vector<std::optional<method_chain>>& restored_chains() const { return restored_chains_; }
  // Keeps the archive that holds the first groups_done groups (added with `chains`), and
  // says so in the records. Throws archive_error when it is not a whole 7z archive.
  void save_checkpoint(std::uint32_t groups_done, const std::filesystem::path& groups_archive,
                       const std::vector<std::optional<method_chain>>& chains = {});
  // The finished steps of the group at this position in the pass, as the latest line of
  // this very group pass recorded them; nothing when there is none.
  std::optional<group_steps> restore_steps(std::uint32_t group);
  void save_steps(std::uint32_t group, const group_steps& steps);

  // The sizes of the block stage's trials, by their key: read from every records file when
  // first asked for, recalled and kept as the stage's trials need them. A good run removes the
  // ones it recalled or kept, and those a search of its own or adopted recorded. A size of 0
  // is never kept.
  std::optional<std::uint64_t> recall_trial_size(const std::string& key);
  void keep_trial_size(const std::string& key, std::uint64_t size);

  // The records and checkpoints of another search this run made (the quick search under a
  // budget) are this run's too, to be removed with its own.
  void adopt(const run_records& other);

  // After a good run, or one whose result failed its check: the records this run made or
  // recalled go, and its checkpoint, unless the records are to be kept. Another search's
  // records (other settings, other files) stay for the run that goes on from them; returns
  // the records files that still hold some.
  std::vector<std::filesystem::path> remove_after_success(bool keep_records) const;

  // Wall time spent on records and checkpoints (hashing, reading, writing) so far.
  double seconds_spent() const { return std::chrono::duration<double>(spent_).count(); }

  std::size_t recalled_count() const { return recalled_; }
  // Lines this object appended (records, checkpoints, steps): what a later run can go on from.
  std::uint64_t lines_written() const { return lines_written_; }
  void count_recalled() { ++recalled_; }

 private:
  std::string groups_key() const;
  // The key of an item key_of has read.
  record_key known_key(const std::string& item) const;
  // Whether a line of a records file stays after a good run: it is another search's, and
  // a checkpoint line describes a checkpoint that stays.
  bool stays(const std::string& line, const std::vector<group_checkpoint>& kept_checkpoints) const;

  const archive_paths& paths_;
  checkpoint_of checkpoints_;
  search_settings search_settings_;
  std::string archiver_;
  std::string search_key_;
  std::vector<std::filesystem::path> read_files_;
  records_index index_;
  text_hasher groups_text_;  // every file's key and record, as note_for_groups adds them
  std::set<std::string> own_records_;      // record_id() of every file this run searched or recalled
  std::set<std::string> adopted_groups_;   // groups keys of the searches adopted
  std::map<std::string, std::string> contents_;  // content hash by item, as key_of found it
  std::optional<std::map<std::string, std::uint64_t>> trial_sizes_;  // once read; the latest of a key
  std::set<std::string> own_trial_sizes_;  // keys of the trial sizes this run recalled or kept
  std::vector<std::optional<method_chain>> restored_chains_;
  std::size_t recalled_ = 0;
  std::uint64_t lines_written_ = 0;
  std::chrono::steady_clock::duration spent_{};
};

// "/timing": what the records cost of the wall time.
std::string records_timing_line(double records_seconds, double wall_seconds);

// The records of this run, with the time they cost noted in the report on every way out.
class noted_records : public run_records {
 public:
  noted_records(const archive_paths& paths, const run_settings& settings, std::string archiver, archive_report& report)
      : run_records(paths, settings, std::move(archiver)), report_(report) {}
  ~noted_records() { report_.records_seconds = seconds_spent(); }
  noted_records(const noted_records&) = delete;
  noted_records& operator=(const noted_records&) = delete;

 private:
  archive_report& report_;
};

}  // namespace qm
