#pragma once
// What the routines that add one group share: the group, its method switches, and the
// archive that holds the groups before it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/progress.h"
#include "trials/trial_engine.h"
#include "trials/archive_context.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/seven_zip_command.h"
#include "search/record.h"

namespace qm {

// What a group's update runs read: the settings, the paths, and the group's list file and
// size. Building a run needs no more.
struct group_source {
  const search_settings& settings;
  const archive_paths& paths;
  const group_entry& entry;
};

struct group_context {
  group_context(archive_context& archive_, group_entry& entry_, std::uint32_t group_count_)
      : archive(archive_), entry(entry_), group_count(group_count_) {}

  archive_context& archive;
  group_entry& entry;  // its list number is its position in the table, from 1
  std::uint32_t group_count = 1;
  // The archive that holds the groups added before this one; empty for the first group.
  // Trials read it and write their result to an archive of their own, so no trial ever
  // changes it.
  std::filesystem::path earlier_groups;
  // The group's filter, BCJ2's streams as tuned, and the codec of the latest routine.
  method_chain chain{{}, codec_method::single(codec_lzma), {}};
  // A trial of the group failed. The failure may not come again (a full disk, a killed run),
  // so the group's result may be worse than a run without it makes: nothing from here on is
  // kept for a resume.
  bool lost_a_trial = false;
  // The chain of the trial whose archive is the best archive now.
  std::optional<method_chain> kept_chain;

  const archive_paths& paths() const { return archive.paths; }
  const search_settings& settings() const { return archive.settings; }
  group_source source() const { return {archive.settings, archive.paths, entry}; }
};

// The group's own method chain with the given codec.
method_chain group_method(const group_context& group, const codec_method& codec);

// One update run that adds the group's files (or `input` in their place: a sample of
// them, whose size the run counts as its bytes): from `base` (when not empty) into `target`
// in a single run, or into `target` alone. Only a group without a filter passes "-mf=off".
trial group_trial(const group_source& group, const method_chain& method, const std::filesystem::path& base,
                  const std::filesystem::path& target, std::string label, std::string prefix,
                  const std::optional<run_input>& input = std::nullopt);

// The running result of one routine's trials.
struct series_tally {
  std::optional<std::uint64_t> best;  // none until a trial succeeds
  std::string last_failure;           // "<label>: <the archiver's message>"
};

using on_better_trial = std::function<void(std::size_t index, const trial_outcome&)>;

// Runs the trials and judges them in order. A trial is better when it succeeded and is
// strictly smaller than every earlier success of the tally: on_better sees it, then its
// "best" line is printed. A failed trial prints its failure line and loses. Returns each
// trial's size, none for a failed one.
std::vector<std::optional<std::uint64_t>> run_group_trials(group_context& group, const std::vector<trial>& trials,
                                                           series_tally& tally, const on_better_trial& on_better);
// A routine in which no run succeeded cannot add its group: an error for this archive.
void require_a_success(const group_context& group, const series_tally& tally);
// Makes the trial's archive the best archive, and its chain the group's kept chain.
void keep_as_best(group_context& group, const trial& run, const trial_outcome& outcome);

// A sweep's trials all start from the groups before this one while its winners replace
// the best archive. When those groups lie in the best archive, they move to the backup
// archive for the length of the sweep.
class sweep_base {
 public:
  explicit sweep_base(const group_context& group);
  ~sweep_base();
  sweep_base(const sweep_base&) = delete;
  sweep_base& operator=(const sweep_base&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path backup_;
};

// The text of a group's list file; archive_error when it cannot be read.
std::string read_group_list(const archive_paths& paths, std::uint32_t list_number);

// The group's header and its file list ("[1/2] Filter: ... | Compression: ... |
// Advanced: ..."), what the /z level lets it show. Long lines of the list are shown in
// pieces of at most 1023 characters (lists_several_files counts each as a file).
struct group_header {
  std::string text;
};
group_header make_group_header(const group_entry& entry, std::uint32_t group_count, std::int32_t ignore_level,
                               std::string_view list);

// Prints the group's header and file list.
void print_group_header(group_context& group);
// Sets the chain's filter from the entry's record, BCJ2's streams untuned.
void set_filter_part(group_context& group);
// Finds the fast bytes of BCJ2's two secondary streams and sets them in the chain.
void tune_bcj2_streams(group_context& group);

// The labels of the sweeps' trials: "lzma2 - LC:3 LP:0 PB:2 FB: 64", "PPMD - o:6".
std::string lzma_label(std::uint8_t codec, const lzma_parameters& parameters, int fast_bytes);
std::string ppmd_label(int order);

enum class once_codec { deflate, bzip2 };
std::uint64_t add_group_once(group_context& group, once_codec codec);
std::uint64_t ppmd_order_sweep(group_context& group, value_range orders);
void lzma_reevaluation(group_context& group);
std::uint64_t fast_bytes_sweep(group_context& group);
void codec_cycle(group_context& group);

// /fast: the same work by ordered searches (a few trials near the best so far, until none
// improves) instead of full sweeps.
void fast_bcj2_streams(group_context& group);
std::uint64_t fast_lzma_search(group_context& group, bool reevaluate);
std::uint64_t fast_ppmd_search(group_context& group, bool reevaluate);

}  // namespace qm
