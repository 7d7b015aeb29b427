/*
 * Checks how a command-line argument becomes a switch or an input, and how an input's kind and
 * name then decide the paths of its result, scratch folder and list files. Classification looks at
 * the disk, so the tests first create the files and folders that settle a doubtful argument. The
 * path tests need none, as they only compare names derived from the kind and the text.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "base/archive_paths.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using testing::temp_folder;
using testing::write_file;

TEST(Arguments, NamesAndSwitches) {
  temp_folder folder;
  write_file(folder / "photos.7z", "x");
  // Outside Windows this absolute path begins with "/", just as a switch does; only the existing
  // archive makes it a name.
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

// "x.7z" could be the archive x with its extension typed out, or the archive named x.7z, stored as
// x.7z.7z. As the second file exists, the extension is part of the name and is not cut off.
TEST(Arguments, ExtensionIsKeptWhenTheDoubledNameExists) {
  temp_folder folder;
  write_file(folder / "x.7z", "x");
  write_file(folder / "x.7z.7z", "x");
  const std::string given = path_text(folder / "x.7z");
  EXPECT_EQ(classify_argument(given).archive_name, given);
}

// An archive and a folder share the name "photos" here. The bare name goes to the archive and a
// trailing slash asks for the folder. "album" has no archive beside it, so it means the folder
// even without the slash.
TEST(Arguments, OtherArchivesAndFoldersAreInputsOfTheirKind) {
  temp_folder folder;
  write_file(folder / "photos.7z", "x");
  write_file(folder / "photos.zip", "x");
  std::filesystem::create_directory(folder / "photos");
  std::filesystem::create_directory(folder / "album");
  const std::string base = path_text(folder / "photos");
  struct row {
    std::string argument;
    input_kind input;
    std::string name;
  };
  const row rows[] = {
      {base, input_kind::seven_zip, base},  // "photos" still means photos.7z, as it always did
      {base + ".7z", input_kind::seven_zip, base},
      {base + ".zip", input_kind::other_archive, base + ".zip"},
      {base + "/", input_kind::folder, base + "/"},
      {path_text(folder / "album"), input_kind::folder, path_text(folder / "album")},
  };
  for (const row& r : rows) {
    const classified_argument result = classify_argument(r.argument);
    EXPECT_EQ(result.kind, argument_kind::archive) << r.argument;
    EXPECT_EQ(result.input, r.input) << r.argument;
    EXPECT_EQ(result.archive_name, r.name) << r.argument;
  }
#ifndef _WIN32
  EXPECT_EQ(classify_argument("/").kind, argument_kind::switch_argument);  // never the root folder
#endif
}

// All three inputs could lie side by side, so each needs its own stem: a .7z drops its extension,
// another archive keeps it, and a folder gets " (folder)" added.
TEST(Arguments, ResultNamesOfInputsThatShareANameDoNotCollide) {
  const archive_paths seven_zip = input_paths({input_kind::seven_zip, "photos"});
  const archive_paths zip = input_paths({input_kind::other_archive, "photos.zip"});
  const archive_paths folder = input_paths({input_kind::folder, "photos/"});
  EXPECT_EQ(seven_zip.final_archive().filename(), "photos (qlmk final best).7z");
  EXPECT_EQ(zip.final_archive().filename(), "photos.zip (qlmk final best).7z");
  EXPECT_EQ(folder.final_archive().filename(), "photos (folder) (qlmk final best).7z");
  EXPECT_EQ(seven_zip.scratch_folder.filename(), "photos~");
  EXPECT_EQ(zip.scratch_folder.filename(), "photos.zip~");
  EXPECT_EQ(folder.scratch_folder.filename(), "photos (folder)~");
  // A folder is searched where it is; its list files never go into it.
  EXPECT_EQ(folder.work_folder.filename(), "photos");
  EXPECT_EQ(folder.list_file(0).parent_path(), folder.scratch_folder);
  // A folder's lists lie outside the folder that is searched, so the archiver gets their full
  // path. The lists of an unpacked archive are named relative to its work folder.
  EXPECT_EQ(folder.list_argument(3), "@" + path_text(folder.scratch_folder / ".qlmk-3.lst"));
  EXPECT_EQ(zip.list_argument(3), "@.qlmk-3.lst");
}

TEST(Arguments, HelpForms) {
  for (const char* help : {"/?", "-h", "--help"}) EXPECT_TRUE(is_help_argument(help)) << help;
  // "/h" is not taken for help, although "-h" and "/?" are.
  EXPECT_FALSE(is_help_argument("/h"));
}

}  // namespace
}  // namespace qm
