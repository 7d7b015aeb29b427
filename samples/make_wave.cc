// Writes a short 16-bit PCM stereo wave to the given path: a chord that fades out, or with
// "noise" a noisy recording (each channel a random walk), on which a filter in front of
// another codec than LZMA2 wins.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

// Low byte first, the order RIFF files use: 0x1234 goes out as 34 12.
void put16(std::vector<unsigned char>& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value & 0xff));
  out.push_back(static_cast<unsigned char>(value >> 8));
}
// The low half goes first too, so all four bytes are little-endian: 16 becomes 10 00 00 00.
void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  // A third argument other than "noise" leaves this false and ends in the usage message.
  const bool noise = argc == 3 && std::string_view(argv[2]) == "noise";
  if (argc != 2 && !noise) {
    std::fprintf(stderr, "usage: make_wave <output.wav> [noise]\n");
    return 2;
  }
  // 11025 frames at 22050 per second last half a second; at 4 bytes a frame that makes 44100 data
  // bytes.
  const std::uint32_t rate = 22050, frames = 11025, channels = 2;
  std::vector<unsigned char> data;
  // A fixed generator, so that the same wave comes out everywhere.
  std::uint32_t state = 12345;
  // Each channel keeps its own level, but both draw in turn from the one generator state.
  std::int32_t walk[channels] = {0, 0};
  for (std::uint32_t i = 0; noise && i < frames; ++i) {
    for (auto& level : walk) {
      // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on
      // the platform.
      state = state * 1103515245u + 12345u;
      // The remainder is 0 to 600, so a step lies between -300 and 300; the clamp keeps the level
      // within 16 bits for the cast below.
      level = std::clamp(level + static_cast<std::int32_t>((state >> 16) % 601) - 300, -32000, 32000);
      put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(level)));
    }
  }
  for (std::uint32_t i = 0; !noise && i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Falls from 1 at the first frame to 1/11025 at the last.
    const double fade = 1.0 - static_cast<double>(i) / frames;
    const double left = std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * std::sin(2 * std::numbers::pi * 277.18 * t);
    const double right = std::sin(2 * std::numbers::pi * 329.63 * t) + 0.3 * std::sin(2 * std::numbers::pi * 440 * t);
    // The left sum stays within 1.5, so at most 18000 in size, and the right within 1.3, or 15600;
    // both fit 16 bits.
    put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(left * fade * 12000)));
    put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(right * fade * 12000)));
  }
  std::vector<unsigned char> file = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  put32(file, static_cast<std::uint32_t>(36 + data.size()));
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(file, 16);
  put16(file, 1);
  put16(file, static_cast<std::uint16_t>(channels));
  put32(file, rate);
  put32(file, rate * channels * 2);
  put16(file, static_cast<std::uint16_t>(channels * 2));
  put16(file, 16);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  put32(file, static_cast<std::uint32_t>(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  std::FILE* out = std::fopen(argv[1], "wb");
  // Buffered bytes may reach the disk only at fclose, so its result counts as a write error too.
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
