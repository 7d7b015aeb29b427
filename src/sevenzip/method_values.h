#pragma once
// Which values of the user's method switches 7-Zip takes. A value it refuses fails every
// trial that carries it ("E_INVALIDARG"), so the command line refuses it before any run.
// Measured on 7-Zip 26.02 with "-m0=lzma2:d<value>", "-m0=ppmd:mem<value>" and
// "-m0=lzma2:mc<value>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// A size as 7-Zip writes it in a method: digits and one unit, b, k, m or g in either case
// ("512m", "900000b"), or bare digits for a power of two ("24" is 16 MiB). Nothing for any
// other text, or a size beyond 64 bits.
std::optional<std::uint64_t> method_size(std::string_view text);

// The largest LZMA and LZMA2 dictionary and PPMd memory: 4 GiB.
inline constexpr std::uint64_t largest_method_size = std::uint64_t{1} << 32;
// The smallest PPMd memory; the memory is also a multiple of 4 bytes.
inline constexpr std::uint64_t smallest_ppmd_memory = std::uint64_t{1} << 16;

bool takes_dictionary(std::string_view text);
// LZMA and LZMA2 write a dictionary of 2^n or 3 * 2^n bytes as it is and any other as the next
// such size up (LZMA from 4 MiB on as the next MiB, never more than that): the largest such size
// at most `bound`, and the one a dictionary of `size` is written as.
std::uint64_t written_dictionary_floor(std::uint64_t bound);
std::uint64_t written_dictionary(std::uint64_t size);
// A size as a method takes it: "96m", "1536k", "100b".
std::string method_size_text(std::uint64_t size);
bool takes_ppmd_memory(std::string_view text);
// Match finder cycles: a whole number that fits 32 bits.
bool takes_match_cycles(std::string_view text);

// Whether a match finder walks hash chains ("hc4", "hc5"): with unbounded cycles it walks
// each chain to its end, which grows far faster than the data (binary trees end early).
bool hash_chain_finder(std::string_view finder);
// The cycles 7-Zip gives a match finder of its own accord at these fast bytes:
// (16 + fb / 2) for binary trees, half that for hash chains (LzmaEnc.c).
std::uint32_t own_match_cycles(std::string_view finder, int fast_bytes);

}  // namespace qm
