#include "pipeline/road/road.h"

#include <optional>
#include <utility>

#include "pipeline/road/block_phase.h"
#include "pipeline/road/rivals.h"
#include "pipeline/road/search_stages.h"
#include "platform/file_utils.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr const char* early_block_stage_name = "the block stage on the quick search's groups";

std::vector<std::string> file_items_of(const archive_paths& paths, const std::vector<std::string>& items) {
  std::vector<std::string> files;
  for (const auto& item : items) {
    if (!is_folder(paths.item(item))) files.push_back(item);
  }
  return files;
}

// One input's road: each stage a member, walked in one order; the limit decides what each
// may do and where the road stops.
class input_road {
 public:
  input_road(input_run& input, archive_context& context, run_records& records, const std::vector<std::string>& items,
             road_limit& limit)
      : input_(input),
        context_(context),
        records_(records),
        items_(items),
        limit_(&limit),
        files_(file_items_of(input.paths, items)),
        full_{std::string(input.settings.level.search_name), search_result_label, {}, {}, {}} {}

  fs::path walk(const result_test& test) {
    // Folders alone leave a limit nothing to limit: their road is the one without it.
    if (!limit_->begins(files_)) limit_ = &unlimited_;
    // List number 1 is free until the first search's groups.
    rivals_ = limit_->rivals_first([this] {
      input_.phases.begin("one_shots");
      return make_rivals(input_, context_, files_, 1);
    });
    bool go_on = true;
    if (input_.settings.level.quick_search_first && !files_.empty()) go_on = quick_search_stage();
    if (go_on && quick_ && quick_->outcome.result && !input_.settings.no_blocks && limit_->blocks_before_full_search()) {
      go_on = early_block_stage();
    }
    const bool full_done = go_on && full_search_stage();
    if (full_done) block_stage();
    // What this run recorded is what the same command, run again, goes on from.
    limit_->searches_over(records_.lines_written() > 0 || (quick_ && quick_->lines_written() > 0));
    write_folder_list(input_.paths, items_, input_.settings.skip_dirs);
    limit_->competition_begins(full_.name, full_done);
    return competition(test);
  }

 private:
  const finished_search* quick_outcome() const { return quick_ ? &quick_->outcome : nullptr; }

  // The quick search, with its own block stage; false when the limit ended it.
  bool quick_search_stage() {
    quick_.emplace(input_, context_.engine);
    const bool done =
        limit_->run_search(quick_->outcome, [this] { quick_->run(items_, limit_->groups_formed(quick_->settings())); });
    // Its records and checkpoint are this run's too: a good run removes them with its own.
    records_.adopt(quick_->records());
    if (done) limit_->quick_search_done({quick_->outcome, quick_->settings()});
    return done;
  }

  // The quick search's groups finished as the default finishes blocks, before the full
  // search's sweeps, which cost many times more for what they add. Its archive is kept aside
  // for the competition. False when the limit ended it.
  bool early_block_stage() {
    const reserve_search groups{quick_->outcome, quick_->settings()};
    limit_->block_stage_starts({groups}, &groups);
    early_blocks_ = run_block_stage(input_, context_, records_, quick_->outcome.table, quick_->outcome.result->archive,
                                    quick_->outcome.decisions, quick_groups_block_stage);
    const bool go_on = limit_->early_block_stage_done(early_block_stage_name,
                                                     input_.report.blocks && input_.report.blocks->ended_by_budget);
    if (early_blocks_) {
      const fs::path aside = input_.paths.tagged_archive("quick blocks");
      if (rename_replacing(early_blocks_->archive, aside)) {
        early_blocks_->archive = aside;
        // Its blocks keep the codecs of the quick search's groups.
        limit_->early_blocks_kept(groups);
      } else {
        input_.out.print_warning(
            "Warning: the block stage's result on the quick search's groups is given up: cannot write \"" +
            path_text(aside) + "\"\n");
        remove_file(early_blocks_->archive);
        early_blocks_.reset();
      }
    }
    return go_on;
  }

  // False when the limit ended it.
  bool full_search_stage() {
    if (quick_) {
      limit_->full_search_starts();
      input_.out.print("\n============================\nThe full search:\n");
    }
    return limit_->run_search(full_, [this] {
      complete_search(input_, context_, records_, items_, search_role{"", limit_->groups_formed(input_.settings)}, full_);
    });
  }

  // On the groups of the search whose result is smaller.
  void block_stage() {
    const finished_search* quick = quick_outcome();
    const finished_search* base = smaller_search(full_, quick);
    if (early_blocks_ && base == quick) {
      // The stage on these groups ran before the full search: it would decide the same again.
      blocks_ = std::move(early_blocks_);
      early_blocks_.reset();
      return;
    }
    std::vector<reserve_search> finished{{full_, input_.settings}};
    if (quick_) finished.push_back({quick_->outcome, quick_->settings()});
    // The stage may keep the codecs of the groups it starts from, whichever search's they are.
    const reserve_search stage{base ? *base : full_, base == quick && quick_ ? quick_->settings() : input_.settings};
    limit_->block_stage_starts(finished, base ? &stage : nullptr);
    blocks_ = run_blocks_of_smaller(input_, context_, records_, full_, quick);
  }

  // Every finished result competes, the full search's first: with a limit the full search
  // fits in, the result is the one without, and a looser limit never gives a larger one.
  fs::path competition(const result_test& test) {
    std::vector<result_candidate> results = finished_results(full_, quick_outcome(), blocks_);
    if (early_blocks_) results.push_back(*early_blocks_);
    fs::path kept;
    if (rivals_) {
      kept = keep_smallest_of(input_, results, *rivals_, test);
    } else {
      if (results.empty()) return input_.paths.best_archive();  // folders only: the finish makes their archive
      input_.phases.begin("one_shots");
      // The searches' list files are gone: number 1 is free.
      kept = keep_smallest_of_rivals(input_, context_, files_, 1, results, test);
    }
    limit_->result_kept_from(report_kept_search(input_, full_, quick_ ? &quick_->outcome : nullptr));
    return kept;
  }

  input_run& input_;
  archive_context& context_;
  run_records& records_;
  const std::vector<std::string>& items_;
  road_limit unlimited_;
  road_limit* limit_;
  const std::vector<std::string> files_;
  std::optional<std::vector<result_candidate>> rivals_;
  std::optional<quick_search> quick_;
  finished_search full_;
  std::optional<result_candidate> early_blocks_;  // the block stage's before the full search, kept aside
  std::optional<result_candidate> blocks_;
};

}  // namespace

fs::path walk_road(input_run& input, archive_context& context, run_records& records,
                   const std::vector<std::string>& items, road_limit& limit, const result_test& test) {
  return input_road(input, context, records, items, limit).walk(test);
}

}  // namespace qm
