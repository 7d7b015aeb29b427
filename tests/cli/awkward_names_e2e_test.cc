// File names that a shell or the archiver's wildcards would misread, or that the program
// might use for itself, round-trip unchanged.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

TEST(AwkwardNames, RoundTripIntoAVerifiedResult) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  std::vector<std::string> names = {" leading blank", "per%cent%",    "quo'te",        "semi;colon",
                                    "amp&ersand",     "car^et",       "bang!",         "!bang! %path%",
                                    "$(touch pwned)", "`touch pwned`", "-dash",         "@at",
                                    "ünïcödé ñame",   "sub dir/ inner",
                                    // The names of list files: the program's own must not meet them.
                                    "0.lst", "1.lst", "2.lst", "skipped.lst"};
#ifndef _WIN32
  // Windows names cannot hold these, nor end with a blank (the system drops it).
  names.insert(names.end(), {"trailing blank ", "star*", "ques?tion", "quo\"te", "sub dir/ inner "});
#endif
  std::vector<std::string> top_level;
  for (const auto& name : names) {
    write_file(sources.path() / path_from_text(name), "content of " + name + "\n");
    const std::string first = name.substr(0, name.find('/'));
    if (std::find(top_level.begin(), top_level.end(), first) == top_level.end()) top_level.push_back(first);
  }
  // "star" alone would be matched by the wildcard in "star*" without literal names.
  write_file(sources / "star", "a bystander\n");
  top_level.push_back("star");
  make_archive(work / "names.7z", sources.path(), top_level);
  const std::string checksum = file_checksum(work / "names.7z");

  const program_output result =
      run_quillmark({"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "names"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const fs::path final_archive = work / "names (qlmk final best).7z";
  EXPECT_EQ(content_summary(final_archive), content_summary(work / "names.7z"));
  EXPECT_EQ(run_7zz({"t", "--", path_text(final_archive)}).status, 0);
  EXPECT_EQ(file_checksum(work / "names.7z"), checksum);
  EXPECT_FALSE(fs::exists(work / "pwned"));
  EXPECT_FALSE(fs::exists(work / "names~/pwned"));
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"names (qlmk final best).7z", "names.7z"}));
}

}  // namespace
}  // namespace qm
