#include "sevenzip/memory_estimate.h"

#include <algorithm>
#include <cctype>

namespace qm {
namespace {

constexpr std::uint64_t mib = 1024 * 1024;
// The archiver's own needs beside the coders (measured: 5 to 9 MiB for small inputs).
constexpr std::uint64_t process_base = 16 * mib;

// The value of ":<key><size>" in a method text, e.g. key "d" in "lzma2:lc3:d512m".
std::optional<std::uint64_t> method_parameter(std::string_view method, std::string_view key) {
  std::size_t at = 0;
  while ((at = method.find(':', at)) != std::string_view::npos) {
    ++at;
    const std::string_view rest = method.substr(at);
    if (rest.substr(0, key.size()) == key && rest.size() > key.size() &&
        std::isdigit(static_cast<unsigned char>(rest[key.size()]))) {
      return parse_size_text(rest.substr(
          key.size(), rest.find(':') == std::string_view::npos ? std::string_view::npos : rest.find(':') - key.size()));
    }
  }
  return std::nullopt;
}

std::uint64_t saturating_multiply(std::uint64_t value, std::uint64_t factor) {
  return value > UINT64_MAX / factor ? UINT64_MAX : value * factor;
}

}  // namespace

std::optional<std::uint64_t> parse_size_text(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (value > UINT64_MAX / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == 0) return std::nullopt;
  if (i == text.size()) return value < 32 ? std::uint64_t{1} << value : value;
  const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  const int shift = unit == 'b' ? 0 : unit == 'k' ? 10 : unit == 'm' ? 20 : unit == 'g' ? 30 : -1;
  if (shift < 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

std::uint64_t estimate_run_memory(const std::vector<std::string>& args, std::uint64_t data_bytes) {
  // The archiver shrinks dictionaries and PPMd models to the data, rounded up to its next
  // step; one and a half times the data bounds that.
  const std::uint64_t data_bound = data_bytes / 2 * 3 + mib;
  std::uint64_t total = process_base;
  for (const auto& arg : args) {
    if (arg.size() < 5 || arg[0] != '-' || arg[1] != 'm' || !std::isdigit(static_cast<unsigned char>(arg[2])) ||
        arg[3] != '=') {
      continue;
    }
    const bool side_stream = arg[2] == '2' || arg[2] == '3';  // BCJ2's call and jump streams
    std::string_view method(arg);
    method.remove_prefix(4);
    const std::string_view name = method.substr(0, method.find(':'));
    std::uint64_t need = 0;
    if (name.rfind("lzma", 0) == 0) {
      const std::uint64_t dictionary = method_parameter(method, "d").value_or(64 * mib);
      // Measured: about 10 to 12 times the dictionary at -mx=9 with the BT4 match finder.
      need = saturating_multiply(std::min(dictionary, data_bound), side_stream ? 4 : 12);
    } else if (name == "ppmd") {
      const std::uint64_t memory = method_parameter(method, "mem").value_or(16 * mib);
      need = std::min(memory, saturating_multiply(data_bound, 17));
    } else if (name == "bzip2") {
      need = 16 * mib;
    } else if (name == "deflate" || name == "deflate64") {
      need = 4 * mib;
    }
    total = total > UINT64_MAX - need ? UINT64_MAX : total + need;
  }
  return total;
}

}  // namespace qm
