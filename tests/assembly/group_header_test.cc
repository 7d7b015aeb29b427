/*
 * Checks the text printed before a group is processed and the archiver arguments built for its
 * trial runs. The header tests add a group to the fixture's table, wrap its entry in a group
 * context and look at the captured output; the argument tests build an entry of their own and
 * inspect the request without running it. A group context needs an archive context, which in turn
 * needs a trial engine, so these are built in that order. For arguments, the filter part has to be
 * set on the group before its method chain is made.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "archiver/errors.h"
#include "assembly/assembly_fixture.h"
#include "assembly/group_context.h"

namespace qm::testing {
namespace {

// Adds helpers that print one header and return just that text, so that a test can go through many
// records in a loop.
class group_header_test : public assembly_test {
 protected:
  // The header of group 1 of 2, its file count, and the method of a trial run.
  std::string header(std::int32_t level, const param_record& record, const std::vector<std::string>& files,
                     std::uint64_t* file_count = nullptr) {
    settings.ignore_level = level;
    // Starts over on each call, because header_line runs once per table row and the group must
    // again be number 1 with only its own names in the list file.
    table = {};
    remove_file(paths.list_file(1));
    group_entry& entry = add_group(record, files);
    trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    group_context group(context, entry, 1, 2);
    // The capture keeps growing over the calls; remembering its length here lets the return value
    // hold this header alone.
    const std::size_t from = capture.out().size();
    const std::uint64_t count = print_group_header(group);
    if (file_count != nullptr) *file_count = count;
    return capture.out().substr(from);
  }

  // The header's second line: "[1/2] Filter: ...".
  std::string header_line(std::int32_t level, const param_record& record) {
    const std::string text = header(level, record, {"f"});
    // Skips the line of equals signs. If the text had no newline, npos + 1 would wrap to 0 and the
    // whole text would be returned, so a failed comparison would still show what was printed.
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  }
};

TEST_F(group_header_test, NamesFilterCodecAndParametersByLevel) {
  struct row {
    std::int32_t level;
    param_record record;
    const char* line;
  };
  // Level 0 prints the stored parameters, levels 1 and -2 hide them, and level 4 hides the codec
  // as well. PPMd keeps its order in the first parameter, so 6, 0, 0 prints as "o6", while Bzip2
  // and Deflate print nothing after "Advanced: ", whose trailing space is still expected. In the
  // last row, filter id 11 reads as None and codec id 9 as LZMA2.
  const row rows[] = {
      {0, record_of(filter_delta, 4, codec_lzma2, 3, 0, 2),
       "[1/2] Filter: Delta:4 | Compression: LZMA2 | Advanced: lc3:lp0:pb2"},
      {1, record_of(filter_delta, 4, codec_lzma2, 3, 0, 2),
       "[1/2] Filter: Delta:4 | Compression: LZMA2 | Advanced: Ignored (will re-evaluate)"},
      {4, record_of(filter_delta, 4, codec_lzma2, 3, 0, 2),
       "[1/2] Filter: Delta:4 | Compression: Ignored | Advanced: Ignored (will re-evaluate)"},
      {-2, record_of(filter_bcj2, 0, codec_lzma, 1, 2, 3),
       "[1/2] Filter: BCJ2 | Compression: LZMA | Advanced: Ignored (will re-evaluate)"},
      {0, record_of(filter_bcj2, 0, codec_lzma, 1, 2, 3),
       "[1/2] Filter: BCJ2 | Compression: LZMA | Advanced: lc1:lp2:pb3"},
      {0, record_of(filter_arm64, 0, codec_bzip2, 0, 0, 0), "[1/2] Filter: ARM64 | Compression: Bzip2 | Advanced: "},
      {0, record_of(filter_sparc, 0, codec_deflate, 0, 0, 0),
       "[1/2] Filter: SPARC | Compression: Deflate | Advanced: "},
      {0, record_of(filter_none, 0, codec_ppmd, 6, 0, 0), "[1/2] Filter: None | Compression: PPMd | Advanced: o6"},
      {0, record_of(11, 0, 9, 1, 0, 0), "[1/2] Filter: None | Compression: LZMA2 | Advanced: lc1:lp0:pb0"},
  };
  for (const row& r : rows) EXPECT_EQ(header_line(r.level, r.record), r.line);
}

TEST_F(group_header_test, ListsTheFilesAsWrittenAndCountsLongLinesInPieces) {
  // Long enough to be counted as two pieces, which makes the total 1 + 2 + 1 = 4 for three names.
  const std::string long_name(1100, 'n');
  std::uint64_t file_count = 0;
  // The percent signs would be altered if a name were used as a format string, and the blanks
  // around the last name would be lost if lines were trimmed.
  const std::string text = header(3, record_of(filter_none, 0, codec_lzma2, 3, 0, 2),
                                  {"100% sure %s.txt", long_name, " blank "}, &file_count);
  const std::string list = read_file(paths.list_file(1));
  EXPECT_EQ(list.substr(0, 17), "100% sure %s.txt\n");
  // The expected text ends with the list file's own bytes, so the long name must be printed
  // unbroken although it is counted in pieces.
  EXPECT_EQ(text,
            "============================\n[1/2] Filter: None | Compression: LZMA2 | Advanced: Ignored (will "
            "re-evaluate)\n-----------------------------\nFiles:\n" +
                list);
  EXPECT_EQ(file_count, 4u);  // the long line is two pieces
}

// The entry is in the table but its list is gone: the header has to throw rather than show a group
// with no files.
TEST_F(group_header_test, MissingListFileStopsTheArchive) {
  group_entry& entry = add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a"});
  remove_file(paths.list_file(1));
  trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
  group_context group(context, entry, 1, 1);
  EXPECT_THROW(print_group_header(group), archive_error);
}

TEST_F(group_header_test, FilterPartOfTheMethodChain) {
  struct row {
    std::uint8_t filter_id, distance;
    std::vector<std::string> method;
    bool mf_off;
  };
  const std::string streams_2 = "-m2=lzma:lc0:lp2:d512m:mc4294967295";
  const std::string x = "-m1=deflate:pass15:fb258";
  // With a filter, deflate moves from slot 0 to slot 1. Id 11 must give the same switches as
  // filter_none, and BCJ2 needs two more LZMA coders plus the bindings between them.
  const row rows[] = {
      {filter_none, 0, {"-m0=deflate:pass15:fb258"}, true},
      {11, 0, {"-m0=deflate:pass15:fb258"}, true},
      {filter_bcj2,
       0,
       {"-m0=bcj2", x, streams_2, "-m3=lzma:lc0:lp2:d512m:mc4294967295", "-mb0:1", "-mb0s1:2", "-mb0s2:3"},
       false},
      {filter_delta, 7, {"-m0=delta:7", x}, false},
      {filter_bcj, 0, {"-m0=bcj", x}, false},
      {filter_arm64, 0, {"-m0=arm64", x}, false},
      {filter_arm, 0, {"-m0=arm", x}, false},
      {filter_armt, 0, {"-m0=armt", x}, false},
      {filter_riscv, 0, {"-m0=riscv", x}, false},
      {filter_ia64, 0, {"-m0=ia64", x}, false},
      {filter_ppc, 0, {"-m0=ppc", x}, false},
      {filter_sparc, 0, {"-m0=sparc", x}, false},
  };
  for (const row& r : rows) {
    group_entry entry{record_of(r.filter_id, r.distance, codec_lzma2, 3, 0, 2), 1};
    trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    group_context group(context, entry, 1, 1);
    // Puts the filter on the group; group_method is given only the codec and takes the filter from
    // there, so this call comes first.
    set_filter_part(group);
    const method_chain method = group_method(group, codec_method::single(codec_deflate));
    EXPECT_EQ(method.switches(settings), r.method) << int(r.filter_id);
    // Only a group without a filter leaves the archiver no filter of its own choosing.
    const auto& args = group_trial(group, method, {}, paths.test_archive(), "", "").request.args;
    // An exact count, so a repeated switch fails as well as a missing one.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-mf=off"), r.mf_off ? 1 : 0) << int(r.filter_id);
  }
}

TEST_F(group_header_test, UpdateRunsArgumentByArgument) {
  group_entry entry{record_of(filter_none, 0, codec_lzma2, 3, 0, 2), 7};
  trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
  // The position 1 of 1 does not affect the arguments: the list file is named after the entry's
  // number, giving "@7.lst".
  group_context group(context, entry, 1, 1);
  set_filter_part(group);
  const method_chain method = group_method(group, codec_method::single(codec_deflate));
  const std::string test = path_text(paths.test_archive());

  // The empty path stands for no base archive, so the output is a plain argument near the end and
  // -uz1 is used.
  const trial alone = group_trial(group, method, {}, paths.test_archive(), "Deflate", "");
  EXPECT_EQ(alone.request.args,
            (std::vector<std::string>{"a", "-r0", "-uz1", "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-mf=off", "-scsUTF-8",
                                      "-m0=deflate:pass15:fb258", "-spd", "-snl", test, "@7.lst"}));
  // Argument 12 with an empty prefix here. For the run with a base it is argument 3, where the
  // path follows the update switch.
  EXPECT_EQ(alone.request.args[alone.target_arg], alone.target_prefix + test);

  // Reads the best archive but writes elsewhere: -u- leaves the base as it is, and the path after
  // the exclamation mark is the new archive.
  const trial added = group_trial(group, method, paths.best_archive(), paths.test_archive(), "Deflate", "");
  EXPECT_EQ(added.request.args,
            (std::vector<std::string>{"a", path_text(paths.best_archive()), "-u-", "-up1q1r2x1y2z1w2!" + test, "-r0",
                                      "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-mf=off", "-scsUTF-8",
                                      "-m0=deflate:pass15:fb258", "-spd", "-snl", "@7.lst"}));
  EXPECT_EQ(added.request.args[added.target_arg], added.target_prefix + test);
  // Working directory, output and program are the same with or without a base. The list file is
  // given as a relative name, so the run depends on that directory.
  for (const trial* t : {&alone, &added}) {
    EXPECT_EQ(t->request.working_dir, paths.work_folder);
    EXPECT_EQ(t->request.output, paths.test_archive());
    EXPECT_EQ(t->request.program, "7zz");
  }
}

}  // namespace
}  // namespace qm::testing
