#include "pipeline/inputs/entry_metadata.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

constexpr carried_metadata unix_system{
    .creation_times = false, .access_times = false, .unix_modes = true, .windows_attributes = false};
constexpr carried_metadata windows_system{
    .creation_times = true, .access_times = true, .unix_modes = false, .windows_attributes = true};

std::vector<listing_entry> described(const std::string& entries) { return parse_technical_listing("----------\n" + entries); }

TEST(EntryMetadata, TheResultStoresTheFieldsTheInputStoresAsFarAsTheSystemKeepsThem) {
  const auto all_times = described(
      "Path = a\nModified = 2026-01-01 00:00:00\nCreated = 2026-01-01 00:00:00\nAccessed = 2026-01-01 00:00:00\n"
      "Attributes = A -rw-r--r--\n\n");
  EXPECT_EQ(fields_to_store(all_times, unix_system), stored_fields{});
  EXPECT_EQ(fields_to_store(all_times, windows_system),
            (stored_fields{.modified = true, .created = true, .accessed = true, .attributes = true}));
  const auto untimed_windows = described("Path = a\nModified = \nAttributes = HA\n\n");
  EXPECT_EQ(fields_to_store(untimed_windows, unix_system),
            (stored_fields{.modified = false, .created = false, .accessed = false, .attributes = false}));
  EXPECT_EQ(fields_to_store(untimed_windows, windows_system),
            (stored_fields{.modified = false, .created = false, .accessed = false, .attributes = true}));
  EXPECT_EQ(fields_to_store({}, unix_system), stored_fields{});
}

TEST(EntryMetadata, WhatTheSystemCannotCarryIsNamedOnceForAllItsEntries) {
  const auto entries = described(
      "Path = a\nCreated = 2026-01-01 00:00:00\nAttributes = A -rw-r--r--\n\n"
      "Path = b\nCreated = 2026-01-01 00:00:00\nAccessed = 2026-01-01 00:00:00\nAttributes = HA -rw-r--r--\n\n"
      "Path = d\nAttributes = RD dr-xr-xr-x\n\n");
  EXPECT_EQ(metadata_not_kept(entries, unix_system, fields_to_store(entries, unix_system)),
            (std::vector<std::string>{
                "the creation times of 2 entries: 7-Zip cannot set them on this system",
                "the access times of 1 entry: reading the files changes them on this system",
                "the Windows attributes of 1 entry: 7-Zip on this system makes them from the Unix mode"}));
  EXPECT_EQ(metadata_not_kept(entries, windows_system, fields_to_store(entries, windows_system)),
            std::vector<std::string>{"the Unix modes of 3 entries: this system has none"});
  EXPECT_EQ(metadata_not_kept(entries, windows_system, fields_to_store(entries, windows_system), 2),
            (std::vector<std::string>{"the Windows attributes of 2 entries: the file system of the work folder does "
                                      "not keep them",
                                      "the Unix modes of 3 entries: this system has none"}));
}

}  // namespace
}  // namespace qm
