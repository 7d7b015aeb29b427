// Each file's record recalled or searched, and what a record keeps of the lines it printed.
#include "search/search_or_recall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "search/search_fixture.h"
#include "sevenzip/filters.h"

namespace qm::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Earlier outcomes by item, and what the search hands back to its memory.
class recall_table_memory : public file_memory {
 public:
  std::optional<file_outcome> recall_file(const std::string& item) override {
    looked_up.push_back(item);
    const auto found = earlier.find(item);
    if (found == earlier.end()) return std::nullopt;
    return found->second;
  }
  void take_recalled(const std::string& item, const param_record&) override { taken.push_back(item); }
  void keep_searched(const std::string& item, const file_outcome& outcome) override { kept[item] = outcome; }

  std::map<std::string, file_outcome> earlier;
  std::vector<std::string> looked_up;
  std::vector<std::string> taken;
  std::map<std::string, file_outcome> kept;
};

TEST(SearchOrRecall, ARecalledFileRunsNothingAndASearchedOneIsKeptWithItsResultLines) {
  search_fixture fixture(size_table({{"-m0=delta:5 ", 800}}, 1000));
  recall_table_memory memory;
  file_outcome earlier;
  earlier.record.filter_id = filter_arm;
  earlier.best_size = 700;
  earlier.lines = "-> ARM - best: 700\n";
  memory.earlier["a.bin"] = earlier;

  const param_record recalled = search_or_recall(fixture.context, memory, "a.bin");
  EXPECT_EQ(recalled.filter_id, filter_arm);
  EXPECT_EQ(fixture.runs(), 0u);
  EXPECT_THAT(fixture.lines(), ElementsAre("[recorded] -> ARM - best: 700"));
  EXPECT_THAT(memory.taken, ElementsAre("a.bin"));
  EXPECT_THAT(memory.kept, IsEmpty());

  const std::size_t shown = fixture.lines().size();
  const param_record searched = search_or_recall(fixture.context, memory, "b.bin");
  EXPECT_GT(fixture.runs(), 0u);
  EXPECT_EQ(searched.filter_id, filter_delta);
  EXPECT_THAT(memory.looked_up, ElementsAre("a.bin", "b.bin"));
  EXPECT_THAT(memory.taken, ElementsAre("a.bin"));
  ASSERT_EQ(memory.kept.count("b.bin"), 1u);
  const file_outcome& kept = memory.kept.at("b.bin");
  EXPECT_EQ(kept.record.bytes(), searched.bytes());
  EXPECT_EQ(kept.best_size, std::uint64_t{800});
  // The lines kept are those the search showed, without the progress figures.
  std::string shown_lines;
  for (std::size_t i = shown; i < fixture.lines().size(); ++i) shown_lines += fixture.lines()[i] + "\n";
  EXPECT_EQ(kept.lines, shown_lines);
  EXPECT_EQ(kept.lines.find('\r'), std::string::npos);
}

TEST(Resume, RecordKeepsResultLinesWithoutProgressFigures) {
  EXPECT_EQ(result_lines("-> No Filter - best: 37719\n  0.0% \r  3.2% \r-> Delta 4 - best 29070\n 9.7% \r 12.9% \r"),
            "-> No Filter - best: 37719\n-> Delta 4 - best 29070\n");
  EXPECT_EQ(result_lines("  0.0% \r\n"), "");
  EXPECT_EQ(result_lines(""), "");
}

TEST(Resume, RecalledLinesAreMarked) {
  EXPECT_EQ(recalled_text("-> No Filter - best: 1\n--> Deflate - best: 0\n"),
            "[recorded] -> No Filter - best: 1\n[recorded] --> Deflate - best: 0\n");
  EXPECT_EQ(recalled_text(""), "");
}

}  // namespace
}  // namespace qm::testing
