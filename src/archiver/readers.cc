/*
 * Judges which readers can open an archive and checks that against a wanted target. judge_readers
 * splits the method texts into coders, looks each up in the filter and codec tables and gathers a
 * verdict, which opens_with_line words for the user and target_refuses compares with a target. The
 * target_reads functions answer the same question for a single method or LZMA setting, before any
 * verdict exists.
 */
#include "archiver/readers.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>

#include "archiver/codecs.h"
#include "archiver/filters.h"
#include "archiver/text_format.h"

namespace qm {
namespace {

// The four-iterator equal also compares lengths, so a prefix does not match. The casts matter
// because tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// What the readers decode of a method, found by the name the listing gives it ("BZip2",
// "PPMD", "ARM64") in the filter and codec tables.
struct method_readers {
  std::string_view listing_name;
  archiver_release since_7zip;
  bool libarchive_3_6;
};

// Filters are searched first, so they would win if a name stood in both tables.
std::optional<method_readers> find_method(std::string_view listing_name) {
  for (const filter_row& row : filter_table) {
    if (same_name(row.name, listing_name)) return method_readers{row.name, row.decoded_since, row.libarchive_3_6_reads};
  }
  for (const codec_row& row : codec_table) {
    if (same_name(row.name, listing_name)) return method_readers{row.name, row.decoded_since, row.libarchive_3_6_reads};
  }
  return std::nullopt;
}

// The number after ":<key>" in a coder text such as "LZMA:20:lc0:lp2"; the archiver leaves
// out parameters at their defaults.
int coder_parameter(std::string_view coder, std::string_view key, int default_value) {
  std::string pattern(1, ':');
  pattern += key;
  std::size_t at = 0;
  while ((at = coder.find(pattern, at)) != std::string_view::npos) {
    at += pattern.size();
    // A digit must follow the key, otherwise the search goes on: in "LZMA:20:lc0:lp2" the key "lp"
    // gives 2, and a longer key that merely starts with "lp" is passed over.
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

void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

}  // namespace

reader_verdict judge_readers(const std::vector<std::string>& method_texts) {
  reader_verdict verdict;
  for (const auto& text : method_texts) {
    std::istringstream coders(text);
    std::string coder;
    while (coders >> coder) {
      // Without a colon find returns npos and substr keeps the whole coder, so "BCJ2" works as
      // well as "LZMA2:24".
      const std::string name = coder.substr(0, coder.find(':'));
      const std::optional<method_readers> fact = find_method(name);
      if (!fact) {
        add_once(verdict.unknown, name);
        continue;
      }
      // Strictly newer, so on a tie the method listed first stays named, and the name stays empty
      // when nothing needs more than the oldest measured release.
      if (fact->since_7zip > verdict.oldest_7zip) {
        verdict.oldest_7zip = fact->since_7zip;
        verdict.oldest_7zip_needs = std::string(fact->listing_name);
      }
      if (!fact->libarchive_3_6) add_once(verdict.unreadable_by_libarchive, std::string(fact->listing_name));
      // Left-out parameters count at their defaults: "LZMA:20:lp2" means 3 + 2 = 5 and is
      // recorded, while "LZMA:20:lc0:lp2" means 2 and passes.
      if (same_name(name, "LZMA") &&
          coder_parameter(coder, "lc", 3) + coder_parameter(coder, "lp", 0) > libarchive_3_6_max_lc_lp) {
        add_once(verdict.unreadable_by_libarchive, "LZMA lc+lp>4");
      }
    }
  }
  return verdict;
}

// Two digits keep the leading zero: 2301 becomes "23.01".
std::string release_text(archiver_release release) { return format_text("%d.%02d", release / 100, release % 100); }

std::string opens_with_line(const reader_verdict& verdict) {
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  // One unknown method makes the release and the libarchive answer unreliable, so neither is
  // printed.
  if (!verdict.unknown.empty()) {
    return "Opens with: not known (no reader facts for " + joined(verdict.unknown) + ")\n";
  }
  std::string line = "Opens with: 7-Zip " + release_text(verdict.oldest_7zip) + " or later; ";
  if (verdict.libarchive_reads()) return line + "libarchive 3.6\n";
  return line + "not libarchive 3.6 (" + joined(verdict.unreadable_by_libarchive) + ")\n";
}

std::optional<reader_target> parse_reader_target(std::string_view text) {
  if (same_name(text, "libarchive")) return reader_target{true, oldest_measured_release};
  // all_of is true for empty text, hence the separate test; at most four digits keep stoi far from
  // overflow.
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

bool target_reads_method(const reader_target& target, std::string_view listing_name) {
  const std::optional<method_readers> fact = find_method(listing_name);
  // A method without facts counts as unreadable for either kind of target.
  if (!fact) return false;
  return target.libarchive ? fact->libarchive_3_6 : fact->since_7zip <= target.release;
}

bool target_reads_lzma(const reader_target& target, int lc, int lp) {
  return !target.libarchive || lc + lp <= libarchive_3_6_max_lc_lp;
}

// Unknown methods are refused for both kinds of target. For a 7-Zip target only the method that
// set the oldest release is added, even if others are too new as well.
std::optional<std::string> target_refuses(const reader_target& target, const reader_verdict& verdict) {
  std::vector<std::string> refused = verdict.unknown;
  if (target.libarchive) {
    refused.insert(refused.end(), verdict.unreadable_by_libarchive.begin(), verdict.unreadable_by_libarchive.end());
  } else if (verdict.oldest_7zip > target.release) {
    refused.push_back(verdict.oldest_7zip_needs);
  }
  if (refused.empty()) return std::nullopt;
  std::string text;
  for (const auto& name : refused) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A libarchive target carries no meaningful release, so the oldest measured one stands in as the
// most cautious choice.
archiver_release automatic_filters_release(const reader_target& target) {
  return target.libarchive ? oldest_measured_release : target.release;
}

}  // namespace qm
