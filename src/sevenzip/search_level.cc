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
  finishing_plan& finishing = blocks.finishing;
  finishing.steps = {
      finishing_step::order_by_type,    finishing_step::codec,            finishing_step::match_finder,
      finishing_step::fast_bytes,       finishing_step::fast_bytes_finer, finishing_step::literal_context,
      finishing_step::literal_position, finishing_step::position_bits,    finishing_step::bcj2_call_stream,
      finishing_step::bcj2_jump_stream, finishing_step::ppmd_order,       finishing_step::ppmd_memory,
      finishing_step::bzip2_passes,
  };
  finishing.rounds = 4;
  finishing.order_by_type_needs_types = false;
  finishing.match_finders = {"bt2", "bt3", "hc4"};
  finishing.coarse_fast_bytes = {16, 32, lzma_default_fast_bytes, 128, 192, fast_bytes_values.last};
  finishing.lc_distances = {};
  finishing.ppmd_order_distances = {1, 2, 4};
  // Less memory restarts the model sooner, which helps where the content changes.
  finishing.ppmd_memories = {"1024m", "256m", "64m"};
  finishing.bzip2_passes = {1, 2, 3, 5, 7};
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
  finishing_plan& finishing = blocks.finishing;
  // One round of the steps that pay at its cost: the codec, lp and pb stay as the group phase
  // tuned them, the fast bytes take no finer values, and BCJ2's streams keep theirs; those
  // steps cost a large share of the stage's bytes compressed for a few bytes.
  finishing.steps = {
      finishing_step::order_by_type,   finishing_step::match_finder, finishing_step::fast_bytes,
      finishing_step::literal_context, finishing_step::ppmd_order,   finishing_step::ppmd_memory,
      finishing_step::bzip2_passes,
  };
  finishing.rounds = 1;
  finishing.order_by_type_needs_types = true;
  finishing.match_finders = {"bt2", "hc4"};
  finishing.coarse_fast_bytes = {lzma_default_fast_bytes, 128, fast_bytes_values.last};
  finishing.lc_distances = {1, 8};
  finishing.ppmd_order_distances = {1, 2};
  finishing.ppmd_memories = {"256m"};
  finishing.bzip2_passes = {1, 3};
  // A sample would hold a sixteenth of a larger block or less, too little to choose its chain
  // by (a chain smaller on such a sample can be larger on the whole).
  finishing.whole_runs_above = 16 * large_data_sample.bytes;
  return level;
}

}  // namespace

search_level level_of(level_id id) { return id == level_id::fast ? fast_row() : full_row(); }

}  // namespace qm
