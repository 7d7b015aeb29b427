#include "sevenzip/archive_layout.h"

#include <array>
#include <algorithm>
#include <fstream>
#include <limits>

#include "base/text_format.h"

namespace qm {
namespace {

// The start header: signature (6 bytes), version (2), its CRC (4), then the offset (8) and the
// size (8) of the header at the end, counted from the start header's end, and that header's CRC.
constexpr std::size_t start_header_bytes = 32;
constexpr std::array<unsigned char, 6> signature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

std::uint64_t little_endian_64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::optional<std::string> seven_zip_layout_problem(const std::filesystem::path& path, std::uint64_t size) {
  std::array<unsigned char, start_header_bytes> header{};
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(header.data()), header.size());
  const auto got = static_cast<std::size_t>(file.gcount());
  if (size == 0) return std::string("the archive is empty");
  if (got < signature.size() || !std::equal(signature.begin(), signature.end(), header.begin())) {
    return std::string("the archive is not a 7z archive");
  }
  if (got < start_header_bytes) {
    return format_text("the archive is cut short: %llu bytes, less than its start header",
                       static_cast<unsigned long long>(size));
  }
  const std::uint64_t offset = little_endian_64(&header[12]);
  const std::uint64_t length = little_endian_64(&header[20]);
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - start_header_bytes;
  if (offset > limit || length > limit - offset) return std::string("the archive's start header is damaged");
  // 7-Zip writes the start header's figures last: blank, the archive was never finished.
  if (offset == 0 && length == 0 && size > start_header_bytes) {
    return std::string("the archive was never finished: its start header is blank");
  }
  const std::uint64_t expected = start_header_bytes + offset + length;
  if (expected > size) {
    return format_text("the archive is cut short: %llu of its %llu bytes", static_cast<unsigned long long>(size),
                       static_cast<unsigned long long>(expected));
  }
  if (expected < size) {
    return format_text("the archive holds %llu bytes, more than its %llu", static_cast<unsigned long long>(size),
                       static_cast<unsigned long long>(expected));
  }
  return std::nullopt;
}

}  // namespace qm
