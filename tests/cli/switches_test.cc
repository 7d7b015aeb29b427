#include "cli/switches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "cli/app.h"
#include "cli/settings.h"
#include "helpers/console_capture.h"
#include "helpers/scripted_runner.h"

namespace qm {
namespace {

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
  EXPECT_EQ(applied({"/d"}).dictionary, "");
  EXPECT_EQ(applied({"/lppm5"}).archiver_path, "ppm5");
  EXPECT_EQ(applied({"/d1m", "/d2m"}).dictionary, "2m");  // later replaces earlier
}

TEST(Switches, IntegersFollowTheLeadingNumberRules) {
  struct row {
    const char* argument;
    std::int32_t offset, level;
  };
  for (const row& r : {row{"/x100", 100, 3}, row{"/x-7", -7, 3}, row{"/x  +12abc", 12, 3}, row{"/x", 0, 3},
                       row{"/z", 0, 0}, row{"/z4", 0, 4}, row{"/zq", 0, 0}, row{"/x99999999999", INT32_MAX, 3}}) {
    const run_settings s = applied({r.argument});
    EXPECT_EQ(s.lzma_offset, r.offset) << r.argument;
    EXPECT_EQ(s.ignore_level, r.level) << r.argument;
  }
}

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
           row{"/compat1602", reader_target::seven_zip(1602)},
           row{"/compat2300", reader_target::seven_zip(2300)},
           row{"/compat2403", reader_target::seven_zip(2403)},
           row{"/compatlibarchive", reader_target::profile("libarchive")},
           row{"/compat920", std::nullopt},  // older than anything measured
           row{"/compat", std::nullopt},
           row{"/compat16.02", std::nullopt},
           row{"/compat16020", std::nullopt},
           row{"/compatbsdtar", std::nullopt},
           row{"/compatUnar", reader_target::profile("unar")},
           row{"/compatpy7zr0.11", reader_target::profile("py7zr0.11")},
           row{"/compatunar,libarchive3.7",
               reader_target{{reader{find_reader_profile("unar")}, reader{find_reader_profile("libarchive3.7")}}}},
           row{"/compat1602,jbinding,1602", reader_target{{reader{nullptr, 1602}, reader{find_reader_profile("jbinding")}}}},
           row{"/compatunar,", std::nullopt},
           row{"/compat,unar", std::nullopt},
           row{"/compatunar,920", std::nullopt},
       }) {
    SCOPED_TRACE(argument);
    run_settings s;
    EXPECT_EQ(apply_switch(argument, s), target ? switch_effect::applied : switch_effect::invalid);
    EXPECT_EQ(s.compat, target);
  }
  run_settings s;
  apply_switch("/compat1602", s);
  EXPECT_FALSE(chain_allowed(s, filter_arm64, codec_lzma2));
  EXPECT_FALSE(chain_allowed(s, filter_riscv, codec_lzma2));
  EXPECT_TRUE(chain_allowed(s, filter_bcj2, codec_lzma2));
  EXPECT_TRUE(chain_allowed(s, filter_delta, codec_bzip2));
  EXPECT_TRUE(lzma_allowed(s, 8, 4));
  apply_switch("/compatlibarchive", s);
  EXPECT_FALSE(chain_allowed(s, filter_delta, codec_bzip2));
  EXPECT_TRUE(chain_allowed(s, filter_delta, codec_lzma2));
  EXPECT_FALSE(lzma_allowed(s, 4, 1));
  EXPECT_TRUE(lzma_allowed(s, 0, 4));
}

// "/dm#" bounds what every trial is given, as LZMA and LZMA2 write a dictionary (2^n or 3 * 2^n
// bytes: 100m would be written as 128m), whatever order the switches come in.
TEST(Switches, TheDecodingMemoryCapBoundsTheTrialsDictionaryAndPpmdMemoryAsWritten) {
  struct row {
    std::vector<const char*> arguments;
    const char* dictionary;  // what the trials get
    const char* ppmd_memory;
  };
  for (const auto& [arguments, dictionary, ppmd_memory] : {
           row{{}, "512m", "2048m"},
           row{{"/dm100m"}, "96m", "100m"},
           row{{"/dm64m"}, "64m", "64m"},
           row{{"/dm1g"}, "512m", "1024m"},
           row{{"/dm24"}, "16m", "16m"},
           row{{"/dm300k"}, "256k", "300k"},
           row{{"/d100m", "/dm1g"}, "100m", "1024m"},
           row{{"/dm100m", "/d100m", "/p64m"}, "96m", "64m"},
           row{{"/dm4g", "/d1g"}, "1g", "2048m"},
       }) {
    run_settings s;
    std::string trace;
    for (const char* argument : arguments) {
      trace += std::string(argument) + " ";
      EXPECT_EQ(apply_switch(argument, s), switch_effect::applied) << argument;
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(s.trial_dictionary(), dictionary);
    EXPECT_EQ(s.trial_ppmd_memory(), ppmd_memory);
  }
  for (const char* refused : {"/dm", "/dm32k", "/dm5g", "/dmx", "/dm64q"}) {
    run_settings s;
    EXPECT_EQ(apply_switch(refused, s), switch_effect::invalid) << refused;
    EXPECT_NE(invalid_switch_message(refused).find("/dm# caps the memory"), std::string::npos) << refused;
  }
}

TEST(Switches, FlagsMatchTheirPrefixAndNoarmMustEnd) {
  struct row {
    const char* argument;
    std::uint8_t skipped_filter;  // filter_none: no filter is skipped
    bool run_settings::*flag;     // nullptr: no other flag may change
  };
  const row rows[] = {
      {"/noarm", filter_arm, nullptr},
      {"/noarmt", filter_armt, nullptr},
      {"/noarmtx", filter_armt, nullptr},
      {"/noarm64", filter_arm64, nullptr},
      {"/noarm6", filter_none, nullptr},
      {"/noarmx", filter_none, nullptr},
      {"/nobcj1", filter_bcj, nullptr},
      {"/nobcj2", filter_bcj2, nullptr},
      {"/nobcj", filter_none, nullptr},
      {"/nobcjpx", filter_none, nullptr},
      {"/nobcjppm", filter_none, &run_settings::no_exe_ppmd},
      {"/noexeppm", filter_none, &run_settings::no_exe_ppmd},
      {"/noia64", filter_ia64, nullptr},
      {"/noppc", filter_ppc, nullptr},
      {"/noriscv", filter_riscv, nullptr},
      {"/nosparc", filter_sparc, nullptr},
      {"/nodelta", filter_delta, nullptr},
      {"/nodeflate", filter_none, &run_settings::no_deflate},
      {"/nobzip", filter_none, &run_settings::no_bzip2},
      {"/nobzip2", filter_none, &run_settings::no_bzip2},
      {"/skipdirs", filter_none, &run_settings::skip_dirs},
      {"/fb128", filter_none, nullptr},
      {"/s16m", filter_none, nullptr},
      {"/", filter_none, nullptr},
      {"/NOARM", filter_none, nullptr},
      {"/timing", filter_none, &run_settings::show_timing},
      {"/timings", filter_none, nullptr},
      {"/progress", filter_none, &run_settings::force_progress},
      {"/q", filter_none, &run_settings::quiet},
      {"/quiet", filter_none, nullptr},
  };
  const std::uint8_t filters[] = {filter_bcj2,  filter_delta, filter_bcj, filter_arm64, filter_arm,
                                  filter_armt,  filter_riscv, filter_ia64, filter_ppc,  filter_sparc};
  bool run_settings::*const all[] = {&run_settings::no_exe_ppmd, &run_settings::no_deflate, &run_settings::no_bzip2,
                                      &run_settings::skip_dirs, &run_settings::show_timing,
                                      &run_settings::force_progress, &run_settings::quiet};
  for (const row& r : rows) {
    const run_settings s = applied({r.argument});
    for (const std::uint8_t filter : filters) EXPECT_EQ(s.skips(filter), filter == r.skipped_filter) << r.argument;
    for (auto flag : all) EXPECT_EQ(s.*flag, flag == r.flag) << r.argument;
  }
}

TEST(Switches, AnArgumentThatMatchesNoSwitchIsUnknown) {
  struct row {
    const char* argument;
    switch_effect effect;
  };
  for (const auto& [argument, effect] : {
           row{"/fast", switch_effect::applied},
           row{"/fsat", switch_effect::unknown},
           row{"/clutser", switch_effect::unknown},
           row{"/", switch_effect::unknown},
           row{"/NOARM", switch_effect::unknown},
           row{"/noarm6", switch_effect::unknown},
           row{"/nobcj", switch_effect::unknown},
           row{"/Lppmx", switch_effect::unknown},
           row{"/timings", switch_effect::unknown},
           row{"/quiet", switch_effect::unknown},
           row{"/nobzip2", switch_effect::applied},  // prefixes match as they always did
           row{"/skipdirs", switch_effect::applied},
           row{"/fb128", switch_effect::ignored},  // listed in the usage text, changes nothing
           row{"/s16m", switch_effect::ignored},
           row{"/shard3/4", switch_effect::invalid},
           row{"/o", switch_effect::invalid},
           row{"/o\"\"", switch_effect::invalid},
           row{"/oresults", switch_effect::applied},
       }) {
    run_settings s;
    EXPECT_EQ(apply_switch(argument, s), effect) << argument;
  }
  EXPECT_EQ(unknown_switch_warning("/fsat"), "Warning: ignored the unknown switch \"/fsat\"\n");
}

TEST(Switches, OutputFolderIsTheRestWithoutQuotes) {
  EXPECT_EQ(default_settings().output_folder, "");
  EXPECT_EQ(applied({"/o../results"}).output_folder, "../results");
  EXPECT_EQ(applied({"/o\"/srv/my results\""}).output_folder, "/srv/my results");
  EXPECT_EQ(applied({"/oa", "/ob"}).output_folder, "b");
}

TEST(Switches, TxzIsNotImplementedAndJobsDefaultToTheProcessors) {
  run_settings s = default_settings();
  EXPECT_EQ(apply_switch("/txz", s), switch_effect::not_implemented);
  EXPECT_EQ(s.jobs, usable_processor_count());
  apply_switch("/j3", s);
  EXPECT_EQ(s.jobs, 3u);
  apply_switch("/j0", s);
  EXPECT_EQ(s.jobs, usable_processor_count());
}

TEST(Switches, ClusterTakesTheAllocationsCpusUnlessJobsWereGiven) {
  const slurm_allocation allocation{"42", 16, 4, 0};
  struct row {
    std::vector<const char*> switches;
    bool inside;  // run inside the allocation
    unsigned jobs;
    bool cluster;
    std::uint64_t send_from;
  };
  const unsigned here = usable_processor_count();
  const row rows[] = {
      {{"/cluster"}, true, 16, true, 512 * 1024},
      {{"/j3", "/cluster"}, true, 3, true, 512 * 1024},
      {{"/cluster", "/j3"}, true, 3, true, 512 * 1024},
      {{"/j3", "/j0", "/cluster"}, true, 16, true, 512 * 1024},
      {{"/cluster:0"}, true, 16, true, 0},
      {{"/cluster:64"}, true, 16, true, 64 * 1024},
      {{"/j5"}, true, 5, false, 512 * 1024},
      {{"/cluster"}, false, here, false, 512 * 1024},
  };
  for (const auto& r : rows) {
    run_settings s = default_settings();
    for (const char* argument : r.switches) {
      EXPECT_EQ(apply_switch(argument, s), switch_effect::applied) << argument;
      apply_allocation(s, r.inside ? std::optional(allocation) : std::nullopt);
    }
    EXPECT_EQ(s.jobs, r.jobs) << r.switches.back();
    EXPECT_EQ(s.cluster.has_value(), r.cluster) << r.switches.back();
    EXPECT_EQ(s.cluster_send_from_bytes, r.send_from) << r.switches.back();
  }
  for (const char* bad : {"/cluster:", "/cluster:x", "/cluster:-1", "/cluster:12k"}) {
    run_settings s = default_settings();
    EXPECT_EQ(apply_switch(bad, s), switch_effect::invalid) << bad;
    EXPECT_NE(invalid_switch_message(bad).find("/cluster:#"), std::string::npos);
  }
}

TEST(Switches, TimeBudgetTakesWholeNumbersWithTheirUnits) {
  using std::chrono::seconds;
  struct row {
    const char* argument;
    std::optional<seconds> budget;
  };
  for (const row& r : {row{"/time:8h", seconds(8 * 3600)}, row{"/time:90m", seconds(5400)},
                       row{"/time:600s", seconds(600)}, row{"/time:1h30m", seconds(5400)},
                       row{"/time:2m5s", seconds(125)}, row{"/time:", std::nullopt}, row{"/time:-5m", std::nullopt},
                       row{"/time:5x", std::nullopt}, row{"/time:5", std::nullopt}, row{"/time:0s", std::nullopt},
                       row{"/time:m", std::nullopt}, row{"/time8h", std::nullopt}, row{"/time", std::nullopt},
                       row{"/time:9999999999h", std::nullopt},
                       row{"/time:999999999h", std::nullopt}}) {
    run_settings s = default_settings();
    EXPECT_EQ(apply_switch(r.argument, s), r.budget ? switch_effect::applied : switch_effect::invalid) << r.argument;
    EXPECT_EQ(s.time_budget, r.budget) << r.argument;
    if (!r.budget) {
      EXPECT_NE(invalid_switch_message(r.argument).find("/time:90m"), std::string::npos) << r.argument;
    }
  }
  // "/timing" is its own switch.
  run_settings s = default_settings();
  EXPECT_EQ(apply_switch("/timing", s), switch_effect::applied);
  EXPECT_TRUE(s.show_timing);
  EXPECT_FALSE(s.time_budget);
}

// An invalid budget stops the run before any archiver is started, even to identify it.
TEST(Switches, AnInvalidTimeBudgetStopsTheRunBeforeAnyArchiverStarts) {
  for (const char* bad : {"/time:", "/time:-5m", "/time:5x"}) {
    testing::scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(100); });
    testing::console_capture capture;
    EXPECT_EQ(run_program("quillmark", {bad, "in"}, runner, capture.get()), 1) << bad;
    EXPECT_TRUE(runner.requests().empty()) << bad;
    EXPECT_NE(capture.err().find(std::string("ERROR: ") + bad + ": expected /time:"), std::string::npos) << capture.err();
  }
}

// Each row as 7-Zip takes or refuses the value in every trial that carries it.
TEST(Switches, MethodValuesSevenZipRefusesAreInvalid) {
  struct row {
    const char* argument;
    bool taken;
    const char* message;  // part of the error for one refused
  };
  for (const auto& [argument, taken, message] : {
           row{"/d64m", true, ""},
           row{"/d4g", true, ""},
           row{"/d24", true, ""},
           row{"/dfoo", false, "read as /d# with the dictionary size \"foo\", which 7-Zip does not take"},
           row{"/d", false, "expected a size up to 4g"},
           row{"/d5g", false, "expected a size up to 4g"},
           row{"/p256m", true, ""},
           row{"/pfoo", false, "read as /p# with the PPMd memory \"foo\""},
           row{"/progres", false, "ERROR: /progres: read as /p# with the PPMd memory \"rogres\""},
           row{"/p1k", false, "expected a size from 64k to 4g"},
           row{"/m100", true, ""},
           row{"/m4294967296", false, "read as /m# with the match finder cycles \"4294967296\""},
           row{"/m-1", false, "expected a whole number up to 4294967295"},
       }) {
    run_settings s = default_settings();
    EXPECT_EQ(apply_switch(argument, s), taken ? switch_effect::applied : switch_effect::invalid) << argument;
    if (!taken) {
      EXPECT_NE(invalid_switch_message(argument).find(message), std::string::npos) << invalid_switch_message(argument);
    }
  }
}

// A switch matched by its head still applies, but says what it did not read.
TEST(Switches, AHeadMatchSaysWhatItLeftUnread) {
  struct row {
    const char* argument;
    const char* unread;
  };
  for (const auto& [argument, unread] : {
           row{"/zip", "ip"},
           row{"/zq", "q"},
           row{"/x  +12abc", "abc"},
           row{"/j4x", "x"},
           row{"/Lppm12abc", "abc"},
           row{"/skipdirs", "s"},
           row{"/noarmtx", "x"},
           row{"/nobzip2", "2"},
           row{"/z", ""},
           row{"/z4", ""},
           row{"/x-7", ""},
           row{"/noarm", ""},
           row{"/nobcjppm", ""},
           row{"/progress", ""},
           row{"/d64m", ""},
           row{"/time:1s", ""},
       }) {
    run_settings s = default_settings();
    const switch_reading reading = read_switch(argument, s);
    EXPECT_EQ(reading.effect, switch_effect::applied) << argument;
    EXPECT_EQ(reading.unread, unread) << argument;
  }
  EXPECT_EQ(unread_switch_warning("/zip", "ip"), "Warning: read \"/zip\" as \"/z\": \"ip\" was left unread\n");
}

// The whole command line is read before any archiver starts: a value that cannot be used
// stops the run wherever it stands, even after the inputs.
TEST(CommandLine, AnUnusableValueAnywhereStopsTheRunBeforeAnyArchiverStarts) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"in", "/time:5"}, {"/dfoo", "in"}, {"in", "/pfoo", "other"}, {"/progres", "in"}, {"in", "/m1.5"}}) {
    testing::scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(100); });
    testing::console_capture capture;
    const std::string bad = arguments[0] == "in" ? arguments[1] : arguments[0];
    EXPECT_EQ(run_program("quillmark", arguments, runner, capture.get()), 1) << bad;
    EXPECT_TRUE(runner.requests().empty()) << bad;
    EXPECT_NE(capture.err().find("ERROR: " + bad + ": "), std::string::npos) << capture.err();
  }
}

TEST(CommandLine, WarnsOfSwitchesLeftUnreadOrAfterTheLastInput) {
  testing::scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(100); });
  testing::console_capture capture;
  // The bad value at the end stops the run once the rest was read.
  EXPECT_EQ(run_program("quillmark", {"/zip", "in", "/time:1s", "/fsat", "/dfoo"}, runner, capture.get()), 1);
  EXPECT_TRUE(runner.requests().empty());
  const std::string out = capture.out();
  EXPECT_NE(out.find("Warning: read \"/zip\" as \"/z\": \"ip\" was left unread\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning: \"/time:1s\" comes after the last input: it applies to nothing\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Warning: ignored the unknown switch \"/fsat\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"/zip\" comes after"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"/fsat\" comes after"), std::string::npos) << "an unknown switch is named once: " << out;
}

TEST(Usage, ListsEveryPieceWithTheDefaults) {
  run_settings defaults = default_settings();
  defaults.archiver_path = "7zz";
  defaults.jobs = 2;
  const std::string text = usage_text("quillmark", defaults);
  EXPECT_EQ(text.rfind("This program will test various 7-ZIP switches known to improve\n", 0), 0u);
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
           "   /j#        - archiver runs at once (default: 2, the processors it may use)\n",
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
