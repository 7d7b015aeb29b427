// Shards: the /shard switch and which files each shard takes.
#include "pipeline/road/shard.h"
#include "cli/switches.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Shard, SwitchTakesIndexAndCountAndRefusesWhatMakesNoSense) {
  struct row {
    const char* argument;
    switch_effect effect;
    std::uint32_t index, count;
  };
  const row rows[] = {
      {"/shard:0/3", switch_effect::applied, 0, 3},  {"/shard:2/3", switch_effect::applied, 2, 3},
      {"/shard:0/1", switch_effect::applied, 0, 1},  {"/shard:3/3", switch_effect::invalid, 0, 0},
      {"/shard:0/0", switch_effect::invalid, 0, 0},  {"/shard:1", switch_effect::invalid, 0, 0},
      {"/shard:-1/3", switch_effect::invalid, 0, 0}, {"/shard:a/b", switch_effect::invalid, 0, 0},
      {"/shard:1/3x", switch_effect::invalid, 0, 0},
  };
  for (const row& r : rows) {
    run_settings settings;
    EXPECT_EQ(apply_switch(r.argument, settings), r.effect) << r.argument;
    EXPECT_EQ(settings.shard_index, r.index) << r.argument;
    EXPECT_EQ(settings.shard_count, r.count) << r.argument;
  }
  run_settings settings;
  EXPECT_EQ(apply_switch("/keep", settings), switch_effect::applied);
  EXPECT_TRUE(settings.keep_records);
}

TEST(Shard, FilesGoRoundTheShardsInListingOrderFoldersDoNotCount) {
  std::vector<listing_entry> entries;
  for (const char* path : {"d", "d/a", "d/b", "e", "c", "f", "g"}) {
    listing_entry entry;
    entry.path = path;
    entry.folder = std::string(path) == "d" || std::string(path) == "e";
    entries.push_back(entry);
  }
  EXPECT_EQ(shard_share(entries, 0, 3), (std::vector<std::string>{"d/a", "f"}));
  EXPECT_EQ(shard_share(entries, 1, 3), (std::vector<std::string>{"d/b", "g"}));
  EXPECT_EQ(shard_share(entries, 2, 3), (std::vector<std::string>{"c"}));
  EXPECT_EQ(shard_share(entries, 0, 1), (std::vector<std::string>{"d/a", "d/b", "c", "f", "g"}));
  EXPECT_TRUE(shard_share(entries, 7, 8).empty());
}

TEST(Shard, TagNamesTheShard) {
  run_settings settings;
  EXPECT_EQ(shard_tag(settings), "");
  settings.shard_index = 1;
  settings.shard_count = 3;
  EXPECT_EQ(shard_tag(settings), "shard 1 of 3");
}

}  // namespace
}  // namespace qm
