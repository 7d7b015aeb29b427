/*
 * Judges chains from two sides against one table of pairs and the release numbers in the filter
 * and codec rows. For a finished archive, judge_readers splits each method text into coders, looks
 * them up and gathers a verdict, which opens_with_line words for the user and target_refuses holds
 * against a required reader. For a chain still to be tried, target_reads_chain and
 * target_reads_lzma answer from ids and parameters alone.
 */
#include "sevenzip/readers.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

#include "sevenzip/codecs.h"
#include "sevenzip/filters.h"
#include "base/text_format.h"

namespace qm {
namespace {

// Texts of different length are unequal, as both ends are given. The casts matter because
// std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// A coder of a listing's Method text ("BZip2", "PPMD", "ARM64"), found by name in the
// filter and codec tables.
struct listed_coder {
  // In a coder that find_coder returns, exactly one of the two pointers is set; judge_readers
  // reads the codec whenever the filter is null.
  const filter_row* filter = nullptr;
  const codec_row* codec = nullptr;
};

std::optional<listed_coder> find_coder(std::string_view listing_name) {
  for (const filter_row& row : filter_table) {
    if (same_name(row.name, listing_name)) return listed_coder{&row, nullptr};
  }
  for (const codec_row& row : codec_table) {
    if (same_name(row.name, listing_name)) return listed_coder{nullptr, &row};
  }
  return std::nullopt;
}

bool libarchive_3_6_reads_pair(std::uint8_t filter_id, std::uint8_t codec_id) {
  return std::any_of(std::begin(libarchive_3_6_pairs), std::end(libarchive_3_6_pairs),
                     [&](const method_pair& pair) { return pair.filter_id == filter_id && pair.codec_id == codec_id; });
}

// Whether libarchive 3.6 reads the filter in front of any codec at all.
bool libarchive_3_6_reads_filter(std::uint8_t filter_id) {
  return std::any_of(std::begin(libarchive_3_6_pairs), std::end(libarchive_3_6_pairs),
                     [&](const method_pair& pair) { return pair.filter_id == filter_id; });
}

// The number after ":<key>" in a coder text such as "LZMA:20:lc0:lp2"; the archiver leaves
// out parameters at their defaults.
int coder_parameter(std::string_view coder, std::string_view key, int default_value) {
  // The colon in the pattern ties the key to the start of a field: "lp" in "LZMA:20:lc0:lp2" is
  // found as ":lp" and gives 2. A match without a digit behind it is passed over and the search
  // goes on.
  std::string pattern(1, ':');
  pattern += key;
  std::size_t at = 0;
  while ((at = coder.find(pattern, at)) != std::string_view::npos) {
    at += pattern.size();
    if (at < coder.size() && std::isdigit(static_cast<unsigned char>(coder[at]))) {
      int value = 0;
      while (at < coder.size() && std::isdigit(static_cast<unsigned char>(coder[at]))) {
        value = value * 10 + (coder[at++] - '0');
      }
      return value;
    }
  }
  return default_value;
}

// Keeps the order of first appearance, so a method that many entries share is reported once.
void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

}  // namespace

bool libarchive_3_6_reads_chain(std::uint8_t filter_id, std::uint8_t codec_id) {
  if (!libarchive_3_6_reads_pair(filter_id, codec_id)) return false;
  // BCJ2 needs a second lookup, because its secondary streams are LZMA whatever the main codec is.
  return filter_id != filter_bcj2 || libarchive_3_6_reads_pair(filter_bcj2, codec_lzma);
}

archiver_release oldest_7zip_for_chain(std::uint8_t filter_id, std::uint8_t codec_id) {
  const filter_row* filter = find_filter(filter_id);
  const archiver_release codec_release = find_codec(codec_id).decoded_since;
  // Releases are plain integers that grow with time, so the larger one is the newer. Without a
  // filter row the codec alone decides.
  return filter == nullptr ? codec_release : std::max(filter->decoded_since, codec_release);
}

reader_verdict judge_readers(const std::vector<std::string>& method_texts) {
  reader_verdict verdict;
  for (const auto& text : method_texts) {
    // One entry's chain: its filters (none, one or several) in front of its codecs (behind
    // BCJ2 also the LZMA of its streams). Libarchive must read each filter with each codec,
    // and no more filters in one chain than it decodes.
    std::vector<const filter_row*> filters;
    std::vector<const codec_row*> codecs;
    std::istringstream coders(text);
    std::string coder;
    // Splitting at white space turns "BCJ2 LZMA2:24 LZMA:20:lc0:lp2" into one filter and two
    // codecs; the parameters stay attached to their coder.
    while (coders >> coder) {
      const std::string name = coder.substr(0, coder.find(':'));
      const std::optional<listed_coder> found = find_coder(name);
      if (!found) {
        // An unknown coder joins neither list, so the pair checks below pass over it; its entry in
        // unknown is enough to make libarchive_reads() false.
        add_once(verdict.unknown, name);
        continue;
      }
      const char* listing_name = found->filter ? found->filter->name : found->codec->name;
      const archiver_release since = found->filter ? found->filter->decoded_since : found->codec->decoded_since;
      // Strictly newer, so among methods that need the same release the first one listed is named,
      // and the name stays empty while nothing exceeds the starting release.
      if (since > verdict.oldest_7zip) {
        verdict.oldest_7zip = since;
        verdict.oldest_7zip_needs = listing_name;
      }
      if (found->filter) filters.push_back(found->filter);
      if (found->codec) codecs.push_back(found->codec);
      // The whole name must match, so LZMA2 is not tested here. Omitted parameters count at 3 and
      // 0: "LZMA:20:lp2" sums to 5 and is reported.
      if (same_name(name, "LZMA") &&
          coder_parameter(coder, "lc", 3) + coder_parameter(coder, "lp", 0) > libarchive_3_6_max_lc_lp) {
        add_once(verdict.unreadable_by_libarchive, "LZMA lc+lp>4");
      }
    }
    if (filters.size() > libarchive_3_6_max_filters) {
      std::string chain;
      for (const filter_row* filter : filters) chain += (chain.empty() ? "" : " + ") + std::string(filter->name);
      add_once(verdict.unreadable_by_libarchive, chain + " in one chain");
    }
    if (filters.empty()) {
      for (const codec_row* codec : codecs) {
        if (!libarchive_3_6_reads_pair(filter_none, codec->id)) add_once(verdict.unreadable_by_libarchive, codec->name);
      }
    }
    for (const filter_row* filter : filters) {
      // A filter that is in no pair is named alone, as "ARM64", instead of once with each codec
      // behind it.
      if (!libarchive_3_6_reads_filter(filter->id)) {
        add_once(verdict.unreadable_by_libarchive, filter->name);
        continue;
      }
      // Behind BCJ2 this list also holds the LZMA of its streams, so that pair is checked too.
      for (const codec_row* codec : codecs) {
        if (!libarchive_3_6_reads_pair(filter->id, codec->id)) {
          add_once(verdict.unreadable_by_libarchive, std::string(filter->name) + " with " + codec->name);
        }
      }
    }
  }
  return verdict;
}

// 1602 splits into 16 and 2, and the padding makes it "16.02".
std::string release_text(archiver_release release) { return format_text("%d.%02d", release / 100, release % 100); }

std::string opens_with_line(const reader_verdict& verdict) {
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  // Comes first because the release in the verdict covers known methods only and would promise too
  // much.
  if (!verdict.unknown.empty()) {
    return "Opens with: not known (no reader facts for " + joined(verdict.unknown) + ")\n";
  }
  std::string line = "Opens with: 7-Zip " + release_text(verdict.oldest_7zip) + " or later; ";
  if (verdict.libarchive_reads()) return line + "libarchive 3.6\n";
  return line + "not libarchive 3.6 (" + joined(verdict.unreadable_by_libarchive) + ")\n";
}

std::optional<reader_target> parse_reader_target(std::string_view text) {
  if (same_name(text, "libarchive")) return reader_target{true, oldest_measured_release};
  // The length and digit tests keep std::stoi from throwing: it sees one to four digits, at most
  // 9999.
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const int release = std::stoi(std::string(text));
  // Nothing older was measured, so nothing older can be promised.
  if (release < oldest_measured_release) return std::nullopt;
  return reader_target{false, release};
}

std::string target_name(const reader_target& target) {
  return target.libarchive ? "libarchive 3.6" : "7-Zip " + release_text(target.release);
}

bool target_reads_chain(const reader_target& target, std::uint8_t filter_id, std::uint8_t codec_id) {
  if (target.libarchive) return libarchive_3_6_reads_chain(filter_id, codec_id);
  return oldest_7zip_for_chain(filter_id, codec_id) <= target.release;
}

bool target_reads_chain(const reader_target& target, const std::vector<std::uint8_t>& filter_ids,
                        std::uint8_t codec_id) {
  // An empty list would pass std::all_of without any check of the codec, so it is asked as
  // filter_none.
  if (filter_ids.empty()) return target_reads_chain(target, filter_none, codec_id);
  if (target.libarchive && filter_ids.size() > libarchive_3_6_max_filters) return false;
  return std::all_of(filter_ids.begin(), filter_ids.end(),
                     [&](std::uint8_t filter_id) { return target_reads_chain(target, filter_id, codec_id); });
}

bool target_reads_lzma(const reader_target& target, int lc, int lp) {
  return !target.libarchive || lc + lp <= libarchive_3_6_max_lc_lp;
}

std::optional<std::string> target_refuses(const reader_target& target, const reader_verdict& verdict) {
  // Unknown methods count against either kind of target, since nothing shows that it reads them.
  std::vector<std::string> refused = verdict.unknown;
  if (target.libarchive) {
    refused.insert(refused.end(), verdict.unreadable_by_libarchive.begin(), verdict.unreadable_by_libarchive.end());
  } else if (verdict.oldest_7zip > target.release) {
    // judge_readers sets this name together with each raised release, so it is filled for any
    // target at or above oldest_measured_release.
    refused.push_back(verdict.oldest_7zip_needs);
  }
  if (refused.empty()) return std::nullopt;
  std::string text;
  for (const auto& name : refused) text += (text.empty() ? "" : ", ") + name;
  return text;
}

archiver_release automatic_filters_release(const reader_target& target) {
  // A libarchive target carries no 7-Zip release of its own, so the oldest measured one stands in.
  return target.libarchive ? oldest_measured_release : target.release;
}

}  // namespace qm
