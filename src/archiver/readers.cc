#include "archiver/readers.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include "archiver/text_format.h"

namespace qm {
namespace {

// What each reader decodes, by the name the listing gives the method. Measured by
// extracting archives of every method (made by 7-Zip 26.02) with 7-Zip 16.02 (p7zip "7za"
// of the npm package 7zip-bin 5.2.0) and with libarchive 3.6.2 ("bsdtar" of Debian 12).
// The releases that added ARM64 (23.00) and RISCV (24.03) come from 7-Zip's history of
// changes; 7-Zip's own "-myv" leaves ARM64 out below 2300.
struct method_readers {
  std::string_view listing_name;
  archiver_release since_7zip;
  bool libarchive_3_6;
};
constexpr method_readers method_facts[] = {
    {"Copy", oldest_measured_release, true},  {"LZMA2", oldest_measured_release, true},
    {"LZMA", oldest_measured_release, true},  {"PPMD", oldest_measured_release, true},
    {"BZip2", oldest_measured_release, true}, {"Deflate", oldest_measured_release, true},
    {"Deflate64", oldest_measured_release, false}, {"BCJ", oldest_measured_release, true},
    {"BCJ2", oldest_measured_release, true},  {"ARM", oldest_measured_release, true},
    {"ARMT", oldest_measured_release, true},  {"IA64", oldest_measured_release, true},
    {"PPC", oldest_measured_release, true},   {"SPARC", oldest_measured_release, true},
    {"Delta", oldest_measured_release, true}, {"ARM64", 2300, false},
    {"RISCV", 2403, false},
};

// libarchive 3.6 refuses LZMA (not LZMA2) whose lc + lp exceeds this.
constexpr int libarchive_max_lc_lp = 4;

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The number after ":<key>" in a coder text such as "LZMA:20:lc0:lp2"; the archiver leaves
// out parameters at their defaults.
int coder_parameter(std::string_view coder, std::string_view key, int default_value) {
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
      const std::string name = coder.substr(0, coder.find(':'));
      const auto fact = std::find_if(std::begin(method_facts), std::end(method_facts),
                                     [&](const method_readers& row) { return same_name(row.listing_name, name); });
      if (fact == std::end(method_facts)) {
        add_once(verdict.unknown, name);
        continue;
      }
      if (fact->since_7zip > verdict.oldest_7zip) {
        verdict.oldest_7zip = fact->since_7zip;
        verdict.oldest_7zip_needs = std::string(fact->listing_name);
      }
      if (!fact->libarchive_3_6) add_once(verdict.unreadable_by_libarchive, std::string(fact->listing_name));
      if (same_name(name, "LZMA") &&
          coder_parameter(coder, "lc", 3) + coder_parameter(coder, "lp", 0) > libarchive_max_lc_lp) {
        add_once(verdict.unreadable_by_libarchive, "LZMA lc+lp>4");
      }
    }
  }
  return verdict;
}

std::string release_text(archiver_release release) { return format_text("%d.%02d", release / 100, release % 100); }

std::string opens_with_line(const reader_verdict& verdict) {
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  if (!verdict.unknown.empty()) {
    return "Opens with: not known (no reader facts for " + joined(verdict.unknown) + ")\n";
  }
  std::string line = "Opens with: 7-Zip " + release_text(verdict.oldest_7zip) + " or later; ";
  if (verdict.libarchive_reads()) return line + "libarchive 3.6\n";
  return line + "not libarchive 3.6 (" + joined(verdict.unreadable_by_libarchive) + ")\n";
}

std::optional<reader_target> parse_reader_target(std::string_view text) {
  if (same_name(text, "libarchive")) return reader_target{true, oldest_measured_release};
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
  const auto fact = std::find_if(std::begin(method_facts), std::end(method_facts),
                                 [&](const method_readers& row) { return same_name(row.listing_name, listing_name); });
  if (fact == std::end(method_facts)) return false;
  return target.libarchive ? fact->libarchive_3_6 : fact->since_7zip <= target.release;
}

bool target_reads_lzma(const reader_target& target, int lc, int lp) {
  return !target.libarchive || lc + lp <= libarchive_max_lc_lp;
}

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

archiver_release automatic_filters_release(const reader_target& target) {
  return target.libarchive ? oldest_measured_release : target.release;
}

}  // namespace qm
