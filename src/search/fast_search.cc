#include "search/fast_search.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <fstream>
#include <map>
#include <optional>

#include "base/errors.h"
#include "base/text_format.h"
#include "platform/file_utils.h"
#include "search/batch_sizes.h"
#include "search/content_sniff.h"
#include "search/file_trial.h"
#include "search/sampling.h"
#include "sevenzip/archive_checks.h"
#include "sevenzip/list_file.h"
#include "sevenzip/memory_estimate.h"
#include "trials/archive_context.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t head_bytes = 4096;
constexpr std::uint64_t sniff_bytes = 64 << 10;  // evenly spaced pieces read for the content hints
constexpr std::uint64_t sniff_piece = 4 << 10;
constexpr std::uint8_t ppmd_order = 6;  // the archiver's default order: the group phase searches around it

struct fast_method {
  std::uint8_t filter_id = filter_none;
  std::uint8_t delta = 0;
  std::uint8_t codec_id = codec_lzma2;
  bool operator==(const fast_method&) const = default;
};

method_chain chain_of(const fast_method& method) {
  const filter_choice filter{method.filter_id, method.delta};
  const codec_method codec =
      method.codec_id == codec_ppmd ? codec_method::ppmd(ppmd_order) : codec_method::single(method.codec_id);
  return {filter, codec, {}};
}

std::string method_label(const fast_method& method) {
  const char* codec = find_codec(method.codec_id).name;
  switch (method.codec_id) {
    case codec_deflate:
    case codec_bzip2:
      return codec;
    case codec_ppmd:
      return std::string(codec) + " Order:" + std::to_string(ppmd_order);
    default:
      return filter_choice{method.filter_id, method.delta}.label();
  }
}

// "-mf=off" always: the archiver must not add a filter of its own choice to any method.
// Batches are not solid, so that each file's packed size can be read from the listing.
compression_run method_run(const fast_method& method, const search_settings& settings, bool solid, bool from_list_file) {
  return {auto_filter_off::after_threads, solid, from_list_file, chain_of(method).switches(settings), {}};
}

struct unit {
  std::size_t file = 0;  // index into the given files
  std::string item;
  fs::path input;  // the file
  std::uint64_t bytes = 0;
  bool single = false;  // judged by trials of its own, not by a batch
  bool large = false;
  content_hints hints;
  bool ppmd = true;  // within the PPMd size limit
  std::optional<std::uint64_t> best;
  fast_method choice;
  std::vector<std::string> lines;
};

// Evenly spaced pieces of one file, read into memory (for the content hints).
std::string read_pieces(const fs::path& path, std::uint64_t size, std::uint64_t budget, std::uint64_t piece) {
  std::string data;
  std::ifstream in(path, std::ios::binary);
  for (const byte_range& range : sample_ranges(size, budget, piece)) {
    std::string chunk(static_cast<std::size_t>(range.length), '\0');
    in.seekg(static_cast<std::streamoff>(range.offset));
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    data += chunk;
    if (!in) break;
  }
  return data;
}

class fast_phase {
 public:
  fast_phase(archive_context& context, const sample_folder& folder) : context_(context), folder_(folder) {}

  void add_unit(unit u) { units_.push_back(std::move(u)); }
  std::vector<unit>& units() { return units_; }
  std::uint64_t listings() const { return listings_; }

  // Runs every unit's wished methods: one batch run per method for the batch units, trials
  // of their own for the others; a batch unit whose packed size cannot be read is judged
  // again by trials of its own.
  void run_round(const std::vector<std::vector<fast_method>>& wishes) {
    std::vector<fast_method> order;
    for (const auto& list : wishes) {
      for (const auto& method : list) {
        if (std::find(order.begin(), order.end(), method) == order.end()) order.push_back(method);
      }
    }
    std::vector<unit> before = units_;
    std::vector<trial> trials;
    std::vector<target> targets;
    for (const fast_method& method : order) {
      target batch{method, {}, true};
      std::uint64_t largest = 0;
      for (std::size_t u = 0; u < units_.size(); ++u) {
        if (units_[u].single || !wished(wishes[u], method)) continue;
        batch.members.push_back(u);
        largest = std::max(largest, units_[u].bytes);
      }
      if (!batch.members.empty()) {
        trials.push_back(batch_trial(method, batch.members, largest));
        targets.push_back(std::move(batch));
      }
      for (std::size_t u = 0; u < units_.size(); ++u) {
        if (!units_[u].single || !wished(wishes[u], method)) continue;
        trials.push_back(single_trial(method, units_[u]));
        targets.push_back({method, {u}, false});
      }
    }
    std::map<std::size_t, std::string> unreadable;  // with the batch run's failure, when it failed
    run(trials, targets, &unreadable);

    // Their batch could not tell: trials of their own for the round's methods, after the
    // method that was best before the round (a batch's packed size does not compare with a
    // whole archive's size).
    trials.clear();
    targets.clear();
    for (const auto& [u, failure] : unreadable) {
      unit& current = units_[u];
      const bool had_best = before[u].best.has_value();
      current = std::move(before[u]);
      current.single = true;
      current.best.reset();
      if (!failure.empty()) current.lines.push_back(failure);
      current.lines.push_back("-> the batch listing did not show this file: trials of its own\n");
      std::vector<fast_method> methods;
      if (had_best) methods.push_back(current.choice);
      for (const auto& method : wishes[u]) {
        if (!wished(methods, method)) methods.push_back(method);
      }
      for (const auto& method : methods) {
        trials.push_back(single_trial(method, current));
        targets.push_back({method, {u}, false});
      }
    }
    run(trials, targets, nullptr);
  }

 private:
  struct target {
    fast_method method;
    std::vector<std::size_t> members;
    bool batch = false;
  };

  static bool wished(const std::vector<fast_method>& list, const fast_method& method) {
    return std::find(list.begin(), list.end(), method) != list.end();
  }

  trial batch_trial(const fast_method& method, const std::vector<std::size_t>& members, std::uint64_t largest) {
    const fs::path list = folder_.path() / ("batch-" + std::to_string(++batches_) + ".lst");
    {
      std::ofstream out(list, std::ios::binary | std::ios::trunc);
      for (std::size_t u : members) out << list_file_line(units_[u].item) << '\n';
      out.close();
      if (!out) throw archive_error("cannot write the list file \"" + path_text(list) + "\"");
    }
    trial work{batch_compression_command(context_.settings.archiver_path,
                                         method_run(method, context_.settings, false, true), context_.paths.work_folder,
                                         context_.paths.tagged_archive("batch"), list),
               method_label(method) + " (" + counted(members.size(), "file") + ")", {}};
    for (std::size_t u : members) work.request.data_bytes += units_[u].bytes;
    work.request.memory_estimate = estimate_run_memory(work.request.args, largest);
    return work;
  }

  trial single_trial(const fast_method& method, const unit& u) {
    return file_trial(context_, u.item, method_run(method, context_.settings, true, false), method_label(method));
  }

  void offer(unit& u, const fast_method& method, std::uint64_t size, const char* kind) {
    if (u.best && size >= *u.best) return;
    u.best = size;
    u.choice = method;
    u.lines.push_back(format_text("-> %s - best: %" PRIu64 "%s\n", method_label(method).c_str(), size, kind));
  }

  void run(std::vector<trial>& trials, const std::vector<target>& targets,
           std::map<std::size_t, std::string>* unreadable) {
    if (trials.empty()) return;
    for (std::size_t i = 0; i < trials.size(); ++i) trials[i].prefix = progress_prefix(i, trials.size());
    context_.engine.run_series(trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
      const target& aim = targets[index];
      if (!aim.batch) {
        unit& u = units_[aim.members.front()];
        if (!outcome.succeeded) {
          u.lines.push_back(failed_trial_line(method_label(aim.method), outcome));
          return verdict::go_on;
        }
        offer(u, aim.method, outcome.size, "");
        return verdict::go_on;
      }
      // A batch run that could not read a file ends with a warning status but still writes
      // the others: its listing decides which files it holds.
      std::string listing_error;
      const auto sizes = read_batch(outcome.archive, listing_error);
      const std::string failure = !outcome.succeeded     ? failed_trial_line(work.label, outcome)
                                  : listing_error.empty() ? std::string()
                                                          : work.label + " - failed: " + listing_error + "\n";
      for (std::size_t u : aim.members) {
        const auto found = sizes.find(units_[u].item);
        if (found == sizes.end()) {
          if (unreadable) unreadable->emplace(u, failure);
          continue;
        }
        if (!unreadable || !unreadable->count(u)) offer(units_[u], aim.method, found->second, " (packed)");
      }
      return verdict::go_on;
    });
    context_.out.clear_status_line();
  }

  // The packed size of each file the batch archive lists; `error`: why it could not be listed.
  std::map<std::string, std::uint64_t> read_batch(const fs::path& archive, std::string& error) {
    if (!exists_no_follow(archive)) return {};
    ++listings_;
    try {
      return batch_packed_sizes(list_archive_entries(context_.engine.archiver(), context_.settings.archiver_path,
                                                     archive));
    } catch (const archive_error& listing) {
      error = listing.what();
      return {};
    }
  }

  archive_context& context_;
  const sample_folder& folder_;
  std::vector<unit> units_;
  std::uint64_t listings_ = 0;
  unsigned batches_ = 0;
};

}  // namespace

fast_search_report fast_file_search(archive_context& context, const std::vector<std::string>& files) {
  const search_settings& settings = context.settings;
  fast_search_report report;
  report.files.resize(files.size());
  // The archiver's defaults, which stand for a file without data.
  for (auto& result : report.files) {
    reset_record(result.record);
    result.record.lc = lzma_parameters{}.lc;
    result.record.lp = lzma_parameters{}.lp;
    result.record.pb = lzma_parameters{}.pb;
  }
  const std::uint64_t runs_before = context.engine.runs_started();
  sample_folder folder(context.paths);
  fast_phase phase(context, folder);

  for (std::size_t i = 0; i < files.size(); ++i) {
    unit u;
    u.file = i;
    u.item = files[i];
    u.input = context.paths.item(files[i]);
    const auto size = try_measure_size(u.input);
    if (!size) fatal_size_failure("Cannot open \"" + path_text(u.input) + "\".\n");
    u.bytes = *size;
    if (u.bytes == 0) continue;  // nothing to compress: the defaults stand
    const std::string head = read_pieces(u.input, u.bytes, head_bytes, head_bytes).substr(0, head_bytes);
    u.hints = sniff_content(head, read_pieces(u.input, u.bytes, sniff_bytes, sniff_piece));
    u.ppmd = settings.ppmd_within_limit(u.bytes);
    // A large file in a batch would only make every batch run slow: it is judged by trials of
    // its own, on the whole file (a sample's pieces mislead the filters: on a program, BCJ can
    // win on pieces and lose on the whole).
    u.single = u.large = u.bytes > settings.level.batch_alone_above;
    phase.add_unit(std::move(u));
  }

  // Round 1: LZMA2 without a filter, and behind the filters the content names that the
  // reader target decodes.
  const auto wanted = [&](std::uint8_t filter) {
    return !settings.skips(filter) && chain_allowed(settings, filter, codec_lzma2);
  };
  std::vector<std::vector<fast_method>> wishes;
  for (const unit& u : phase.units()) {
    std::vector<fast_method> methods = {fast_method{}};
    for (std::uint8_t filter : u.hints.filters) {
      if (wanted(filter)) methods.push_back({filter, 0, codec_lzma2});
    }
    if (u.hints.delta_distance != 0 && wanted(filter_delta)) methods.push_back({filter_delta, u.hints.delta_distance});
    wishes.push_back(std::move(methods));
  }
  phase.run_round(wishes);

  // Round 2: the other codecs behind each file's filter. Below level 4 only: above, the
  // group phase tries every codec anyway.
  if (!settings.groups_ignore_codec()) {
    wishes.clear();
    for (const unit& u : phase.units()) {
      std::vector<fast_method> methods;
      const auto behind_filter = [&](std::uint8_t codec_id) {
        if (!chain_allowed(settings, u.choice.filter_id, codec_id)) return;
        fast_method codec = u.choice;
        codec.codec_id = codec_id;
        methods.push_back(codec);
      };
      // A program (its header said so) keeps only PPMd as the cheap fallback. On a large file
      // Deflate's window cannot win, and of the others only text is worth a long run.
      const bool program = !u.hints.filters.empty();
      const bool small_or_text = !u.large || u.hints.text;
      if (!settings.no_deflate && !u.large && !program) behind_filter(codec_deflate);
      if (!settings.no_exe_ppmd && small_or_text) {
        if (!settings.no_bzip2 && !program) behind_filter(codec_bzip2);
        if (u.ppmd) behind_filter(codec_ppmd);
      }
      wishes.push_back(std::move(methods));
    }
    phase.run_round(wishes);
  }

  for (const unit& u : phase.units()) {
    // As the full search's failed baseline: a file no run could compress has no decision to
    // record, and a record made of none would be recalled by the next run.
    if (!u.best) {
      std::string cause;
      for (const auto& line : u.lines) {
        if (line.find(" - failed: ") != std::string::npos) cause = line;
      }
      fatal_size_failure("No run could compress \"" + one_line(u.item) + "\": " +
                         (cause.empty() ? std::string("every run failed\n") : cause));
    }
  }
  for (unit& u : phase.units()) {
    fast_file_result& result = report.files[u.file];
    param_record& record = result.record;
    record.filter_id = u.choice.filter_id;
    record.delta_distance = u.choice.delta;
    record.codec_id = u.choice.codec_id;
    const bool lzma2 = u.choice.codec_id == codec_lzma2;
    record.lc = u.choice.codec_id == codec_ppmd ? ppmd_order : lzma2 ? lzma_parameters{}.lc : 0;
    record.lp = lzma2 ? lzma_parameters{}.lp : 0;
    record.pb = lzma2 ? lzma_parameters{}.pb : 0;
    result.lines = std::move(u.lines);
  }
  report.runs = context.engine.runs_started() - runs_before + phase.listings();
  return report;
}

}  // namespace qm
