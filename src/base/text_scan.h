#pragma once
// Reading words and numbers out of text: switches, environment variables, Slurm's lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

bool starts_with(std::string_view text, std::string_view head);

// A plain decimal number and nothing else around it (no sign, no blank); nothing when it
// does not fit 64 bits.
std::optional<std::uint64_t> whole_number(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& text);

}  // namespace qm
