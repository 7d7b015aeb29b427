#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "archiver/archive_paths.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using testing::temp_folder;
using testing::write_file;

TEST(Arguments, NamesAndSwitches) {
  temp_folder folder;
  write_file(folder / "photos.7z", "x");
  const std::string base = path_text(folder / "photos");
  struct row {
    std::string argument;
    argument_kind kind;
    std::string name;
  };
  const row rows[] = {
      {"/d64m", argument_kind::switch_argument, ""},
      {"plain", argument_kind::archive, "plain"},  // missing archives are still archive names
      {"-h-is-not-a-switch", argument_kind::archive, "-h-is-not-a-switch"},
      {"", argument_kind::archive, ""},
      {base, argument_kind::archive, base},          // an absolute path of an existing archive
      {base + ".7z", argument_kind::archive, base},  // given with its extension (tab completion)
#ifndef _WIN32
      {base + "-missing", argument_kind::switch_argument, ""},  // "/..." that names nothing stays a switch
#endif
  };
  for (const row& r : rows) {
    const classified_argument result = classify_argument(r.argument);
    EXPECT_EQ(result.kind, r.kind) << r.argument;
    EXPECT_EQ(result.archive_name, r.name) << r.argument;
  }
}

TEST(Arguments, ExtensionIsKeptWhenTheDoubledNameExists) {
  temp_folder folder;
  write_file(folder / "x.7z", "x");
  write_file(folder / "x.7z.7z", "x");
  const std::string given = path_text(folder / "x.7z");
  EXPECT_EQ(classify_argument(given).archive_name, given);
}

TEST(Arguments, HelpForms) {
  for (const char* help : {"/?", "-h", "--help"}) EXPECT_TRUE(is_help_argument(help)) << help;
  EXPECT_FALSE(is_help_argument("/h"));
}

}  // namespace
}  // namespace qm
