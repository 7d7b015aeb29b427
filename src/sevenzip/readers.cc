#include "sevenzip/readers.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/text_format.h"
#include "sevenzip/codecs.h"
#include "sevenzip/filters.h"
#include "sevenzip/method_values.h"

namespace qm {
namespace {

// No reader here limits a chain's coders below this or LZMA's lc + lp below this.
constexpr std::size_t any_coders = 32;
constexpr int any_lzma_lc_lp = lzma_max_lc + lzma_max_lp;
// A block of one filter in front of a codec has two coders; BCJ2 with its streams four.
constexpr std::size_t four_coders = 4;

constexpr std::array<codec_mask, filter_slots> filters_reading(
    std::initializer_list<std::pair<std::uint8_t, codec_mask>> rows) {
  std::array<codec_mask, filter_slots> filters{};
  for (const auto& [filter, codecs] : rows) filters[filter] = codecs;
  return filters;
}

constexpr reader_reading reading_of_7zip(archiver_release release) {
  reader_reading reading;
  for (const codec_row& row : codec_table) {
    if (row.decoded_since <= release) reading.codecs |= codec_bit(row.id);
  }
  for (const filter_row& row : filter_table) {
    if (row.decoded_since <= release) reading.filters[row.id] = reading.codecs;
  }
  reading.chain_codecs = reading.codecs;
  reading.max_coders = any_coders;
  reading.max_lzma_lc_lp = any_lzma_lc_lp;
  return reading;
}

// Libarchive 3.6, measured: the executable filters but BCJ and BCJ2 it hands to liblzma, which
// came back whole only in front of LZMA2 (in front of LZMA "Damaged 7-Zip archive" on some
// sizes); BCJ in front of PPMd likewise; Delta in front of LZMA and LZMA2; one filter in a chain.
constexpr reader_reading libarchive_3_6_reading{common_codecs | codec_bit(codec_ppmd),
                                                filters_reading({{filter_bcj2, common_codecs | codec_bit(codec_ppmd)},
                                                                 {filter_bcj, common_codecs},
                                                                 {filter_arm, lzma2_only},
                                                                 {filter_armt, lzma2_only},
                                                                 {filter_ia64, lzma2_only},
                                                                 {filter_ppc, lzma2_only},
                                                                 {filter_sparc, lzma2_only},
                                                                 {filter_delta, lzma_codecs}}),
                                                0, four_coders, libarchive_3_6_max_lc_lp};

constexpr reader_reading with_filters(reader_reading reading,
                                      std::initializer_list<std::pair<std::uint8_t, codec_mask>> rows) {
  for (const auto& [filter, codecs] : rows) reading.filters[filter] = codecs;
  return reading;
}

// 3.7 decodes ARM itself, as it decodes BCJ, and hands ARM64 to liblzma (5.4 and later).
constexpr reader_reading libarchive_3_7_reading =
    with_filters(libarchive_3_6_reading, {{filter_arm, common_codecs}, {filter_arm64, lzma2_only}});
// 3.7.8 and 3.8 decode PPC and SPARC themselves. RISCV goes to liblzma, which has it only from
// 5.6 on, later than the liblzma that Windows 11 builds libarchive with: not counted.
constexpr reader_reading libarchive_3_8_reading =
    with_filters(libarchive_3_7_reading, {{filter_ppc, common_codecs}, {filter_sparc, common_codecs}});

// The Unarchiver 1.10.1, measured: every codec and chain 7-Zip 16.02 decodes, but no Delta
// (its source lists Delta, its Debian build fails on it).
constexpr reader_reading unarchiver_reading{every_codec,
                                            filters_reading({{filter_bcj2, every_codec},
                                                             {filter_bcj, every_codec},
                                                             {filter_arm, every_codec},
                                                             {filter_armt, every_codec},
                                                             {filter_ia64, every_codec},
                                                             {filter_ppc, every_codec},
                                                             {filter_sparc, every_codec}}),
                                            every_codec, any_coders, any_lzma_lc_lp};

// py7zr 0.11.3, measured: no PPMd, Deflate64 or BCJ2; IA64 and Delta only where liblzma decodes
// them (IA64 in front of LZMA2, hanging in front of LZMA; Delta in front of LZMA and LZMA2), and
// so chains of filters only in front of LZMA2, at most four coders, and liblzma's lc + lp.
constexpr reader_reading py7zr_0_11_reading{common_codecs,
                                            filters_reading({{filter_bcj, common_codecs},
                                                             {filter_arm, common_codecs},
                                                             {filter_armt, common_codecs},
                                                             {filter_ppc, common_codecs},
                                                             {filter_sparc, common_codecs},
                                                             {filter_ia64, lzma2_only},
                                                             {filter_delta, lzma_codecs}}),
                                            lzma2_only, four_coders, libarchive_3_6_max_lc_lp};
// py7zr 1.x adds PPMd, behind the filters it decodes itself; the rest as 0.11 measured.
constexpr reader_reading py7zr_1_reading =
    with_filters(reader_reading{common_codecs | codec_bit(codec_ppmd), py7zr_0_11_reading.filters, lzma2_only,
                                four_coders, libarchive_3_6_max_lc_lp},
                 {{filter_bcj, common_codecs | codec_bit(codec_ppmd)},
                  {filter_arm, common_codecs | codec_bit(codec_ppmd)},
                  {filter_armt, common_codecs | codec_bit(codec_ppmd)},
                  {filter_ppc, common_codecs | codec_bit(codec_ppmd)},
                  {filter_sparc, common_codecs | codec_bit(codec_ppmd)}});

// SharpCompress 0.37 and later: every filter and codec 7-Zip writes but Deflate64.
constexpr codec_mask sharpcompress_codecs = every_codec & static_cast<codec_mask>(~codec_bit(codec_deflate64));
constexpr reader_reading sharpcompress_reading = [] {
  reader_reading reading{sharpcompress_codecs, {}, sharpcompress_codecs, any_coders, any_lzma_lc_lp};
  for (const filter_row& row : filter_table) reading.filters[row.id] = sharpcompress_codecs;
  return reading;
}();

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

// The fields of a coder text after its name: "LZMA:20:lc0:lp2" gives "20", "lc0", "lp2".
std::vector<std::string_view> coder_fields(std::string_view coder) {
  std::vector<std::string_view> fields;
  std::size_t at = coder.find(':');
  while (at != std::string_view::npos) {
    const std::size_t next = coder.find(':', at + 1);
    fields.push_back(coder.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
    at = next;
  }
  return fields;
}

// Keeps the order of first appearance, so a method that many entries share is reported once.
void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

std::string joined(const std::vector<std::string>& names, const char* separator = ", ") {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

// One entry's chain as its listing names it.
struct listed_chain {
  std::vector<const filter_row*> filters;
  std::vector<const codec_row*> codecs;         // behind BCJ2 also the LZMA of its streams
  std::vector<std::pair<int, int>> lzma_lc_lp;  // of each LZMA (not LZMA2) coder
  std::size_t coders = 0;
};

void judge_chain(const reader_reading& reading, const listed_chain& chain, std::vector<std::string>& lacks) {
  if (chain.filters.size() > 1) {
    std::string filters;
    for (const filter_row* filter : chain.filters)
      filters += (filters.empty() ? "" : " + ") + std::string(filter->name);
    for (const codec_row* codec : chain.codecs) {
      if ((reading.chain_codecs & codec_bit(codec->id)) != 0) continue;
      add_once(lacks, filters + (reading.chain_codecs == 0 ? " in one chain"
                                                           : " in one chain with " + std::string(codec->name)));
    }
  }
  if (chain.coders > reading.max_coders) add_once(lacks, format_text("%zu coders in one block", chain.coders));
  for (const codec_row* codec : chain.codecs) {
    if ((reading.codecs & codec_bit(codec->id)) == 0) add_once(lacks, codec->name);
  }
  for (const filter_row* filter : chain.filters) {
    const codec_mask with = reading.filters[filter->id];
    if (with == 0) {
      add_once(lacks, filter->name);
      continue;
    }
    for (const codec_row* codec : chain.codecs) {
      if ((reading.codecs & codec_bit(codec->id)) != 0 && (with & codec_bit(codec->id)) == 0) {
        add_once(lacks, std::string(filter->name) + " with " + codec->name);
      }
    }
  }
  for (const auto& [lc, lp] : chain.lzma_lc_lp) {
    if (lc + lp > reading.max_lzma_lc_lp) add_once(lacks, format_text("LZMA lc+lp>%d", reading.max_lzma_lc_lp));
  }
}

void note_memory(decode_memory& memory, std::string_view coder, const codec_row& codec) {
  const std::vector<std::string_view> fields = coder_fields(coder);
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t>* largest = nullptr;
  if (codec.id == codec_lzma || codec.id == codec_lzma2) {
    if (!fields.empty()) size = method_size(fields.front());
    largest = &memory.dictionary;
  } else if (codec.id == codec_ppmd) {
    for (const std::string_view field : fields) {
      if (field.size() > 3 && field.substr(0, 3) == "mem") size = method_size(field.substr(3));
    }
    largest = &memory.ppmd_memory;
  }
  if (largest && size && (!*largest || **largest < *size)) *largest = size;
}

// The newest "-myv" release up to which the reading has every filter 7-Zip added.
archiver_release automatic_release(const reader_reading& reading) {
  std::vector<archiver_release> releases;
  for (const filter_row& row : filter_table) {
    if (row.decoded_since > oldest_measured_release) releases.push_back(row.decoded_since);
  }
  std::sort(releases.begin(), releases.end());
  archiver_release newest = oldest_measured_release;
  for (const archiver_release release : releases) {
    for (const filter_row& row : filter_table) {
      if (row.decoded_since == release && reading.filters[row.id] == 0) return newest;
    }
    newest = release;
  }
  return newest;
}

}  // namespace

const std::array<reader_profile, 8> reader_profiles = {{
    {"libarchive", "libarchive 3.6", libarchive_3_6_reading,
     "measured with bsdtar 3.6.2 (Debian 12's libarchive-tools); archive_read_support_format_7zip.c at v3.6.2"},
    {"libarchive3.7", "libarchive 3.7", libarchive_3_7_reading,
     "archive_read_support_format_7zip.c at v3.7.0 to v3.7.7 (ARM decoded itself, ARM64 through liblzma 5.4); "
     "what it hands to liblzma as 3.6 measured"},
    {"libarchive3.8", "libarchive 3.8", libarchive_3_8_reading,
     "archive_read_support_format_7zip.c at v3.7.8 and v3.8.x (PPC and SPARC decoded itself; RISCV needs liblzma "
     "5.6, newer than Windows 11's); Windows 11's Explorer and tar.exe"},
    {"unar", "The Unarchiver", unarchiver_reading,
     "measured with unar 1.10.1 (Debian 12); XADMaster's XAD7ZipParser.m; The Unarchiver on macOS"},
    {"py7zr", "py7zr 1.x", py7zr_1_reading,
     "py7zr's README and compressor.py at v1.0 (PPMd; no BCJ2, ARM64 or RISCV; at most four coders); the rest as "
     "py7zr 0.11.3 measured"},
    {"py7zr0.11", "py7zr 0.11", py7zr_0_11_reading, "measured with py7zr 0.11.3 (Debian 12's python3-py7zr)"},
    {"sharpcompress", "SharpCompress 0.37", sharpcompress_reading,
     "SharpCompress's decoder registry at 0.37.0 (ARM64 and RISCV since 0.37.0; no Deflate64)"},
    {"jbinding", "7-Zip-JBinding 16.02", reading_of_7zip(1602),
     "7-Zip-JBinding's release notes (the codecs of 7-Zip 16.02, measured with p7zip 16.02)"},
}};

reader_reading seven_zip_reading(archiver_release release) { return reading_of_7zip(release); }

const reader_profile* find_reader_profile(std::string_view compat_name) {
  for (const reader_profile& profile : reader_profiles) {
    if (same_name(profile.compat_name, compat_name)) return &profile;
  }
  return nullptr;
}

reader_reading reading_of(const reader& which) {
  return which.profile ? which.profile->reading : seven_zip_reading(which.release);
}

std::string reader_name(const reader& which) {
  return which.profile ? std::string(which.profile->name) : "7-Zip " + release_text(which.release);
}

bool reads_chain(const reader_reading& reading, const std::vector<std::uint8_t>& filter_ids, std::uint8_t codec_id) {
  const codec_mask codec = codec_bit(codec_id);
  if ((reading.codecs & codec) == 0) return false;
  const bool bcj2 = std::find(filter_ids.begin(), filter_ids.end(), filter_bcj2) != filter_ids.end();
  if (filter_ids.size() + 1 + (bcj2 ? 2 : 0) > reading.max_coders) return false;
  if (filter_ids.size() > 1 && (reading.chain_codecs & codec) == 0) return false;
  for (const std::uint8_t filter : filter_ids) {
    if (filter >= filter_slots || (reading.filters[filter] & codec) == 0) return false;
  }
  return !bcj2 || (reading.filters[filter_bcj2] & codec_bit(codec_lzma)) != 0;
}

archiver_release oldest_7zip_for_chain(std::uint8_t filter_id, std::uint8_t codec_id) {
  const filter_row* filter = find_filter(filter_id);
  const archiver_release codec_release = find_codec(codec_id).decoded_since;
  // Releases are plain integers that grow with time, so the larger one is the newer. Without a
  // filter row the codec alone decides.
  return filter == nullptr ? codec_release : std::max(filter->decoded_since, codec_release);
}

std::vector<std::string> reader_verdict::lacked_by(const reader& which) const {
  if (which.profile) return lacks[static_cast<std::size_t>(which.profile - reader_profiles.data())];
  if (oldest_7zip > which.release) return {oldest_7zip_needs};
  return {};
}

std::vector<const reader_profile*> reader_verdict::opening_profiles() const {
  std::vector<const reader_profile*> profiles;
  if (!unknown.empty()) return profiles;
  for (std::size_t i = 0; i < reader_profiles.size(); ++i) {
    if (lacks[i].empty()) profiles.push_back(&reader_profiles[i]);
  }
  return profiles;
}

reader_verdict judge_readers(const std::vector<std::string>& method_texts) {
  reader_verdict verdict;
  for (const auto& text : method_texts) {
    listed_chain chain;
    std::istringstream coders(text);
    std::string coder;
    while (coders >> coder) {
      ++chain.coders;
      const std::string name = coder.substr(0, coder.find(':'));
      const std::optional<listed_coder> found = find_coder(name);
      if (!found) {
        add_once(verdict.unknown, name);
        continue;
      }
      const char* listing_name = found->filter ? found->filter->name : found->codec->name;
      const archiver_release since = found->filter ? found->filter->decoded_since : found->codec->decoded_since;
      if (since > verdict.oldest_7zip) {
        verdict.oldest_7zip = since;
        verdict.oldest_7zip_needs = listing_name;
      }
      if (found->filter) chain.filters.push_back(found->filter);
      if (found->codec) {
        chain.codecs.push_back(found->codec);
        note_memory(verdict.memory, coder, *found->codec);
        if (found->codec->id == codec_lzma) {
          chain.lzma_lc_lp.emplace_back(coder_parameter(coder, "lc", 3), coder_parameter(coder, "lp", 0));
        }
      }
    }
    for (std::size_t i = 0; i < reader_profiles.size(); ++i)
      judge_chain(reader_profiles[i].reading, chain, verdict.lacks[i]);
  }
  return verdict;
}

// 1602 splits into 16 and 2, and the padding makes it "16.02".
std::string release_text(archiver_release release) { return format_text("%d.%02d", release / 100, release % 100); }

std::string memory_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024;
  if (bytes >= kib * kib * kib && bytes % (kib * kib * kib) == 0)
    return format_text("%llu GiB", static_cast<unsigned long long>(bytes >> 30));
  if (bytes >= kib * kib && bytes % (kib * kib) == 0)
    return format_text("%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  if (bytes >= kib && bytes % kib == 0) return format_text("%llu KiB", static_cast<unsigned long long>(bytes >> 10));
  return counted(bytes, "byte");
}

std::string opens_with_line(const reader_verdict& verdict) {
  if (!verdict.unknown.empty()) {
    return "Opens with: not known (no reader facts for " + joined(verdict.unknown) + ")\n";
  }
  std::vector<std::string> opening = {"7-Zip " + release_text(verdict.oldest_7zip) + " or later"};
  std::vector<std::string> not_opening;
  for (std::size_t i = 0; i < reader_profiles.size(); ++i) {
    const std::string name(reader_profiles[i].name);
    if (verdict.lacks[i].empty()) {
      opening.push_back(name);
    } else {
      not_opening.push_back(name + " (" + joined(verdict.lacks[i]) + ")");
    }
  }
  std::string line = "Opens with: " + joined(opening);
  if (!not_opening.empty()) line += "; not " + joined(not_opening);
  return line + "\n";
}

std::string decode_memory_line(const decode_memory& memory) {
  std::vector<std::string> parts;
  if (memory.dictionary) parts.push_back("LZMA dictionary " + memory_text(*memory.dictionary));
  if (memory.ppmd_memory) parts.push_back("PPMd " + memory_text(*memory.ppmd_memory));
  if (parts.empty()) return "Memory to decode: no LZMA dictionary or PPMd model\n";
  return "Memory to decode: " + joined(parts) + "\n";
}

std::optional<reader_target> parse_reader_target(std::string_view text) {
  reader_target target;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    std::optional<reader> found;
    if (const reader_profile* profile = find_reader_profile(name)) {
      found = reader{profile, oldest_measured_release};
    } else if (!name.empty() && name.size() <= 4 && std::all_of(name.begin(), name.end(), [](char c) {
                 return std::isdigit(static_cast<unsigned char>(c));
               })) {
      const int release = std::stoi(std::string(name));
      // Nothing older was measured, so nothing older can be promised.
      if (release >= oldest_measured_release) found = reader{nullptr, release};
    }
    if (!found) return std::nullopt;
    if (std::find(target.readers.begin(), target.readers.end(), *found) == target.readers.end()) {
      target.readers.push_back(*found);
    }
    if (comma == std::string_view::npos) return target;
    text.remove_prefix(comma + 1);
  }
}

std::string target_name(const reader_target& target) {
  std::vector<std::string> names;
  for (const reader& which : target.readers) names.push_back(reader_name(which));
  return joined(names);
}

bool target_reads_chain(const reader_target& target, std::uint8_t filter_id, std::uint8_t codec_id) {
  return target_reads_chain(target, filter_id == filter_none ? std::vector<std::uint8_t>{} : std::vector{filter_id},
                            codec_id);
}

bool target_reads_chain(const reader_target& target, const std::vector<std::uint8_t>& filter_ids,
                        std::uint8_t codec_id) {
  return std::all_of(target.readers.begin(), target.readers.end(),
                     [&](const reader& which) { return reads_chain(reading_of(which), filter_ids, codec_id); });
}

bool target_reads_lzma(const reader_target& target, int lc, int lp) {
  return std::all_of(target.readers.begin(), target.readers.end(),
                     [&](const reader& which) { return lc + lp <= reading_of(which).max_lzma_lc_lp; });
}

std::optional<std::string> target_refuses(const reader_target& target, const reader_verdict& verdict) {
  std::vector<std::string> refused = verdict.unknown;
  for (const reader& which : target.readers) {
    for (const std::string& what : verdict.lacked_by(which)) add_once(refused, what);
  }
  if (refused.empty()) return std::nullopt;
  return joined(refused);
}

archiver_release automatic_filters_release(const reader_target& target) {
  archiver_release release = 9999;
  for (const reader& which : target.readers) {
    release = std::min(release, which.profile ? automatic_release(which.profile->reading) : which.release);
  }
  return std::max(release, oldest_measured_release);
}

}  // namespace qm
