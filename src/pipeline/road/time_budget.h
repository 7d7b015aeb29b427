#pragma once
// "/time#": the wall time one input may take, by a clock that tests can drive, and what of
// it is kept for the finish.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qm {

struct time_budget {
  using clock = std::function<std::chrono::steady_clock::time_point()>;
  clock now;
  std::chrono::steady_clock::time_point start;
  std::chrono::seconds length{0};

  std::chrono::steady_clock::time_point end() const { return start + length; }
  std::chrono::steady_clock::duration left() const { return end() - now(); }
};

// The time the finish needs (the folder entries, the test and listing of the result, the
// final name): twice what reading the input took (the folder entries copy the result, the
// test reads as much as extracting the input wrote; a folder input was not extracted: its
// data is taken to read at 50 MB/s), half a second for the runs, and decoding the result,
// which for PPMd takes far longer than reading: `ppmd_making`, how long 7-Zip's PPMd archive
// of the files took to make, since PPMd decodes as slowly as it encodes (a quarter more for
// other orders and memory; BZip2 decodes faster). At least a second.
std::chrono::steady_clock::duration finish_reserve(std::chrono::steady_clock::duration input_time,
                                                   bool extracted, std::uint64_t data_bytes,
                                                   std::chrono::steady_clock::duration ppmd_making = {});

// "0:12:34 of the time budget left" for the status line.
std::string countdown_text(const time_budget& budget);
// The budget as the user reads it back: "1h30m", "90s".
std::string budget_text(std::chrono::seconds length);

}  // namespace qm
