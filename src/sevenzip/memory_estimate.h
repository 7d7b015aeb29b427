#pragma once
// How much memory one archiver run may need at its peak, from its method switches and the
// amount of data it compresses. Used to keep concurrent runs within the machine's memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

std::uint64_t estimate_run_memory(const std::vector<std::string>& args, std::uint64_t data_bytes);

// A 7-Zip size text: "512m", "64k", "900000b", "3g"; a bare number below 32 is a power of two.
std::optional<std::uint64_t> parse_size_text(std::string_view text);

}  // namespace qm
