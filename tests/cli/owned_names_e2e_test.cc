// Names the program writes beside its input: a file or folder of the user's that bears one
// is never removed or overwritten, whether the run then refuses or goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "base/archive_paths.h"
#include "platform/file_utils.h"
#include "assembly/rivals/one_shot.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
// Named, not anonymous: the end-to-end files keep helpers under the same names (`quick`,
// `with_quick`, `old_7za`), and a unity build compiles several of them as one.
namespace owned_names_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;

const std::vector<std::string> quick = {"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "/nobzip2"};

enum class input { seven_zip, zip, tarball, folder };

struct row {
  std::string name;  // beside the input
  bool folder = false;
  input kind = input::seven_zip;
  std::vector<std::string> switches = {};
  bool refused = true;  // the run stops before it writes anything; otherwise it goes through
};

// The input of each kind, made in `work`; returns the argument that names it.
std::string make_input(input kind, const fs::path& work) {
  temp_folder sources;
  write_file(sources / "notes.txt", std::string(2000, 'n') + "\n");
  write_file(sources / "data/ramp.bin", std::string(3000, 'r'));
  switch (kind) {
    case input::seven_zip:
      make_archive(work / "in.7z", sources.path(), {"notes.txt", "data"});
      return "in";
    case input::zip:
      make_archive(work / "in.zip", sources.path(), {"notes.txt", "data"}, {"-tzip"});
      return "in.zip";
    case input::tarball:
      make_archive(sources / "in.tar", sources.path(), {"notes.txt", "data"}, {"-ttar"});
      make_archive(work / "in.tar.gz", sources.path(), {"in.tar"}, {"-tgzip"});
      return "in.tar.gz";
    case input::folder:
      fs::copy(sources.path(), work / "src", fs::copy_options::recursive);
      return "src";
  }
  return "in";
}

// What a name holds, whole: "<file bytes>" or, for a folder, each entry and its bytes.
std::string snapshot(const fs::path& path) {
  if (!fs::is_directory(fs::symlink_status(path))) return read_file(path);
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    text += path_text(entry.path().lexically_relative(path)) + "=" +
            (entry.is_regular_file() ? read_file(entry.path()) : std::string("/")) + "\n";
  }
  return text;
}

std::vector<row> rows() {
  std::vector<row> table = {
      {"in~", true},
      {"in (qlmk test).7z"},
      {"in (qlmk test).7z.tmp"},
      {"in (qlmk test) 3.7z"},
      {"in (qlmk bkp).7z"},
      {"in (qlmk best).7z"},
      {"in (qlmk best2).7z"},
      {"in (qlmk cycle).7z", false, input::seven_zip, {"/z4"}},
      {"in (qlmk batch).7z", false, input::seven_zip, {"/fast"}},
      {"in (qlmk fast)", true, input::seven_zip, {"/fast"}},
      {"in (qlmk checkpoint).7z"},
      {"in (qlmk checkpoint new).7z"},
      {"in (qlmk quick).7z"},
      {"in (qlmk quick checkpoint).7z"},
      {"in (qlmk quick checkpoint new).7z"},
      {"in (qlmk records).jsonl"},
      {"in (qlmk records).jsonl", true},
      {"in (qlmk records, shard 1 of 2).jsonl", false, input::seven_zip, {}, false},
      {"in (qlmk failed).7z", false, input::seven_zip, {}, false},
      {"in.zip~", true, input::zip},
      {"in.zip (qlmk hash).lst", false, input::zip},
      {"in.tar.gz (qlmk inner).tar", false, input::tarball},
      {"src (folder)~", true, input::folder},
      {"src (folder) (qlmk hash).lst", false, input::folder},
      {"src (folder) (qlmk best).7z", false, input::folder},
      {"in (qlmk records new).jsonl"},
      // The result's own name: only an earlier result of the same input may bear it.
      {"in (qlmk final best).7z"},
      {"in (qlmk final best).7z", true},
      {"src (folder) (qlmk final best).7z", false, input::folder},
  };
  for (const auto& kind : one_shot_kinds()) table.push_back({std::string("in (qlmk ") + kind.tag + ").7z"});
  return table;
}

TEST(OwnedNamesEndToEnd, AFileOrFolderOfTheUsersWithANameTheProgramWritesIsLeftAsItIs) {
  REQUIRE_ARCHIVER();
  for (const row& r : rows()) {
    SCOPED_TRACE(r.name);
    temp_folder work;
    const std::string argument = make_input(r.kind, work.path());
    const fs::path users = work.path() / path_from_text(r.name);
    if (r.folder) {
      write_file(users / "mine.txt", "the user's own file\n");
    } else {
      write_file(users, "the user's own file\n");
    }
    const std::string before = snapshot(users);
    std::vector<std::string> names_before = folder_names(work.path());

    std::vector<std::string> args = quick;
    args.insert(args.end(), r.switches.begin(), r.switches.end());
    args.push_back(argument);
    const program_output result = run_quillmark(args, work.path());

    ASSERT_TRUE(exists_no_follow(users));
    EXPECT_EQ(snapshot(users), before);
    std::vector<std::string> names_after = folder_names(work.path());
    if (r.refused) {
      EXPECT_EQ(result.status, 1) << result.out << result.err;
      EXPECT_NE(result.err.find(path_text(users.filename())), std::string::npos) << result.err;
      EXPECT_EQ(names_after, names_before) << "a refused run leaves nothing beside the input";
    } else {
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      names_before.push_back(argument + " (qlmk final best).7z");
      std::sort(names_before.begin(), names_before.end());
      EXPECT_EQ(names_after, names_before) << "only the result is added";
    }
  }
}

// What bears the result's name: an earlier result of this input stays unless this run's is
// smaller, and the summary says which was kept; another input's result (the same name, from
// another folder, with the same /o) is refused before any search, with the reason and /o.
TEST(OwnedNamesEndToEnd, AnEarlierResultIsReplacedOnlyByASmallerOneAndAnotherInputsNever) {
  REQUIRE_ARCHIVER();
  temp_folder work, sources, others;
  write_file(sources / "notes.txt", std::string(3000, 'n') + "\n");
  make_archive(work / "in.7z", sources.path(), {"notes.txt"}, {"-mx=0"});
  write_file(others / "notes.txt", std::string(3000, 'o') + "\n");
  make_archive(work / "other/in.7z", others.path(), {"notes.txt"});
  const fs::path result = work / "in (qlmk final best).7z";
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"/j2", "/fast"});
    return run_quillmark(args, work.path());
  };

  // The input itself, stored, is a result of the input: the run's smaller one replaces it.
  fs::copy_file(work / "in.7z", result);
  const program_output replaced = run({"in"});
  ASSERT_EQ(replaced.status, 0) << replaced.out << replaced.err;
  const std::string stored_size = std::to_string(fs::file_size(work / "in.7z"));
  EXPECT_NE(replaced.out.find("Replaced the earlier result of this input, " + stored_size +
                              " bytes: this run's is smaller."),
            std::string::npos)
      << replaced.out;
  EXPECT_LT(fs::file_size(result), fs::file_size(work / "in.7z"));

  // The same search again is not smaller: the earlier result stays as it was.
  fs::last_write_time(result, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  // As the file system keeps it (to 100 ns on Windows).
  const auto old_time = fs::last_write_time(result);
  const std::string earlier = file_checksum(result);
  const program_output kept = run({"in"});
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  EXPECT_NE(kept.out.find("Kept the earlier result of this input, " + std::to_string(fs::file_size(result)) +
                          " bytes: this run's, "),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(file_checksum(result), earlier);
  EXPECT_EQ(fs::last_write_time(result), old_time);

  // Another input of the same name, its result written here by /o: refused before any search.
  const program_output refused = run({"/o" + path_text(work.path()), "other/in"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("\"" + path_text(result) + "\" already exists and is not an earlier result of this input "
                             "(its files differ from the input's"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("name another folder for the result with /o<folder>"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out.find("] File: "), std::string::npos) << refused.out;
  EXPECT_EQ(file_checksum(result), earlier);
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"in (qlmk final best).7z", "in.7z", "other"}));
}

// An earlier result is kept instead of this run's only when it is as sound: one with a byte of
// its packed data changed, or one without the input's folders (which the files alone do not
// show), is an earlier result of this input all the same, but gives way to the verified one.
TEST(OwnedNamesEndToEnd, AnEarlierResultThatFailsItsCheckGivesWayWhateverItsSize) {
  REQUIRE_ARCHIVER();
  struct spoil_case {
    const char* what;
    std::function<void(const fs::path& result)> spoil;
    const char* reason;
  };
  const spoil_case rows[] = {
      {"a byte of its packed data changed",
       [](const fs::path& result) {
         std::string bytes = read_file(result);
         ASSERT_GT(bytes.size(), 300u);
         bytes[132] = static_cast<char>(bytes[132] ^ 0x5a);  // 100 bytes past the start header
         write_file(result, bytes);
       },
       "it fails its check against the input: "},
      {"without the input's empty folder",
       [](const fs::path& result) {
         ASSERT_EQ(run_7zz({"d", "-bso0", "-bsp0", "--", path_text(result), "empty"}).status, 0);
       },
       "it fails its check against the input: missing folder"},
  };
  for (const spoil_case& r : rows) {
    SCOPED_TRACE(r.what);
    temp_folder work, sources;
    std::string notes;
    for (int line = 0; line < 400; ++line) notes += "line " + std::to_string(line) + ": " + std::to_string(line * line % 997) + "\n";
    write_file(sources / "notes.txt", notes);
    fs::create_directories(sources / "empty");
    make_archive(work / "in.7z", sources.path(), {"notes.txt", "empty"});
    const fs::path result = work / "in (qlmk final best).7z";
    const program_output first = run_quillmark({"/j2", "/q", "/fast", "in"}, work.path());
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string made = read_file(result);
    r.spoil(result);
    const std::uint64_t spoilt_size = fs::file_size(result);
    ASSERT_LE(spoilt_size, made.size()) << "as small as this run's: only its check makes it give way";

    const program_output again = run_quillmark({"/j2", "/fast", "in"}, work.path());
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("Replaced the earlier result of this input, " + std::to_string(spoilt_size) + " bytes: " +
                             r.reason),
              std::string::npos)
        << again.out;
    EXPECT_EQ(read_file(result), made);
    EXPECT_EQ(run_7zz({"t", "--", path_text(result)}).status, 0);
    EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"in (qlmk final best).7z", "in.7z"}));
  }
}

#ifndef _WIN32  // the stand-in archiver is a shell script
// Something that is no result of this input takes the name while the run goes on (another
// run into the same folder): it stays, and this run's result goes to a free name; the records
// and the checkpoint stay for the run that follows.
TEST(OwnedNamesEndToEnd, ANameTakenDuringTheRunIsNotReplaced) {
  REQUIRE_ARCHIVER();
  temp_folder work, sources;
  write_file(sources / "notes.txt", std::string(3000, 'n') + "\n");
  make_archive(work / "in.7z", sources.path(), {"notes.txt"});
  const fs::path result = work / "in (qlmk final best).7z";
  // An archiver that, when the result is tested, puts another run's file under its name.
  const fs::path archiver = sources / "archiver";
  write_file(archiver, "#!/bin/sh\nif [ \"$1\" = t ] && [ ! -e '" + path_text(result) +
                           "' ]; then echo 'another run' > '" + path_text(result) + "'; fi\nexec " + test_archiver() +
                           " \"$@\"\n");
  fs::permissions(archiver, fs::perms::owner_all);
  const program_output run = run_quillmark({"/j2", "/fast", "/l" + path_text(archiver), "in"}, work.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(result), "another run\n");
  const fs::path kept = work / "in (qlmk final best 2).7z";
  EXPECT_NE(run.err.find("is not an earlier result of this input"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("this run's result was kept as \"" + path_text(kept) + "\""), std::string::npos) << run.err;
  EXPECT_EQ(content_summary(kept), content_summary(work / "in.7z"));
  EXPECT_EQ(folder_names(work.path()),
            (std::vector<std::string>{"in (qlmk checkpoint).7z", "in (qlmk final best 2).7z",
                                      "in (qlmk final best).7z", "in (qlmk records).jsonl", "in.7z"}));
}
#endif

}  // namespace owned_names_e2e
}  // namespace qm
