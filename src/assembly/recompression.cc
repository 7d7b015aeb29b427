/*
 * Searches codec settings for one group, with methods written as text such as "ppmd:o6:mem64m".
 * The sweeps for PPMd order and LZMA fast bytes keep the smallest archive as the best one, while
 * lzma_reevaluation only stores the winning parameters in the group's record for fast_bytes_sweep
 * to use. Both LZMA functions set group.codec_text first, since the helpers that build method and
 * label read it from there. sweep_base keeps the earlier groups readable while the best archive is
 * being replaced.
 */
#include "archiver/errors.h"
#include "archiver/file_utils.h"
#include "archiver/text_format.h"
#include "assembly/group_context.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr int first_fast_bytes = 5;
constexpr int last_fast_bytes = 273;

// Runs a sweep whose smallest result becomes the best archive; returns its size.
std::uint64_t keep_smallest(group_context& group, const std::vector<trial>& trials) {
  series_tally tally;
  // An improvement is moved to the best archive inside the callback, while the series is still
  // going, so the best archive must not be the base of these trials. sweep_base sees to that.
  run_group_trials(group, trials, tally,
                   [&](std::size_t, const trial_outcome& outcome) { keep_as_best(group, outcome); });
  group.archive.out.clear_status_line(trials.back().label);
  require_a_success(group, tally);
  return *tally.best;
}

// With codec text lzma, lc 3, lp 0, pb 2, fast bytes 64, dictionary 64m and match cycles 1000 this
// gives "lzma:lc3:lp0:pb2:fb64:d64m:mc1000".
std::string lzma_codec(const group_context& group, int lc, int lp, int pb, const std::string& fast_bytes) {
  return format_text("%s:lc%d:lp%d:pb%d:fb%s:d%s:mc%s", group.codec_text.c_str(), lc, lp, pb, fast_bytes.c_str(),
                     group.settings().dictionary.c_str(), group.settings().match_cycles.c_str());
}

std::string lzma_label(const group_context& group, int lc, int lp, int pb, const std::string& fast_bytes) {
  return format_text("%s - LC:%d LP:%d PB:%d FB: %s", group.codec_text.c_str(), lc, lp, pb, fast_bytes.c_str());
}

}  // namespace

sweep_base::sweep_base(const group_context& group) : path_(group.earlier_groups) {
  const fs::path best = group.paths().best_archive();
  if (path_.empty() || path_ != best) return;
  backup_ = group.paths().backup_archive();
  // If the rename fails, the constructor throws and the destructor does not run, so no backup is
  // deleted.
  if (!rename_replacing(best, backup_)) throw archive_error("cannot write \"" + path_text(backup_) + "\"");
  path_ = backup_;
}

sweep_base::~sweep_base() {
  // An empty backup_ means nothing was moved, and the caller's base is left alone.
  if (!backup_.empty()) remove_file(backup_);
}

std::uint64_t add_group_once(group_context& group, once_codec codec) {
  const bool deflate = codec == once_codec::deflate;
  // One run, no choice. It reads the archive built so far and replaces it only once the
  // run has succeeded.
  const trial run = group_trial(group, group_method(group, deflate ? "deflate:pass15:fb258" : "bzip2:pass15:d900000b"),
                                group.earlier_groups, group.paths().test_archive(), deflate ? "Deflate" : "Bzip2", "");
  series_tally tally;
  run_group_trials(group, {run}, tally,
                   [&](std::size_t, const trial_outcome& outcome) { keep_as_best(group, outcome); });
  require_a_success(group, tally);
  return *tally.best;
}

// Both ends of the range are tried. The divisor only scales the progress shown: with first 2 and
// divisor 31, order 17 shows 15/31.
std::uint64_t ppmd_order_sweep(group_context& group, int first, int last, int divisor) {
  const sweep_base base(group);
  std::vector<trial> trials;
  for (int order = first; order <= last; ++order) {
    // A single order has nothing to divide: its one run shows 0.0.
    const double done = divisor == 0 ? 0.0 : static_cast<double>(order - first) / divisor;
    const update_method method =
        group_method(group, format_text("ppmd:o%d:mem%s", order, group.settings().ppmd_memory.c_str()));
    trials.push_back(group_trial(group, method, base.path(), group.paths().test_archive(),
                                 format_text("PPMD - o:%d", order), progress_prefix(done)));
  }
  return keep_smallest(group, trials);
}

void lzma_reevaluation(group_context& group) {
  struct pass {
    const char* codec_text;
    std::uint8_t codec_id;
    bool lzma2;  // LZMA2 takes lc + lp up to 4 only
    double divisor;
  };
  series_tally tally;  // one best for both passes: LZMA keeps a tie against LZMA2
  // The divisors are the full grid sizes. LZMA has 9 lc, 5 lp and 5 pb values, so 225. For LZMA2
  // the lc limit falls as lp rises, giving 5+4+3+2+1 = 15 pairs, times 5 pb values, so 75.
  for (const pass& p : {pass{"lzma", codec_lzma, false, 225.0}, pass{"lzma2", codec_lzma2, true, 75.0}}) {
    // Set before the trials are built. The text is formatted into each method and label at once,
    // so the change for the second pass does not touch trials already made.
    group.codec_text = p.codec_text;
    std::vector<trial> trials;
    // Grows in step with trials, so index i in the callback finds the settings of trial i even
    // where combinations were skipped.
    std::vector<param_record> parameters;
    for (int pb = 0; pb <= 4; ++pb) {
      for (int lp = 0; lp <= 4; ++lp) {
        for (int lc = 0; lc <= (p.lzma2 ? 4 - lp : 8); ++lc) {
          // Never a setting the reader target cannot decode.
          if (!p.lzma2 && !lzma_allowed(group.settings(), lc, lp)) continue;
          const std::string& fast_bytes = group.settings().fast_bytes;
          const double done = static_cast<double>(trials.size()) / p.divisor;
          trials.push_back(group_trial(group, group_method(group, lzma_codec(group, lc, lp, pb, fast_bytes)),
                                       group.earlier_groups, group.paths().test_archive(),
                                       lzma_label(group, lc, lp, pb, fast_bytes), progress_prefix(done)));
          param_record record;
          record.codec_id = p.codec_id;
          record.lc = static_cast<std::uint8_t>(lc);
          record.lp = static_cast<std::uint8_t>(lp);
          record.pb = static_cast<std::uint8_t>(pb);
          parameters.push_back(record);
        }
      }
    }
    // Writes the parameters of each new best into the record, the last one winning, and leaves the
    // archives unkept. The second pass overwrites the record only with a strictly smaller size.
    run_group_trials(group, trials, tally, [&](std::size_t index, const trial_outcome&) {
      param_record& entry = group.entry.record;
      entry.codec_id = parameters[index].codec_id;
      entry.lc = parameters[index].lc;
      entry.lp = parameters[index].lp;
      entry.pb = parameters[index].pb;
    });
    group.archive.out.clear_status_line(trials.back().label);
  }
  require_a_success(group, tally);
}

std::uint64_t fast_bytes_sweep(group_context& group) {
  const param_record& entry = group.entry.record;
  group.codec_text = entry.codec_id == codec_lzma2 ? "lzma2" : "lzma";
  const sweep_base base(group);
  std::vector<trial> trials;
  for (int fast_bytes = first_fast_bytes; fast_bytes <= last_fast_bytes; ++fast_bytes) {
    const std::string value = std::to_string(fast_bytes);
    // Share of the 269 values that come before this one: 0 for 5, and 268/269 for 273, so it stays
    // below 1.
    const double done = static_cast<double>(fast_bytes - first_fast_bytes) / (last_fast_bytes - first_fast_bytes + 1);
    trials.push_back(group_trial(group, group_method(group, lzma_codec(group, entry.lc, entry.lp, entry.pb, value)),
                                 base.path(), group.paths().test_archive(),
                                 lzma_label(group, entry.lc, entry.lp, entry.pb, value), progress_prefix(done)));
  }
  return keep_smallest(group, trials);
}

}  // namespace qm
