/*
 * Reads a file's leading bytes and a data sample to suggest what to try when compressing it.
 * sniff_content drives the rest: the executable header comes first, then the text test, then the
 * audio header, and the costly statistical search for a Delta distance runs only when those three
 * found nothing. The header parsers check each read with fits before calling read_le or read_be,
 * so a cut-off or foreign header ends in an empty result. No state is kept between calls.
 */
#include "search/content_sniff.h"

#include <array>
#include <cmath>

namespace qm {
namespace {

// Does no bounds check: callers test the range with fits first, and width is at most 4. The step
// through unsigned char keeps bytes from 0x80 up from being sign-extended over the higher bits.
// Bytes 4c 01 give 0x14c.
std::uint32_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::uint32_t read_be(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool fits(std::string_view bytes, std::size_t at, std::size_t width) { return at + width <= bytes.size(); }

const std::vector<std::uint8_t> x86 = {filter_bcj2, filter_bcj};

std::vector<std::uint8_t> elf_filters(std::uint32_t machine) {
  switch (machine) {
    case 3:   // EM_386
    case 62:  // EM_X86_64
      return x86;
    case 40:  // EM_ARM: ARM or Thumb code
      return {filter_arm, filter_armt};
    case 183:  // EM_AARCH64
      return {filter_arm64};
    case 243:  // EM_RISCV
      return {filter_riscv};
    case 20:  // EM_PPC
    case 21:  // EM_PPC64
      return {filter_ppc};
    case 2:   // EM_SPARC
    case 18:  // EM_SPARC32PLUS
    case 43:  // EM_SPARCV9
      return {filter_sparc};
    case 50:  // EM_IA_64
      return {filter_ia64};
    default:
      return {};
  }
}

std::vector<std::uint8_t> pe_filters(std::uint32_t machine) {
  switch (machine) {
    case 0x14c:   // i386
    case 0x8664:  // AMD64
      return x86;
    case 0x1c0:  // ARM
      return {filter_arm, filter_armt};
    // Same two filters as above in reverse order, since the list runs from the most likely to the
    // least.
    case 0x1c2:  // Thumb
    case 0x1c4:  // ARMv7 Thumb-2
      return {filter_armt, filter_arm};
    case 0xaa64:
      return {filter_arm64};
    case 0x200:
      return {filter_ia64};
    case 0x5032:
    case 0x5064:
    case 0x5128:
      return {filter_riscv};
    case 0x1f0:
    case 0x1f1:
      return {filter_ppc};
    default:
      return {};
  }
}

std::vector<std::uint8_t> mach_o_filters(std::uint32_t cpu_type) {
  switch (cpu_type) {
    case 7:           // x86
    case 0x1000007:   // x86-64
      return x86;
    case 12:  // ARM
      return {filter_arm, filter_armt};
    case 0x100000c:  // ARM64
    case 0x200000c:  // ARM64_32
      return {filter_arm64};
    case 18:         // PowerPC
    case 0x1000012:  // PowerPC 64
      return {filter_ppc};
    case 14:  // SPARC
      return {filter_sparc};
    default:
      return {};
  }
}

// Keeps the order of first appearance: a universal binary with x86 and x86-64 parts gets the x86
// pair once.
void add_unique(std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& filters) {
  for (std::uint8_t filter : filters) {
    bool known = false;
    for (std::uint8_t present : into) known = known || present == filter;
    if (!known) into.push_back(filter);
  }
}

// Shannon entropy in bits per byte; total must be the nonzero sum of counts. Two values equally
// frequent give 1 bit, a single value gives 0.
double order0_bits(const std::array<std::uint64_t, 256>& counts, std::uint64_t total) {
  double bits = 0;
  for (std::uint64_t count : counts) {
    // log2(0) is minus infinity, and multiplying it by zero would turn the sum into NaN.
    if (count == 0) continue;
    const double p = static_cast<double>(count) / static_cast<double>(total);
    bits -= p * std::log2(p);
  }
  return bits;
}

}  // namespace

std::vector<std::uint8_t> executable_filters(std::string_view head) {
  // The literal is split because E is a hex digit and would otherwise join the \x7f escape. Twenty
  // bytes reach just past the machine field at offset 18.
  if (fits(head, 0, 20) && head.substr(0, 4) == std::string_view("\x7f" "ELF", 4)) {
    const bool big_endian = head[5] == 2;
    return elf_filters(big_endian ? read_be(head, 18, 2) : read_le(head, 18, 2));
  }
  if (fits(head, 0, 0x40) && head.substr(0, 2) == "MZ") {
    // The DOS header stores the offset of the PE header here. An offset beyond head yields no
    // filters.
    const std::uint32_t pe = read_le(head, 0x3c, 4);
    // The explicit length 4 is needed: built from the bare literal, the view would end at the
    // first zero byte.
    if (fits(head, pe, 6) && head.substr(pe, 4) == std::string_view("PE\0\0", 4)) {
      return pe_filters(read_le(head, pe + 4, 2));
    }
    return {};
  }
  if (!fits(head, 0, 8)) return {};
  const std::uint32_t magic = read_be(head, 0, 4);
  // The magic is read big-endian, so its plain form means a big-endian file and the byte-swapped
  // form on the next line a little-endian one; the CPU type follows the same order.
  if (magic == 0xfeedface || magic == 0xfeedfacf) return mach_o_filters(read_be(head, 4, 4));
  if (magic == 0xcefaedfe || magic == 0xcffaedfe) return mach_o_filters(read_le(head, 4, 4));
  if (magic == 0xcafebabe) {
    // A universal binary lists its architectures; Java class files share the magic but
    // hold a version number of 45 and more where the count stands.
    const std::uint32_t count = read_be(head, 4, 4);
    if (count == 0 || count > 8) return {};
    std::vector<std::uint8_t> filters;
    // Entries of 20 bytes follow the 8-byte header, each starting with its CPU type, so the second
    // is read at 28. A table running past head keeps the filters found so far.
    for (std::uint32_t i = 0; i < count && fits(head, 8 + 20 * i, 4); ++i) {
      add_unique(filters, mach_o_filters(read_be(head, 8 + 20 * i, 4)));
    }
    return filters;
  }
  return {};
}

std::uint8_t audio_block_alignment(std::string_view head) {
  std::uint32_t alignment = 0;
  if (fits(head, 0, 12) && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WAVE") {
    // Walk the chunks to "fmt ": its block alignment is the size of one sample frame.
    std::size_t at = 12;
    while (fits(head, at, 8)) {
      const std::uint32_t length = read_le(head, at + 4, 4);
      if (head.substr(at, 4) == "fmt " && fits(head, at + 8, 16)) {
        alignment = read_le(head, at + 8 + 12, 2);
        break;
      }
      // Chunks are padded to an even length: a length of 5 advances by 8 + 5 + 1 = 14. Widening
      // the length first avoids a 32-bit wrap.
      at += 8 + static_cast<std::size_t>(length) + (length & 1);
    }
  } else if (fits(head, 0, 12) && head.substr(0, 4) == "FORM" &&
             (head.substr(8, 4) == "AIFF" || head.substr(8, 4) == "AIFC")) {
    std::size_t at = 12;
    while (fits(head, at, 8)) {
      const std::uint32_t length = read_be(head, at + 4, 4);
      if (head.substr(at, 4) == "COMM" && fits(head, at + 8, 8)) {
        const std::uint32_t channels = read_be(head, at + 8, 2);
        const std::uint32_t bits = read_be(head, at + 8 + 6, 2);
        // Sample widths round up to whole bytes: two channels of 12 bits give 2 * 2 = 4.
        alignment = channels * ((bits + 7) / 8);
        break;
      }
      at += 8 + static_cast<std::size_t>(length) + (length & 1);
    }
  }
  // The range check also makes the narrowing cast lossless. 8-bit mono has an alignment of 1 and
  // so gives 0.
  return alignment >= static_cast<std::uint32_t>(delta_distances.first) &&
                 alignment <= static_cast<std::uint32_t>(delta_distances.last)
             ? static_cast<std::uint8_t>(alignment)
             : 0;
}

std::uint8_t delta_distance_from_data(std::string_view sample) {
  constexpr auto last_distance = static_cast<std::size_t>(delta_distances.last);
  // Besides demanding enough data for statistics, this keeps sample.size() - distance above zero
  // in the loop below.
  if (sample.size() < 4 * last_distance) return 0;
  std::array<std::uint64_t, 256> counts{};
  for (char c : sample) ++counts[static_cast<unsigned char>(c)];
  const double plain_bits = order0_bits(counts, sample.size());
  double best_bits = plain_bits;
  std::uint8_t best = 0;
  for (auto distance = static_cast<std::size_t>(delta_distances.first); distance <= last_distance; ++distance) {
    counts.fill(0);
    for (std::size_t i = distance; i < sample.size(); ++i) {
      // The cast wraps the difference modulo 256, so 0x01 after 0xff counts as 2. The first
      // distance bytes have no predecessor and are left out of the total too.
      ++counts[static_cast<unsigned char>(sample[i] - sample[i - distance])];
    }
    const double bits = order0_bits(counts, sample.size() - distance);
    // Strictly less, so on equal bits the shorter distance stays.
    if (bits < best_bits) {
      best_bits = bits;
      best = static_cast<std::uint8_t>(distance);
    }
  }
  // Only a clear gain is worth a trial: a quarter of a bit per byte.
  return best != 0 && best_bits + 0.25 < plain_bits ? best : 0;
}

bool looks_like_text(std::string_view sample) {
  if (sample.empty()) return false;
  std::uint64_t printable = 0;
  for (char c : sample) {
    const auto byte = static_cast<unsigned char>(c);
    // A single zero byte rules text out, whatever the share of printable bytes.
    if (byte == 0) return false;
    if (byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || (byte >= 0x20 && byte < 0x7f) || byte >= 0x80) {
      ++printable;
    }
  }
  // At least 95 percent, in integers: 200 bytes need 190 printable ones.
  return printable * 100 >= sample.size() * 95;
}

content_hints sniff_content(std::string_view head, std::string_view sample) {
  content_hints hints;
  hints.filters = executable_filters(head);
  // A recognised executable is never marked as text, even if its sample would pass.
  hints.text = hints.filters.empty() && looks_like_text(sample);
  hints.delta_distance = audio_block_alignment(head);
  // A distance from an audio header takes precedence over one guessed from the data.
  if (hints.delta_distance == 0 && hints.filters.empty() && !hints.text) {
    hints.delta_distance = delta_distance_from_data(sample);
  }
  return hints;
}

}  // namespace qm
