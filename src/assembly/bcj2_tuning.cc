#include "archiver/text_format.h"
#include "assembly/group_context.h"

namespace qm {
namespace {

constexpr int first_fast_bytes = 5;
constexpr int last_fast_bytes = 273;
constexpr int trials_per_stream = last_fast_bytes - first_fast_bytes + 1;  // 269
constexpr int untuned_fast_bytes = 128;  // the other stream's value while one is tuned

}  // namespace

std::vector<std::string> bcj2_streams_args(const run_settings& settings, int stream2_fast_bytes, int stream3_fast_bytes) {
  const std::string coder = "lzma:lc0:lp2:d" + settings.dictionary + ":mc" + settings.match_cycles;
  return {format_text("-m2=%s:fb%d", coder.c_str(), stream2_fast_bytes),
          format_text("-m3=%s:fb%d", coder.c_str(), stream3_fast_bytes), "-mb0:1", "-mb0s1:2", "-mb0s2:3"};
}

void tune_bcj2_streams(group_context& group) {
  group.filter_prefix = "bcj2 -m1=";
  group.mf_off = false;

  // The main stream is stored (Copy) and every trial holds the group alone: only the two
  // secondary streams decide the size.
  std::vector<trial> trials;
  for (int stream = 2; stream <= 3; ++stream) {
    for (int fast_bytes = first_fast_bytes; fast_bytes <= last_fast_bytes; ++fast_bytes) {
      update_method method;
      method.args = {"-m0=bcj2", "-m1=Copy"};
      const auto streams = stream == 2 ? bcj2_streams_args(group.settings(), fast_bytes, untuned_fast_bytes)
                                       : bcj2_streams_args(group.settings(), untuned_fast_bytes, fast_bytes);
      method.args.insert(method.args.end(), streams.begin(), streams.end());
      const double done = static_cast<double>(trials.size()) / (2 * trials_per_stream);
      trials.push_back(group_trial(group, method, {}, group.paths().test_archive(),
                                   format_text("Testing BCJ2 streams: %d# FB: %d", stream, fast_bytes),
                                   progress_prefix(done)));
    }
  }

  // One best for both streams: a stream-3 value wins only by beating stream 2's best, so
  // stream 3 keeps its start value when none does.
  int stream2 = first_fast_bytes;
  int stream3 = first_fast_bytes;
  series_tally tally;
  run_group_trials(group, trials, tally, [&](std::size_t index, const trial_outcome&) {
    const int fast_bytes = first_fast_bytes + static_cast<int>(index % trials_per_stream);
    (index < trials_per_stream ? stream2 : stream3) = fast_bytes;
  });
  group.archive.out.clear_status_line(trials.back().label);
  require_a_success(group, tally);
  group.bcj2_streams_args = bcj2_streams_args(group.settings(), stream2, stream3);
}

}  // namespace qm
