#include "assembly/group/fast_groups.h"

#include <algorithm>
#include <fstream>

#include "assembly/group/group_context.h"
#include "assembly/group/group_runs.h"
#include "assembly/group/recompression.h"
#include "base/text_format.h"
#include "output/progress.h"
#include "search/fast_search.h"
#include "search/lzma_start.h"
#include "search/ordered_search.h"
#include "search/sampling.h"
#include "sevenzip/list_file.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// 7-Zip's fast bytes at -mx=9 first, then the values the levels use; the search refines
// between them.
const std::vector<int> group_coarse_fast_bytes = {lzma_default_fast_bytes, 32, 128, fast_bytes_values.last};
const std::vector<int> coarse_ppmd_orders = {6, 4, 10, 16};

// One search of a routine: every step is one series of group trials. Each trial strictly
// smaller than all before it in the routine becomes the best archive when `keep` is set.
class group_search {
 public:
  group_search(group_context& group, bool keep) : group_(group), keep_(keep) {}

  std::vector<std::optional<std::uint64_t>> run(const std::vector<trial>& trials) {
    auto sizes = run_group_trials(group_, trials, tally_, [&](std::size_t index, const trial_outcome& outcome) {
      if (keep_) keep_as_best(group_, trials[index], outcome);
    });
    if (!trials.empty()) group_.archive.out.clear_status_line();
    return sizes;
  }

  const series_tally& tally() const { return tally_; }

 private:
  group_context& group_;
  bool keep_;
  series_tally tally_;
};

// A point of the LZMA search: lc, lp, pb and the codec, then the fast bytes. The descent steps
// between the two codecs as along any other coordinate.
constexpr std::size_t codec_coordinate = 3;
constexpr std::size_t fast_bytes_coordinate = 4;
static_assert(codec_lzma == codec_lzma2 + 1, "LZMA and LZMA2 are one step apart");

lzma_parameters lzma_slot(const search_point& point) {
  return {static_cast<std::uint8_t>(point[0]), static_cast<std::uint8_t>(point[1]), static_cast<std::uint8_t>(point[2])};
}
std::uint8_t codec_of(const search_point& point) { return static_cast<std::uint8_t>(point[codec_coordinate]); }
search_point lzma_point(const lzma_parameters& slot, std::uint8_t codec) { return {slot.lc, slot.lp, slot.pb, codec}; }

// Of a large group, the search runs on evenly spaced pieces of its data (the files of its
// list one after the other), and only the best candidates run on the whole.
class group_sample {
 public:
  explicit group_sample(const group_context& group) {
    const std::optional<sample_plan>& plan = group.settings().level.group_samples;
    if (!plan || group.entry.data_bytes <= plan->above) return;
    std::vector<fs::path> files;
    for (const std::string& item : read_list_items(group.paths().list_file(group.entry.list_number)).value_or(
             std::vector<std::string>{})) {
      files.push_back(group.paths().item(item));
    }
    folder_.emplace(group.paths());
    path_ = folder_->path() / ("group-" + std::to_string(group.entry.list_number));
    if (!write_spread_sample(files, group.entry.data_bytes, plan->bytes, path_)) path_.clear();
  }
  // No sample: every trial on the whole group.
  static group_sample none() { return group_sample(); }
  bool used() const { return !path_.empty(); }

  // The trial on the sample alone, or on the whole group added to `base`.
  trial make(const group_context& group, const method_chain& method, const fs::path& base, std::string label,
             std::string prefix) const {
    if (!used()) return group_trial(group.source(), method, base, group.paths().test_archive(), std::move(label), std::move(prefix));
    return group_trial(group.source(), method, {}, group.paths().test_archive(), label + " (sample)", std::move(prefix),
                       run_input::file(path_));
  }

 private:
  group_sample() = default;

  std::optional<sample_folder> folder_;
  fs::path path_;
};

// The points of a sampled search worth running on the whole data: the smallest two.
constexpr std::size_t confirmed_candidates = 2;

std::vector<search_point> best_points(std::vector<std::pair<search_point, std::uint64_t>> measured) {
  std::stable_sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<search_point> best;
  for (const auto& [point, size] : measured) {
    if (best.size() == confirmed_candidates) break;
    if (std::find(best.begin(), best.end(), point) == best.end()) best.push_back(point);
  }
  return best;
}

}  // namespace

std::uint64_t fast_lzma_search(group_context& group, bool reevaluate) {
  const param_record& entry = group.record;
  const search_settings& settings = group.settings();
  // LZMA2 always decodes behind the group's filter (it won with it); LZMA only where the reader
  // target decodes it there.
  const bool lzma_decoded = chain_allowed(settings, entry.filter_id, codec_lzma);
  const std::uint8_t record_codec = entry.codec_id == codec_lzma && lzma_decoded ? codec_lzma : codec_lzma2;
  const group_sample sample(group);
  const sweep_base base(group);
  group_search search(group, !sample.used());
  std::vector<std::pair<search_point, std::uint64_t>> measured;  // lc, lp, pb, codec, fb
  const auto method_of = [&](const search_point& point) {
    const int fast_bytes = point[fast_bytes_coordinate];
    return group_method(group, codec_method::lzma_with(codec_of(point), lzma_slot(point), fast_bytes));
  };
  const auto label_of = [](const search_point& point) {
    return lzma_label(codec_of(point), lzma_slot(point), point[fast_bytes_coordinate]);
  };
  const auto with_fast_bytes = [](search_point point) {
    if (point.size() == fast_bytes_coordinate) point.push_back(lzma_default_fast_bytes);
    return point;
  };
  const auto run_points = [&](const std::vector<search_point>& points) {
    std::vector<trial> trials;
    for (const auto& given : points) {
      const search_point point = with_fast_bytes(given);
      trials.push_back(sample.make(group, method_of(point), base.path(), label_of(point),
                                   progress_prefix(trials.size(), points.size())));
    }
    const auto sizes = search.run(trials);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (sizes[i]) measured.emplace_back(with_fast_bytes(points[i]), *sizes[i]);
    }
    return sizes;
  };

  search_point parameters = lzma_point({entry.lc, entry.lp, entry.pb}, record_codec);
  std::optional<std::uint64_t> at_parameter_fast_bytes;
  if (reevaluate) {
    // Both codecs within LZMA2's grid (lc + lp up to 4), and never a setting the reader target
    // cannot decode.
    const auto allowed = [&](const search_point& point) {
      const lzma_parameters slot = lzma_slot(point);
      if (!in_lzma_grid(codec_lzma2, slot)) return false;
      return codec_of(point) == codec_lzma2 || (lzma_decoded && lzma_allowed(settings, slot.lc, slot.lp));
    };
    // lc, lp and pb from what the filter says of the data, else from the record's, one step at
    // a time while a neighbour is smaller, with the record's codec.
    if (const auto suggested = suggested_lzma_start(entry.filter())) {
      const search_point start = lzma_point(*suggested, record_codec);
      if (allowed(start)) parameters = start;
    }
    const std::vector<coordinate_range> ranges = {
        {0, lzma2_max_lc_lp}, {0, lzma_max_lp}, {0, lzma_max_pb}, {record_codec, record_codec}};
    const search_outcome outcome = coordinate_descent(parameters, ranges, allowed, run_points);
    if (outcome.best) {
      parameters = *outcome.best;
      at_parameter_fast_bytes = outcome.size;
      // Then that point with the other codec, in one run: LZMA2 differs from LZMA by the headers
      // of its chunks, nearly the same bytes at every lc, lp and pb. Stepping between the codecs
      // inside the descent would cost a whole further step of neighbours each time the codec
      // changed, and going on with LZMA beyond LZMA2's grid several more steps, for next to
      // nothing: more than /fast spends on a group. Of equal sizes the descent's point stays.
      search_point other = parameters;
      other[codec_coordinate] = record_codec == codec_lzma ? codec_lzma2 : codec_lzma;
      if (allowed(other)) {
        const auto sizes = run_points({other});
        if (sizes.front() && *sizes.front() < outcome.size) {
          parameters = other;
          at_parameter_fast_bytes = sizes.front();
        }
      }
    }
  }

  // The fast bytes at those parameters; the value the parameters were searched at is known.
  std::vector<int> coarse;
  for (int value : group_coarse_fast_bytes) {
    if (!(at_parameter_fast_bytes && value == lzma_default_fast_bytes)) coarse.push_back(value);
  }
  std::vector<known_point> known;
  if (at_parameter_fast_bytes) known.push_back({{lzma_default_fast_bytes}, *at_parameter_fast_bytes});
  coarse_to_fine(
      fast_bytes_values.first, fast_bytes_values.last, coarse,
      [&](const std::vector<search_point>& values) {
        std::vector<search_point> points;
        for (const auto& value : values) {
          search_point point = parameters;
          point.push_back(value[0]);
          points.push_back(std::move(point));
        }
        return run_points(points);
      },
      known);
  require_a_success(group, search.tally());

  // A sampled search's best few run on the whole; the group's archive is the winner's.
  if (!sample.used()) return *search.tally().best;
  const std::vector<search_point> candidates = best_points(measured);
  group_search whole(group, true);
  std::vector<trial> trials;
  const group_sample whole_data = group_sample::none();
  for (const auto& point : candidates) {
    trials.push_back(whole_data.make(group, method_of(point), base.path(), label_of(point),
                                     progress_prefix(trials.size(), candidates.size())));
  }
  whole.run(trials);
  require_a_success(group, whole.tally());
  return *whole.tally().best;
}

std::uint64_t fast_ppmd_search(group_context& group, bool reevaluate) {
  const group_sample sample(group);
  const sweep_base base(group);
  group_search search(group, !sample.used());
  std::vector<std::pair<search_point, std::uint64_t>> measured;
  const auto trial_of = [&](int order, std::string prefix) {
    return sample.make(group, group_method(group, codec_method::ppmd(order)), base.path(), ppmd_label(order),
                       std::move(prefix));
  };
  const auto run_orders = [&](const std::vector<search_point>& orders) {
    std::vector<trial> trials;
    for (const auto& order : orders) trials.push_back(trial_of(order[0], progress_prefix(trials.size(), orders.size())));
    const auto sizes = search.run(trials);
    for (std::size_t i = 0; i < orders.size(); ++i) {
      if (sizes[i]) measured.emplace_back(orders[i], *sizes[i]);
    }
    return sizes;
  };
  if (reevaluate) {
    coarse_to_fine(ppmd_orders.first, ppmd_orders.last, coarse_ppmd_orders, run_orders);
  } else {
    run_orders({{group.record.ppmd_order()}});
  }
  require_a_success(group, search.tally());
  if (!sample.used()) return *search.tally().best;

  const group_sample whole_data = group_sample::none();
  group_search whole(group, true);
  std::vector<trial> trials;
  const std::vector<search_point> candidates = best_points(measured);
  for (const auto& order : candidates) {
    trials.push_back(whole_data.make(group, group_method(group, codec_method::ppmd(order[0])), base.path(),
                                     ppmd_label(order[0]), progress_prefix(trials.size(), candidates.size())));
  }
  whole.run(trials);
  require_a_success(group, whole.tally());
  return *whole.tally().best;
}

void fast_bcj2_streams(group_context& group) {
  group.chain.filter = {filter_bcj2, 0};
  // As in the full tuning: the main stream stored, the group alone, one best for both streams.
  const group_sample sample(group);
  group_search search(group, false);
  // Each stream is searched with the other at 128, stream 3 with stream 2 at its best.
  int stream2 = untuned_bcj2_fast_bytes;
  int stream3 = untuned_bcj2_fast_bytes;
  for (int stream = 2; stream <= 3; ++stream) {
    const auto run_values = [&](const std::vector<search_point>& values) {
      std::vector<trial> trials;
      for (const auto& value : values) {
        method_chain method{group.chain.filter, codec_method::single(codec_copy), {}};
        method.bcj2_stream_fast_bytes = {stream == 2 ? value[0] : stream2, stream == 2 ? stream3 : value[0]};
        trials.push_back(sample.make(group, method, {}, format_text("Testing BCJ2 streams: %d# FB: %d", stream, value[0]),
                                     progress_prefix(trials.size(), values.size())));
      }
      const auto sizes = search.run(trials);
      return sizes;
    };
    const std::optional<std::uint64_t> before = search.tally().best;
    const search_outcome outcome =
        coarse_to_fine(fast_bytes_values.first, fast_bytes_values.last, group_coarse_fast_bytes, run_values);
    // A stream-3 value counts only when it beats stream 2's best.
    if (outcome.best && (!before || outcome.size < *before)) (stream == 2 ? stream2 : stream3) = (*outcome.best)[0];
  }
  require_a_success(group, search.tally());
  group.chain.bcj2_stream_fast_bytes = {stream2, stream3};
}

}  // namespace qm
