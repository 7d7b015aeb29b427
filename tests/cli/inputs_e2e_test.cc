// Inputs other than 7z archives: zip, compressed tarballs and folders rebuild into verified
// 7z results with the same content; a folder is only read.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

const std::vector<std::string> quick = {"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate"};

// Making a symbolic link needs a privilege on Windows, and wine makes none at all: there
// the tree holds no link, and the link checks run on the other systems.
#ifdef _WIN32
constexpr bool with_link = false;
#else
constexpr bool with_link = true;
#endif

// Nested and empty folders, names a shell or a wildcard would misread, a symbolic link.
std::vector<std::string> make_tree(const fs::path& top) {
  write_file(top / "a.txt", std::string(3000, 'a') + "\n");
  write_file(top / path_from_text("deep/er/st*r ünï.txt"), "deep content\n");
  write_file(top / path_from_text("deep/ lead and trail "), "blanks\n");
  write_file(top / "per%cent", "");
  fs::create_directories(top / "deep/empty");
  fs::create_directories(top / "empty top");
  if (!with_link) return {"a.txt", "deep", "per%cent", "empty top"};
  fs::create_symlink("a.txt", top / "link");
  return {"a.txt", "deep", "per%cent", "empty top", "link"};
}

// The content without times, which each format keeps at its own precision.
std::vector<std::string> content_without_times(const fs::path& archive) {
  std::vector<std::string> lines = content_summary(archive);
  for (auto& line : lines) {
    if (line.back() != '/') line.erase(line.rfind('|'));
  }
  return lines;
}

bool holds_link(const fs::path& archive, const std::string& path) {
  const auto entries = list_archive(archive);
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.path == path && e.link; });
}

program_output run_on(const fs::path& folder, const std::vector<std::string>& inputs) {
  std::vector<std::string> args = quick;
  args.insert(args.end(), inputs.begin(), inputs.end());
  return run_quillmark(args, folder);
}

// Path, kind, size, modification time and content of every entry below top.
std::vector<std::string> tree_checksum(const fs::path& top) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const fs::path path = entry.path();
    std::string line = path_text(path.lexically_relative(top)) + "|" +
                       std::to_string(static_cast<int>(fs::symlink_status(path).type()));
    if (fs::is_symlink(fs::symlink_status(path))) {
      line += "|" + path_text(fs::read_symlink(path));
    } else {
      line += "|" + std::to_string(fs::last_write_time(path).time_since_epoch().count());
      if (fs::is_regular_file(path)) line += "|" + file_checksum(path);
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Inputs, ZipAndCompressedTarballRebuildWithTheSameContent) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  const auto entries = make_tree(sources.path());
  make_archive(work / "reference.7z", sources.path(), entries, {"-snl"});
  make_archive(work / "photos.zip", sources.path(), entries, {"-tzip", "-snl"});
  make_archive(sources / "photos.tar", sources.path(), entries, {"-ttar", "-snl"});
  make_archive(work / "photos.tar.gz", sources.path(), {"photos.tar"}, {"-tgzip"});
  const std::string zip_checksum = file_checksum(work / "photos.zip");
  const std::string tarball_checksum = file_checksum(work / "photos.tar.gz");

  // /fast: an input is read the same way at every level.
  const program_output result = run_on(work.path(), {"/fast", "photos.zip", "photos.tar.gz"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;
  for (const char* name : {"photos.zip (qlmk final best).7z", "photos.tar.gz (qlmk final best).7z"}) {
    EXPECT_EQ(content_without_times(work / name), content_without_times(work / "reference.7z")) << name;
    if (with_link) {
      EXPECT_TRUE(holds_link(work / name, "link")) << name;
    }
    EXPECT_EQ(run_7zz({"t", "--", path_text(work / name)}).status, 0) << name;
  }
  EXPECT_EQ(content_summary(work / "photos.zip (qlmk final best).7z"), content_summary(work / "reference.7z"));
  EXPECT_EQ(file_checksum(work / "photos.zip"), zip_checksum);
  EXPECT_EQ(file_checksum(work / "photos.tar.gz"), tarball_checksum);
  // No work folder, no scratch archive and no inner tar stay behind.
  EXPECT_EQ(folder_names(work.path()),
            (std::vector<std::string>{"photos.tar.gz", "photos.tar.gz (qlmk final best).7z", "photos.zip",
                                      "photos.zip (qlmk final best).7z", "reference.7z"}));
}

TEST(Inputs, FolderIsPackedInPlaceAndLeftUnchanged) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  fs::create_directory(work / "photos");
  const auto entries = make_tree(work / "photos");
  make_archive(work / "reference.7z", work / "photos", entries, {"-snl"});
  const auto before = tree_checksum(work / "photos");

  const program_output result = run_on(work.path(), {"/fast", "photos/"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const fs::path final_archive = work / "photos (folder) (qlmk final best).7z";
  // Times too: the folder's are those the files have where they lie.
  EXPECT_EQ(content_summary(final_archive), content_summary(work / "reference.7z"));
  if (with_link) {
    EXPECT_TRUE(holds_link(final_archive, "link"));
  }
  EXPECT_EQ(tree_checksum(work / "photos"), before);
  EXPECT_EQ(folder_names(work.path()),
            (std::vector<std::string>{"photos", "photos (folder) (qlmk final best).7z", "reference.7z"}));
}

TEST(Inputs, ResultsOfAZipA7zAndAFolderOfOneNameDoNotCollide) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  fs::create_directory(work / "photos");
  write_file(work / "photos/in folder.txt", "from the folder\n");
  write_file(work / "zipped.txt", "from the zip\n");
  write_file(work / "seven.txt", "from the 7z\n");
  make_archive(work / "photos.zip", work.path(), {"zipped.txt"}, {"-tzip"});
  make_archive(work / "photos.7z", work.path(), {"seven.txt"});

  const program_output result = run_on(work.path(), {"photos.zip", "photos.7z", "photos/"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const auto only_file = [&](const std::string& archive) {
    const auto lines = content_without_times(work / archive);
    return lines.size() == 1 ? lines.front().substr(0, lines.front().find('|')) : std::string("?");
  };
  EXPECT_EQ(only_file("photos.zip (qlmk final best).7z"), "zipped.txt");
  EXPECT_EQ(only_file("photos (qlmk final best).7z"), "seven.txt");
  EXPECT_EQ(only_file("photos (folder) (qlmk final best).7z"), "in folder.txt");
}

}  // namespace
}  // namespace qm
