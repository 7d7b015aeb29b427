// The commands given to 7-Zip: what each kind of run passes, and that a command that writes
// an archive can be sent to another one through the argument that names it.
#include "sevenzip/seven_zip_command.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

namespace fs = std::filesystem;
using args = std::vector<std::string>;

const fs::path work_path = "/w/x~";
// The archive names hold spaces and parentheses, yet each must come out as one argument without
// quotes. They also differ in length, so replacing one path by the other cannot rely on equal
// sizes.
const fs::path test = "/w/x (qlmk test).7z";
const fs::path scratch = "/w/x (qlmk test) 2.7z";

TEST(SevenZipCommand, TheFieldsAnArchiveStoresAreSwitchesOnlyWhereTheyDifferFromSevenZipsDefaults) {
  struct row {
    stored_fields times;
    args expected;
  };
  const row rows[] = {
      {{}, {}},
      {{.modified = false, .created = false, .accessed = false, .attributes = true}, {"-mtm=off"}},
      {{.modified = true, .created = true, .accessed = true, .attributes = true}, {"-mtc=on", "-mta=on", "-ssp"}},
      {{.modified = true, .created = false, .accessed = false, .attributes = false}, {"-mtr=off"}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(stored_fields_switches(r.times), r.expected);
    compression_run run{auto_filter_off::no, std::nullopt, true, {"-m0=lzma2"}, r.times};
    args expected = {"-t7z", "-mx=9", "-mmt=off", "-scsUTF-8", "-m0=lzma2"};
    expected.insert(expected.end(), r.expected.begin(), r.expected.end());
    expected.insert(expected.end(), {"-spd", "-snl"});
    EXPECT_EQ(compression_switches(run), expected);
  }
}

TEST(SevenZipCommand, CompressingRunsNameTheirTargetWhereAScratchArchiveCanReplaceIt) {
  const compression_run run{auto_filter_off::first, true, false, {"-m0=lzma2:d512m"}, {}};
  const args shared = {"-t7z", "-mf=off", "-mx=9", "-mmt=off", "-ms=on", "-m0=lzma2:d512m", "-spd", "-snl"};
  struct row {
    const char* what;
    seven_zip_command command;
    args expected;  // with the target at its place
    fs::path working_dir;
  };
  const auto with = [&](args lead, args tail) {
    lead.insert(lead.end(), shared.begin(), shared.end());
    lead.insert(lead.end(), tail.begin(), tail.end());
    return lead;
  };
  const row rows[] = {
      {"one file",
       file_compression_command("7zz", run, test, work_path / "a b"),
       with({"a", "-r0", "-bsp1"}, {"--", path_text(test), path_text(work_path / "a b")}),
       {}},
      {"a batch", batch_compression_command("7zz", run, work_path, test, "/w/s/batch-1.lst"),
       with({"a", "-r0", "-bsp1"}, {path_text(test), "@/w/s/batch-1.lst"}), work_path},
      {"a first group", group_compression_command("7zz", run, work_path, {}, test, run_input{"@.qlmk-1.lst"}),
       with({"a", "-r0", "-uz1", "-bsp1"}, {path_text(test), "@.qlmk-1.lst"}), work_path},
      {"a later group",
       group_compression_command("7zz", run, work_path, "/w/x (qlmk best).7z", test, run_input::file("/s")),
       with({"a", "/w/x (qlmk best).7z", "-u-", "-up1q1r2x1y2z1w2!" + path_text(test), "-r0", "-bsp1"}, {"/s"}),
       work_path},
  };
  for (const row& r : rows) {
    seven_zip_command command = r.command;
    EXPECT_EQ(command.request.program, "7zz") << r.what;
    EXPECT_EQ(command.request.args, r.expected) << r.what;
    EXPECT_EQ(command.request.working_dir, r.working_dir) << r.what;
    EXPECT_EQ(command.request.output, test) << r.what;

    // Sent to a scratch archive: the one argument that named the target names it, with
    // what stood before the path.
    command.write_to(scratch);
    EXPECT_EQ(command.request.output, scratch) << r.what;
    args moved = r.expected;
    const std::string& before = r.expected.at(r.command.target.index);
    moved.at(r.command.target.index) = before.substr(0, before.size() - path_text(test).size()) + path_text(scratch);
    EXPECT_EQ(command.request.args, moved) << r.what;
  }
}

// Only the given switches, and one thread: the one-shots' archive must not depend on the
// CPUs of the machine or the job step that makes it.
TEST(SevenZipCommand, TheArchiversOwnChoiceTakesOnlyTheGivenSwitchesOnOneThread) {
  const seven_zip_command command =
      own_choice_compression_command("7zz", {"-mx=9", "-myv=1602"}, work_path, test, run_input{"@.qlmk-3.lst"});
  EXPECT_EQ(command.request.args, (args{"a", "-bsp1", "-t7z", "-mx=9", "-myv=1602", "-mmt=off", "-scsUTF-8", "-spd",
                                        "-snl", path_text(test), "@.qlmk-3.lst"}));
  // The target is at index 9, with the list file after it, so it cannot be found by taking the
  // last argument.
  EXPECT_EQ(command.request.args.at(command.target.index), path_text(test));
}

TEST(SevenZipCommand, RunsThatWriteNoTrialArchive) {
  struct row {
    const char* what;
    run_request request;
    args expected;
    fs::path working_dir;
  };
  const fs::path archive = "/w/-x.7z";
  const row rows[] = {
      {"extraction", extraction_command("7zz", archive, work_path),
       {"x", "-y", "-bsp1", "-p", "-o/w/x~", "--", "/w/-x.7z"}, {}},
      {"extraction with the links checked", extraction_command("7zz", archive, work_path, true),
       {"x", "-y", "-bsp1", "-p", "-o/w/x~", "-snld20", "--", "/w/-x.7z"}, {}},
      // Names after "--", taken literally: "-l" and "*" name entries.
      {"stored data", stored_data_command("7zz", archive, {"-l", "d/*"}),
       {"x", "-so", "-p", "-spd", "--", "/w/-x.7z", "-l", "d/*"}, {}},
      // A list file after "--" would be a name.
      {"extraction of listed files", listed_extraction_command("7zz", archive, work_path, "/w/s/share.lst"),
       {"x", "-y", "-bsp1", "-p", "-o/w/x~", "-scsUTF-8", "-spd", "-i@/w/s/share.lst", "--", "/w/-x.7z"}, {}},
      {"listing", listing_command("7zz", archive), {"l", "-slt", "-sccUTF-8", "-p", "--", "/w/-x.7z"}, {}},
      {"integrity test", integrity_test_command("7zz", archive), {"t", "-p", "--", "/w/-x.7z"}, {}},
      {"hashing", hashing_command("7zz", work_path, "/w/s/h.lst"),
       {"h", "-scrcCRC32", "-sccUTF-8", "-scsUTF-8", "-spd", "-snl", "@/w/s/h.lst"}, work_path},
      {"folder entries", folder_entries_command("7zz", work_path, archive, run_input{"@.qlmk-0.lst"}, {}),
       {"a", "-r", "-ux1y1z1w1", "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-scsUTF-8", "-spd", "-snl", "/w/-x.7z", "@.qlmk-0.lst"},
       work_path},
      {"folder entries, some left out",
       folder_entries_command("7zz", work_path, archive, run_input{"@.qlmk-0.lst"}, "/w/s/skipped.lst"),
       {"a", "-r", "-ux1y1z1w1", "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-scsUTF-8", "-spd", "-snl", "/w/-x.7z", "@.qlmk-0.lst",
        "-x@/w/s/skipped.lst"},
       work_path},
      {"banner", banner_command("7zz"), {}, {}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.request.program, "7zz") << r.what;
    EXPECT_EQ(r.request.args, r.expected) << r.what;
    EXPECT_EQ(r.request.working_dir, r.working_dir) << r.what;
    EXPECT_TRUE(r.request.output.empty()) << r.what;
  }
}

// The one-shots' automatic filters: "-myv" keeps them within the target's release from 7-Zip
// 24.05 on; where a filter 7-Zip may still choose is one the target cannot decode in front of
// the codec (BCJ2 for py7zr, Delta for unar, BCJ with PPMd for libarchive, RISCV from a 24.04 that takes no
// "-myv"), or the cap is below BCJ2's stream dictionary, there are none.
TEST(SevenZipCommand, AutomaticFiltersKeepToTheReaderAndTheDecodingMemory) {
  struct row {
    archiver_version version;
    const char* target;  // nullptr: none
    std::uint8_t codec;
    std::optional<std::uint64_t> cap;
    args expected;
  };
  const row rows[] = {
      {{26, 2, false}, "2300", codec_lzma2, {}, {"-myv=2300"}},
      {{24, 5, false}, "libarchive", codec_lzma2, {}, {"-myv=1602"}},
      {{24, 5, false}, "libarchive", codec_ppmd, {}, {"-myv=1602", "-mf=off"}},
      {{26, 2, false}, "libarchive3.7", codec_lzma2, {}, {"-myv=2300"}},
      {{26, 2, false}, "libarchive3.8,unar", codec_lzma2, {}, {"-myv=1602", "-mf=off"}},  // unar: no Delta
      {{26, 2, false}, "sharpcompress", codec_lzma2, {}, {"-myv=2403"}},
      {{26, 2, false}, "py7zr", codec_lzma2, {}, {"-myv=1602", "-mf=off"}},
      {{26, 2, false}, "jbinding", codec_ppmd, {}, {"-myv=1602"}},
      {{24, 4, false}, "2300", codec_lzma2, {}, {"-mf=off"}},
      {{23, 9, false}, "2300", codec_lzma2, {}, {}},
      {{16, 2, true}, "2300", codec_lzma2, {}, {}},
      {{26, 2, false}, nullptr, codec_lzma2, {}, {}},
      {{26, 2, false}, nullptr, codec_lzma2, std::uint64_t{512} << 10, {"-mf=off"}},
      {{26, 2, false}, "1602", codec_lzma2, std::uint64_t{1} << 20, {"-myv=1602"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.version.text() + " " + (r.target ? r.target : "no target"));
    archiver_identity archiver;
    archiver.version = r.version;
    search_settings settings;
    if (r.target) settings.compat = parse_reader_target(r.target);
    settings.decode_memory_cap = r.cap;
    EXPECT_EQ(automatic_filter_switches(archiver, settings, r.codec), r.expected);
  }
}

}  // namespace
}  // namespace qm
