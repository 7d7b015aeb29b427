#pragma once
// The switches, from one table (cli/switches.cc): for each its name, how the name meets the
// argument, what it reads and sets, what it says of a value it refuses, and its lines in the
// usage text. Reading a switch, its error and the usage text all come from that table.
#include <cstdint>
#include <string>
#include <string_view>

#include "pipeline/road/run_settings.h"

namespace qm {

// ignored: a switch the usage text lists that changes nothing ("/fb#", "/s#"); unknown:
// an argument that matches no switch.
enum class switch_effect { applied, ignored, unknown, not_implemented, invalid };

// What reading one switch found: its effect, and the end of the argument that no part of
// the switch read (switches match by their head: "/zip" is "/z", "ip" unread).
struct switch_reading {
  switch_reading(switch_effect effect_read, std::string_view unread_part = {})
      : effect(effect_read), unread(unread_part) {}
  switch_effect effect;
  std::string_view unread;  // a part of the argument
};

// Applies one argument that begins with "/". "/txz" gives not_implemented; a "/shard"
// whose numbers do not make sense, an "/o" without a folder, or a dictionary, PPMd memory
// or match finder cycles 7-Zip does not take, gives invalid.
switch_reading read_switch(std::string_view argument, run_settings& settings);
switch_effect apply_switch(std::string_view argument, run_settings& settings);

inline constexpr const char* txz_message = "ERROR: This switch is not yet fully implemented . . .";
inline constexpr const char* compat_message =
    "ERROR: /compat# takes readers joined by commas: a 7-Zip release as its -myv switch writes it (1602 for 16.02, "
    "2300, 2403; none older than 1602), libarchive, libarchive3.7, libarchive3.8, unar, py7zr, py7zr0.11, "
    "sharpcompress or jbinding\n";
// The smallest "/dm#": 64 KiB, the smallest PPMd memory.
inline constexpr std::uint64_t smallest_decode_memory_cap = std::uint64_t{1} << 16;

// The message for a switch that read_switch found invalid.
std::string invalid_switch_message(std::string_view argument);
// "Warning: read "/zip" as "/z": "ip" was left unread" and its line end.
std::string unread_switch_warning(std::string_view argument, std::string_view unread);
// For a switch after the last input.
std::string unused_switch_warning(std::string_view argument);
// "Warning: ignored the unknown switch "/fsat"" and its line end.
std::string unknown_switch_warning(std::string_view argument);

std::string usage_text(std::string_view program_name, const run_settings& defaults);

}  // namespace qm
