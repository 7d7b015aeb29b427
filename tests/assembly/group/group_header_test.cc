#include <gtest/gtest.h>

#include "assembly/group/assembly_fixture.h"
#include "assembly/group/group_header.h"
#include "base/errors.h"
#include "search/grouping.h"

namespace qm::testing {
namespace {

class group_header_test : public assembly_test {
 protected:
  // The header of group 1 of 2 and its file count.
  group_header header(std::int32_t level, const param_record& record, const std::vector<std::string>& files) {
    // The table and the list file start afresh, so the added group is number 1 again. The test
    // with a table of rows comes through here once per row, and the previous row's list would
    // otherwise still be on disk.
    table = {};
    remove_file(paths.list_file(1));
    const group_entry& entry = add_group(record, files);
    return make_group_header(entry, 2, level, read_group_list(paths, entry.list_number));
  }

  // The header's second line: "[1/2] Filter: ...".
  std::string header_line(std::int32_t level, const param_record& record) {
    const std::string text = header(level, record, {"f"}).text;
    // The first line is a rule of equal signs; the text after it is taken up to the next newline,
    // which is left out.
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
  // Level 0 shows the stored parameters, while levels 1, 4 and -2 hide them and level 4 hides the
  // codec too. In the last row filter 11 and codec 9 are shown as None and LZMA2.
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
  const std::string long_name(1100, 'n');
  const group_header made =
      header(3, record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"100% sure %s.txt", long_name, " blank "});
  const std::string list = read_file(paths.list_file(1));
  EXPECT_EQ(list.substr(0, 17), "100% sure %s.txt\n");
  EXPECT_EQ(made.text,
            "============================\n[1/2] Filter: None | Compression: LZMA2 | Advanced: Ignored (will "
            "re-evaluate)\n-----------------------------\nFiles:\n" +
                list);
  // The group's one long line shows as two files, as the group's plan and pass count it.
  const std::pair<std::vector<std::string>, bool> lists[] = {
      {{"one"}, false}, {{long_name}, true}, {{"one", "two"}, true}, {{std::string(1022, 'n')}, false}};
  for (const auto& [files, several] : lists) {
    table = {};
    remove_file(paths.list_file(1));
    EXPECT_EQ(lists_several_files(add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), files)), several)
        << files.front().size();
  }
}

TEST_F(group_header_test, MissingListFileStopsTheArchive) {
  // The group is added first so that the entry is complete and only its list file is gone; reading
  // must then throw, not return an empty list.
  const group_entry& entry = add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a"});
  remove_file(paths.list_file(1));
  EXPECT_THROW(read_group_list(paths, entry.list_number), archive_error);
}

}  // namespace
}  // namespace qm::testing
