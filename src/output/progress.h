#pragma once
// The ten-character progress bar drawn from the archiver's "-bsp1" percentages.
#include <functional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::size_t max_piece_length = 1023;
// The bar's width in characters: one for each ten percent.
inline constexpr std::size_t progress_bar_width = 10;

// Cuts a chunk of output into pieces: a line with its end, or at most 1023 characters.
void split_into_pieces(std::string_view chunk, const std::function<void(std::string_view)>& emit);

// The progress prefix of a series of runs: "%5.1f%% " of the fraction done, times 100.
std::string progress_prefix(double fraction);
// The prefix of the index-th of count steps.
std::string progress_prefix(std::size_t index, std::size_t count);

class progress_bar {
 public:
  // Reads one piece of output; returns true when the bar changed and must be redrawn.
  bool read_piece(std::string_view piece);
  const std::string& text() const { return bar_; }

 private:
  std::string bar_ = std::string(progress_bar_width, ' ');
};

}  // namespace qm
