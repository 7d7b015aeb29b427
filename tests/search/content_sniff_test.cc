/*
 * Checks how a file's leading bytes and data are turned into hints for the search: which
 * executable filters to try, which Delta distance, and whether the content is text. The helpers
 * build small headers in memory, writing only the fields a case needs and leaving zeros between
 * them, so no sample files are read. The tests call the single detectors first, each with inputs
 * that must give no hint, and then sniff_content(), which takes the head of a file and a longer
 * sample and returns the hints together.
 */
#include "search/content_sniff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Filter ids are an enum of one byte; gmock's ElementsAre() over enum values casts them to
// references of another type, which the Windows build reads from freed memory.
::testing::Matcher<const std::vector<std::uint8_t>&> filters_are(std::initializer_list<std::uint8_t> ids) {
  // The match is ordered, so the lists below also fix the order of the filters: ELF machine 40
  // expects filter_arm first, PE machine 0x1c4 expects filter_armt first.
  return ::testing::ElementsAreArray(std::vector<std::uint8_t>(ids));
}

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  // Appending char by char keeps zero bytes, which would end a string built from a plain literal.
  for (int value : values) text += static_cast<char>(value);
  return text;
}

void put_le(std::string& text, std::size_t at, std::uint32_t value, std::size_t width) {
  // Writing past the end grows the text with zeros, so fields can be set at their offsets in any
  // order; a write inside it overwrites in place. The width must not exceed 4, as a 32-bit value
  // cannot be shifted by 32 or more.
  if (text.size() < at + width) text.resize(at + width, '\0');
  for (std::size_t i = 0; i < width; ++i) text[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

void put_be(std::string& text, std::size_t at, std::uint32_t value, std::size_t width) {
  if (text.size() < at + width) text.resize(at + width, '\0');
  for (std::size_t i = 0; i < width; ++i) text[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)) & 0xff);
}

std::string elf(int data_encoding, std::uint32_t machine) {
  std::string head = bytes({0x7f, 'E', 'L', 'F', 2, data_encoding, 1});
  // The machine field sits at offset 18, in the byte order that data_encoding names: 20 becomes 00
  // 14 for encoding 2 and 14 00 for 1.
  head.resize(64, '\0');
  (data_encoding == 2 ? put_be : put_le)(head, 18, machine, 2);
  return head;
}

std::string pe(std::uint32_t machine) {
  std::string head = "MZ";
  head.resize(0x80, '\0');
  put_le(head, 0x3c, 0x80, 4);
  // The explicit length keeps the two zero bytes of the signature. It lands at 0x80, where the
  // offset stored at 0x3c points, so the machine field follows at 0x84.
  head += std::string("PE\0\0", 4);
  put_le(head, 0x84, machine, 2);
  return head;
}

std::string random_bytes(std::size_t count, unsigned seed) {
  // The standard fixes this generator's output for a given seed, so the same bytes come back on
  // every platform.
  std::mt19937 generator(seed);
  std::string data(count, '\0');
  for (char& c : data) c = static_cast<char>(generator() & 0xff);
  return data;
}

TEST(ContentSniff, ExecutableHeadersNameTheirFilters) {
  EXPECT_THAT(executable_filters(elf(1, 62)), filters_are({filter_bcj2, filter_bcj}));       // x86-64
  EXPECT_THAT(executable_filters(elf(1, 183)), filters_are({filter_arm64}));                  // AArch64
  EXPECT_THAT(executable_filters(elf(1, 40)), filters_are({filter_arm, filter_armt}));        // ARM
  EXPECT_THAT(executable_filters(elf(1, 243)), filters_are({filter_riscv}));                  // RISC-V
  EXPECT_THAT(executable_filters(elf(2, 20)), filters_are({filter_ppc}));                     // big-endian PowerPC
  EXPECT_THAT(executable_filters(elf(2, 43)), filters_are({filter_sparc}));                   // SPARC V9
  EXPECT_THAT(executable_filters(pe(0x8664)), filters_are({filter_bcj2, filter_bcj}));
  EXPECT_THAT(executable_filters(pe(0xaa64)), filters_are({filter_arm64}));
  EXPECT_THAT(executable_filters(pe(0x1c4)), filters_are({filter_armt, filter_arm}));
  std::string mach_o;  // 64-bit little-endian Mach-O for ARM64
  put_le(mach_o, 0, 0xfeedfacf, 4);
  put_le(mach_o, 4, 0x100000c, 4);
  EXPECT_THAT(executable_filters(mach_o), filters_are({filter_arm64}));
  std::string universal;  // x86-64 and ARM64 slices
  put_be(universal, 0, 0xcafebabe, 4);
  put_be(universal, 4, 2, 4);
  put_be(universal, 8, 0x1000007, 4);
  // Slice entries start at offset 8 and take 20 bytes each, so the second CPU type is at 28.
  put_be(universal, 28, 0x100000c, 4);
  EXPECT_THAT(executable_filters(universal), filters_are({filter_bcj2, filter_bcj, filter_arm64}));

  // Unknown machines, a Java class (same magic, version 52), a truncated header, text: none.
  EXPECT_THAT(executable_filters(elf(1, 9999)), IsEmpty());
  std::string java;
  put_be(java, 0, 0xcafebabe, 4);
  put_be(java, 4, 52, 4);
  EXPECT_THAT(executable_filters(java), IsEmpty());
  // Ten bytes keep the magic but end before the machine field at 18.
  EXPECT_THAT(executable_filters(elf(1, 62).substr(0, 10)), IsEmpty());
  // Bytes 60 to 63 are "et f", read as the offset 0x66207465, far past the end of this 72-byte
  // text.
  EXPECT_THAT(executable_filters("MZ but not a program at all, and long enough to have an offset field...."), IsEmpty());
  EXPECT_THAT(executable_filters("#include <stdio.h>\n"), IsEmpty());
}

TEST(ContentSniff, WaveAndAiffHeadersGiveTheirBlockAlignment) {
  std::string wave = "RIFF....WAVE";
  wave += "LIST";  // a chunk before "fmt " is skipped
  put_le(wave, 16, 6, 4);
  wave += "abcdef";
  wave += "fmt ";
  // The size is taken before the call grows the text, so this appends the field; the chunk's data
  // then starts at offset 34.
  put_le(wave, wave.size(), 16, 4);
  const std::size_t format = wave.size();
  put_le(wave, format, 1, 2);          // PCM
  put_le(wave, format + 2, 2, 2);      // stereo
  put_le(wave, format + 4, 44100, 4);  // rate
  put_le(wave, format + 8, 176400, 4);
  put_le(wave, format + 12, 4, 2);  // block alignment: two 16-bit channels
  put_le(wave, format + 14, 16, 2);
  EXPECT_EQ(audio_block_alignment(wave), 4);
  put_le(wave, format + 12, 1, 2);  // 8-bit mono: no Delta distance of 2..32
  EXPECT_EQ(audio_block_alignment(wave), 0);

  std::string aiff = "FORM....AIFFCOMM";
  put_be(aiff, 16, 18, 4);
  put_be(aiff, 20, 3, 2);   // channels
  put_be(aiff, 22, 0, 4);   // frames
  // 3 channels of 24 bits make a block of 3 * 24 / 8 = 9 bytes. The text stops here, short of the
  // 18 bytes the chunk claims, so these fields must be enough.
  put_be(aiff, 26, 24, 2);  // bits per sample
  EXPECT_EQ(audio_block_alignment(aiff), 9);
  EXPECT_EQ(audio_block_alignment("RIFF....AVI LIST"), 0);
}

TEST(ContentSniff, DataStrideTextAndNoise) {
  // Records of 6 bytes whose fields change slowly: distance 6 stands out.
  std::string records;
  for (int i = 0; i < 4000; ++i) {
    // From one record to the next the fields grow by 1, 0, 0 or 1, 0, 2 and 0, modulo 256.
    // Distance 12 also gives small differences, but the shorter period is expected.
    records += bytes({i & 0xff, 0x10, (i / 3) & 0xff, 0x7f, (i * 2) & 0xff, 0x01});
  }
  EXPECT_EQ(delta_distance_from_data(records), 6);
  EXPECT_EQ(delta_distance_from_data(random_bytes(65536, 7)), 0);
  EXPECT_EQ(delta_distance_from_data("short"), 0);

  std::string text;
  for (int i = 0; i < 300; ++i) text += "int value_" + std::to_string(i) + " = compute(\"é\", " + std::to_string(i) + ");\n";
  EXPECT_TRUE(looks_like_text(text));
  // A single zero byte at the end is enough to make it no text.
  EXPECT_FALSE(looks_like_text(text + std::string(1, '\0')));
  EXPECT_FALSE(looks_like_text(random_bytes(4096, 3)));
  EXPECT_FALSE(looks_like_text(""));

  const content_hints hints = sniff_content(text.substr(0, 4096), text);
  EXPECT_TRUE(hints.text);
  EXPECT_THAT(hints.filters, IsEmpty());
  EXPECT_EQ(hints.delta_distance, 0);
  // The random bytes after the header have no stride and are no text, so the filters must come
  // from the header alone.
  const content_hints program = sniff_content(elf(1, 62), elf(1, 62) + random_bytes(8192, 1));
  EXPECT_FALSE(program.text);
  EXPECT_THAT(program.filters, filters_are({filter_bcj2, filter_bcj}));
  EXPECT_EQ(sniff_content(records.substr(0, 4096), records).delta_distance, 6);
}

}  // namespace
}  // namespace qm
