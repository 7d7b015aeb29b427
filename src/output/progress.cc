#include "output/progress.h"

#include "base/text_format.h"

namespace qm {

void split_into_pieces(std::string_view chunk, const std::function<void(std::string_view)>& emit) {
  while (!chunk.empty()) {
    std::size_t length = chunk.find('\n');
    length = length == std::string_view::npos ? chunk.size() : length + 1;
    if (length > max_piece_length) length = max_piece_length;
    emit(chunk.substr(0, length));
    chunk.remove_prefix(length);
  }
}

std::string progress_prefix(double fraction) { return format_text("%5.1f%% ", fraction * 100.0); }

std::string progress_prefix(std::size_t index, std::size_t count) {
  return progress_prefix(static_cast<double>(index) / static_cast<double>(count));
}

bool progress_bar::read_piece(std::string_view piece) {
  const std::size_t percent = piece.find('%');
  if (percent == std::string_view::npos || percent < 2) return false;
  // The archiver prints "ddd%"; the character two places before the sign is the tens digit
  // of a two-digit figure (so 100 shows as an empty bar, as the archiver's own bar wraps).
  const char tens = piece[percent - 2];
  const int filled = (tens >= '0' && tens <= '9') ? tens - '0' : 0;
  std::string bar(static_cast<std::size_t>(filled), '=');
  bar.resize(progress_bar_width, ' ');
  if (bar == bar_) return false;
  bar_ = bar;
  return true;
}

}  // namespace qm
