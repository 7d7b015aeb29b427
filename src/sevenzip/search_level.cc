#include "sevenzip/search_level.h"

#include "sevenzip/codecs.h"

namespace qm {
namespace {

// Large data is judged on a sample this size; less would hold too little of a large group or
// block to choose by, more would cost what the sample saves.
constexpr sample_plan large_data_sample{4ull << 20, 2ull << 20};

// The default: every trial of the per-file search, the sweeps of the group phase, and every
// step of the block finishing in rounds until none changes a block.
search_level full_row() {
  search_level level;
  level.id = level_id::full;
  level.records_name = "full";
  level.search_name = "the full search";
  level.quick_search_first = true;
  level.files = file_search_plan::every_trial;
  level.groups = group_search_plan::sweeps;
  block_plan& blocks = level.blocks;
  // About what its per-file phase spends.
  blocks.budget = {96, 32, 65536};
  blocks.gather_skips_other_frames = false;
  blocks.filter_rounds = 3;  // each filter added or left out is one run per block
  blocks.split = true;
  return level;
}

// "/fast": batches and content hints in the per-file phase, ordered searches on samples of
// large groups, and of the block stage the steps that pay at its cost.
search_level fast_row() {
  search_level level;
  level.id = level_id::fast;
  level.records_name = "fast";
  level.search_name = "the /fast search";
  level.quick_search_first = false;
  level.files = file_search_plan::batches;
  level.batch_alone_above = 4ull << 20;
  level.groups = group_search_plan::ordered;
  level.group_samples = large_data_sample;
  block_plan& blocks = level.blocks;
  // About a third of what the default spends, within the share of /fast's time the stage may take.
  blocks.budget = {32, 12, 16384};
  blocks.samples = large_data_sample;
  // One distance in front of frames of another width helps neither.
  blocks.gather_skips_other_frames = true;
  blocks.filter_rounds = 1;
  // Splitting is left to the default: a split is seldom taken, and its trials cost a share of
  // the stage that /fast spends better on finishing.
  blocks.split = false;
  return level;
}

}  // namespace

search_level level_of(level_id id) { return id == level_id::fast ? fast_row() : full_row(); }

}  // namespace qm
