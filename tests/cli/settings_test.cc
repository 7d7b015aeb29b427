#include "cli/settings.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Applies the switches from left to right to one copy of the defaults, so a later switch sees what
// an earlier one set. The effect apply_switch reports is dropped: a refused or unknown switch
// shows here only through the fields, and a test that needs the effect calls apply_switch itself.
run_settings applied(std::initializer_list<const char*> arguments) {
  run_settings settings = default_settings();
  for (const char* argument : arguments) apply_switch(argument, settings);
  return settings;
}

TEST(Switches, TextValuesAreTheRestOfTheArgument) {
  const run_settings s = applied({"/d64m", "/m100", "/p256m", "/l\"/opt/7z/7zz\""});
  EXPECT_EQ(s.dictionary, "64m");
  EXPECT_EQ(s.match_cycles, "100");
  EXPECT_EQ(s.ppmd_memory, "256m");
  EXPECT_EQ(s.archiver_path, "/opt/7z/7zz");  // the shell's quotes are removed
  // The field is written even though "/d" is reported invalid (see
  // MethodValuesSevenZipRefusesAreInvalid): a refusal does not restore the earlier dictionary, so
  // the caller has to act on the effect.
  EXPECT_EQ(applied({"/d"}).dictionary, "");
  // Case tells the two apart: "/l" takes the rest as the archiver's path, so "ppm5" is a path
  // here, while "/Lppm5" sets the PPMd limit.
  EXPECT_EQ(applied({"/lppm5"}).archiver_path, "ppm5");
  EXPECT_EQ(applied({"/d1m", "/d2m"}).dictionary, "2m");  // later replaces earlier
}

// The value is read as a number at the head of the text: blanks and a sign may come first, reading
// stops at the first character that is not a digit, no digits give 0, and a number too large is
// held at INT32_MAX. So "/x  +12abc" gives 12.
TEST(Switches, IntegersFollowTheLeadingNumberRules) {
  struct row {
    const char* argument;
    // Both fields are compared in each row. The 3 in the "/x" rows is the default level, which
    // "/x" must leave alone; a bare "/z" sets it to 0 instead of keeping that 3.
    std::int32_t offset, level;
  };
  for (const row& r : {row{"/x100", 100, 3}, row{"/x-7", -7, 3}, row{"/x  +12abc", 12, 3}, row{"/x", 0, 3},
                       row{"/z", 0, 0}, row{"/z4", 0, 4}, row{"/zq", 0, 0}, row{"/x99999999999", INT32_MAX, 3}}) {
    const run_settings s = applied({r.argument});
    EXPECT_EQ(s.lzma_offset, r.offset) << r.argument;
    EXPECT_EQ(s.ignore_level, r.level) << r.argument;
  }
}

// A limit of 0 is a value in its own right, while -1 is what the field holds when no limit was
// read. Without a digit right after "/Lppm" the earlier value stays: "/Lppm5" followed by "/Lppmx"
// is still 5.
TEST(Switches, PpmdLimitNeedsADigit) {
  EXPECT_EQ(applied({"/Lppm12abc"}).ppmd_limit_mb, 12);
  EXPECT_EQ(applied({"/Lppm0"}).ppmd_limit_mb, 0);
  EXPECT_EQ(applied({"/Lppm5", "/Lppmx"}).ppmd_limit_mb, 5);
  EXPECT_EQ(applied({"/Lppm-1"}).ppmd_limit_mb, -1);
  EXPECT_EQ(applied({"/Lppm"}).ppmd_limit_mb, -1);
}

TEST(Switches, CompatNamesAReaderOrIsRefused) {
  EXPECT_FALSE(default_settings().compat) << "by default every method is allowed";
  struct row {
    const char* argument;
    std::optional<reader_target> target;  // nothing: refused
  };
  for (const auto& [argument, target] : {
           row{"/compat1602", reader_target{false, 1602}},
           row{"/compat2300", reader_target{false, 2300}},
           row{"/compat2403", reader_target{false, 2403}},
           row{"/compatlibarchive", reader_target{true, 1602}},
           row{"/compat920", std::nullopt},  // older than anything measured
           row{"/compat", std::nullopt},
           row{"/compat16.02", std::nullopt},
           row{"/compat16020", std::nullopt},
           row{"/compatbsdtar", std::nullopt},
       }) {
    SCOPED_TRACE(argument);
    run_settings s;
    EXPECT_EQ(apply_switch(argument, s), target ? switch_effect::applied : switch_effect::invalid);
    EXPECT_EQ(s.compat, target);
  }
  run_settings s;
  apply_switch("/compat1602", s);
  EXPECT_FALSE(method_allowed(s, "ARM64"));
  EXPECT_FALSE(method_allowed(s, "RISCV"));
  EXPECT_TRUE(method_allowed(s, "BCJ2"));
  EXPECT_TRUE(lzma_allowed(s, 8, 4));
  apply_switch("/compatlibarchive", s);
  EXPECT_FALSE(lzma_allowed(s, 4, 1));
  EXPECT_TRUE(lzma_allowed(s, 0, 4));
}

TEST(Switches, FlagsMatchTheirPrefixAndNoarmMustEnd) {
  struct row {
    const char* argument;
    bool run_settings::*flag;  // nullptr: nothing may change
  };
  const row rows[] = {
      {"/noarm", &run_settings::no_arm},
      {"/noarmt", &run_settings::no_armt},
      {"/noarmtx", &run_settings::no_armt},
      {"/noarm64", &run_settings::no_arm64},
      {"/noarm6", nullptr},
      {"/noarmx", nullptr},
      {"/nobcj1", &run_settings::no_bcj},
      {"/nobcj2", &run_settings::no_bcj2},
      {"/nobcj", nullptr},
      {"/nobcjpx", nullptr},
      {"/nobcjppm", &run_settings::no_exe_ppmd},
      {"/noexeppm", &run_settings::no_exe_ppmd},
      {"/noia64", &run_settings::no_ia64},
      {"/noppc", &run_settings::no_ppc},
      {"/noriscv", &run_settings::no_riscv},
      {"/nosparc", &run_settings::no_sparc},
      {"/nodelta", &run_settings::no_delta},
      {"/nodeflate", &run_settings::no_deflate},
      {"/nobzip", &run_settings::no_bzip2},
      {"/nobzip2", &run_settings::no_bzip2},
      {"/skipdirs", &run_settings::skip_dirs},
      {"/fb128", nullptr},
      {"/s16m", nullptr},
      {"/", nullptr},
      {"/NOARM", nullptr},
      {"/timing", &run_settings::show_timing},
      {"/timings", nullptr},
      {"/progress", &run_settings::force_progress},
      {"/q", &run_settings::quiet},
      {"/quiet", nullptr},
  };
  const bool run_settings::*all[] = {
      &run_settings::no_arm,   &run_settings::no_armt,   &run_settings::no_arm64,    &run_settings::no_bcj,
      &run_settings::no_bcj2,  &run_settings::no_ia64,   &run_settings::no_ppc,      &run_settings::no_riscv,
      &run_settings::no_sparc, &run_settings::no_delta,  &run_settings::no_exe_ppmd, &run_settings::no_deflate,
      &run_settings::no_bzip2, &run_settings::skip_dirs, &run_settings::show_timing,
      &run_settings::force_progress, &run_settings::quiet,
  };
  for (const row& r : rows) {
    const run_settings s = applied({r.argument});
    for (auto flag : all) EXPECT_EQ(s.*flag, flag == r.flag) << r.argument;
    EXPECT_EQ(s.fast_bytes, "5");
    EXPECT_EQ(s.solid_text, "on");
  }
}

TEST(Switches, TxzIsNotImplementedAndJobsDefaultToTheProcessors) {
  run_settings s = default_settings();
  EXPECT_EQ(apply_switch("/txz", s), switch_effect::not_implemented);
  EXPECT_EQ(s.jobs, logical_processors());
  apply_switch("/j3", s);
  EXPECT_EQ(s.jobs, 3u);
  // Zero does not mean no runs: it takes back the earlier "/j3" and returns to the processor
  // count.
  apply_switch("/j0", s);
  EXPECT_EQ(s.jobs, logical_processors());
}

TEST(Levels, ComparedBytesStayWithinTheRecord) {
  EXPECT_EQ(compared_bytes(0), 6u);
  EXPECT_EQ(compared_bytes(3), 3u);
  EXPECT_EQ(compared_bytes(6), 0u);
  EXPECT_EQ(compared_bytes(-5), 6u);
  EXPECT_EQ(compared_bytes(99), 0u);
  EXPECT_EQ(compared_bytes(INT32_MIN), 6u);
}

TEST(Usage, ListsEveryPieceWithTheDefaults) {
  run_settings defaults = default_settings();
  // The archiver's path and the job count depend on the machine; fixing them lets the pieces below
  // be compared letter for letter.
  defaults.archiver_path = "7zz";
  defaults.jobs = 2;
  const std::string text = usage_text("quillmark", defaults);
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the line.
  EXPECT_EQ(text.rfind("This program will test various 7-ZIP switches known to improve\n", 0), 0u);
  // The blanks are part of each piece, so a shifted column fails the test just as a changed
  // default does.
  for (const char* piece : {
           "Usage: quillmark [<switches>] <archive name> [<switches>] <archive name> ...\n\n",
           "   <file> (qlmk final best).7z           for other archives (photos.zip (qlmk final best).7z)\n",
           "   <folder> (folder) (qlmk final best).7z for a folder\n",
           "   /l#        - 7z executable (default: 7zz)\n",
           "   /d#        - dictionary size (default: 512m)\n",
           "   /fb#       - Fast Bytes for tests (default: 5)\n",
           "   /p#        - PPMd memory (default: 2048m)\n",
           "   /s#        - solid block size (default: on)\n",
           "   /m#        - match finder cycles (default: 4294967295)\n",
           "                with its custom LCLPPB during per file tests(default: 0)\n",
           "                4 - +ignore compression mode\n\n",
           "   /j#        - archiver runs at once (default: 2, the logical processors)\n",
           "   /noexeppm  - disables PPMd/Bzip2 tests for executable filters (or /nobcjppm)\n",
           "   /txz       - use xz instead of 7z [not fully implemented - requires more work]\n\n",
       }) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  EXPECT_NE(text.find("Support the author: "), std::string::npos);
}

}  // namespace
}  // namespace qm
