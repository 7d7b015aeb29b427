#include "assembly/group/bcj2_tuning.h"

#include "assembly/group/group_context.h"
#include "assembly/group/group_runs.h"
#include "base/text_format.h"
#include "output/progress.h"

namespace qm {

void tune_bcj2_streams(group_context& group) {
  group.chain.filter = {filter_bcj2, 0};

  // The main stream is stored (Copy) and every trial holds the group alone: only the two
  // secondary streams decide the size. While one stream is tuned, the other keeps
  // untuned_bcj2_fast_bytes.
  const int per_stream = fast_bytes_values.count();
  std::vector<trial> trials;
  for (std::size_t stream = 0; stream < 2; ++stream) {
    for (int fast_bytes = fast_bytes_values.first; fast_bytes <= fast_bytes_values.last; ++fast_bytes) {
      method_chain method{group.chain.filter, codec_method::single(codec_copy), {}};
      method.bcj2_stream_fast_bytes = {untuned_bcj2_fast_bytes, untuned_bcj2_fast_bytes};
      method.bcj2_stream_fast_bytes[stream] = fast_bytes;
      const double done = static_cast<double>(trials.size()) / (2 * per_stream);
      trials.push_back(group_trial(group.source(), method, {}, group.paths().test_archive(),
                                   format_text("Testing BCJ2 streams: %d# FB: %d", static_cast<int>(stream) + 2,
                                               fast_bytes),
                                   progress_prefix(done)));
    }
  }

  // One best for both streams: a stream-3 value wins only by beating stream 2's best, so
  // stream 3 keeps its start value when none does.
  std::array<std::optional<int>, 2> tuned = {fast_bytes_values.first, fast_bytes_values.first};
  series_tally tally;
  run_group_trials(group, trials, tally, [&](std::size_t index, const trial_outcome&) {
    const auto position = static_cast<int>(index) % per_stream;
    tuned[index < static_cast<std::size_t>(per_stream) ? 0 : 1] = fast_bytes_values.first + position;
  });
  group.archive.out.clear_status_line();
  require_a_success(group, tally);
  group.chain.bcj2_stream_fast_bytes = tuned;
}

}  // namespace qm
