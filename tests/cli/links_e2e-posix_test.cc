// Symbolic links are kept as links, whatever they point to inside the tree, a link that leads
// out is refused before anything is extracted; a pipe named as input is never opened, and an
// interrupt ends a wait of the program's own. Not on Windows: making a symbolic link needs a
// privilege there, and pipes and signals are POSIX's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

extern char** environ;

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

namespace links_e2e {

// The links of an archive: path -> CRC of the target, which is the data 7-Zip stores.
std::map<std::string, std::string> links_in(const fs::path& archive) {
  std::map<std::string, std::string> links;
  for (const auto& entry : list_archive(archive)) {
    if (entry.link) links[entry.path] = entry.crc;
  }
  return links;
}

// The program, started in `folder` with its output to files there; `started` sees its id.
struct started_program {
  pid_t pid = 0;
  fs::path out, err;
};

started_program start_quillmark(const fs::path& folder, const fs::path& logs, std::vector<std::string> arguments) {
  started_program started{0, logs / "out.txt", logs / "err.txt"};
  arguments.insert(arguments.begin(), QUILLMARK_BINARY);
  std::vector<char*> argv;
  for (auto& text : arguments) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_EQ(posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Its exit status; -1 when it has not ended after a long while (then it is killed, so that a
// program that hangs fails the test instead of holding it).
int wait_for(const started_program& started) {
  int status = 0;
  for (int i = 0; i < 1200; ++i) {
    if (waitpid(started.pid, &status, WNOHANG) == started.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(started.pid, SIGKILL);
  waitpid(started.pid, &status, 0);
  return -1;
}

class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    tree = work / "tree";
    write_file(tree / "real/f", std::string(3000, 'f') + "\n");
    write_file(tree / "F/Versions/A/x", "framework\n");
    fs::create_directories(tree / "sub");
    fs::create_symlink("../real/f", tree / "sub/l");       // up one level and down again
    fs::create_symlink("A", tree / "F/Versions/Current");  // a framework's current version
    fs::create_symlink(".", tree / "dot");                 // its own folder
    fs::create_symlink("nothing", tree / "dl");            // dangling
  }

  temp_folder work, logs;
  fs::path tree;
};

TEST_F(Links, LinksInsideTheTreeAndDanglingOnesAreKeptAsLinks) {
  const std::vector<std::string> entries = {"real", "F", "sub", "dot", "dl"};
  make_archive(work / "ln.7z", tree, entries, {"-snl"});
  make_archive(work / "ln.tar", tree, entries, {"-snl", "-ttar"});
  write_file(work / "g/good.txt", std::string(2000, 'g') + "\n");
  make_archive(work / "good.7z", work / "g", {"good.txt"});
  const auto expected = links_in(work / "ln.7z");
  ASSERT_EQ(expected.size(), 4u);
  // Each input after the other: a link never stops the next.
  const program_output result = run_quillmark({"/j2", "/fast", "ln", "ln.tar", "tree/", "good"}, work.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(links_in(work / "ln (qlmk final best).7z"), expected);
  EXPECT_EQ(links_in(work / "ln.tar (qlmk final best).7z"), expected);
  EXPECT_EQ(links_in(work / "tree (folder) (qlmk final best).7z"), expected);
  EXPECT_EQ(content_summary(work / "good (qlmk final best).7z"), content_summary(work / "good.7z"));
}

TEST_F(Links, ShardsExtractTheirLinksAsTheWholeRunDoes) {
  make_archive(work / "ln.7z", tree, {"real", "F", "sub", "dot", "dl"}, {"-snl"});
  // Each shard extracts its share of the links and searches them, as the whole run would.
  for (const char* shard : {"/shard:0/2", "/shard:1/2"}) {
    const program_output result =
        run_quillmark({"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "/nobzip", shard, "ln"}, work.path());
    EXPECT_EQ(result.status, 0) << shard << ": " << result.err;
  }
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"ln (qlmk records, shard 0 of 2).jsonl",
                                                                 "ln (qlmk records, shard 1 of 2).jsonl", "ln.7z", "tree"}));
}

TEST_F(Links, ALinkThatLeadsOutIsRefusedBeforeAnythingIsExtracted) {
  // Each link alone stays inside; followed through the other, one leads out.
  fs::create_directories(tree / "d");
  fs::create_symlink("..", tree / "d/e");
  fs::create_symlink("d/e/..", tree / "p");
  make_archive(work / "chain.7z", tree, {"real", "d", "p"}, {"-snl"});
  // A file stored below a link would be written wherever the link points.
  fs::create_symlink("/tmp", tree / "lk");
  make_archive(work / "below.7z", tree, {"lk", "real/f"}, {"-snl"});
  ASSERT_EQ(run_7zz({"rn", "-bso0", path_text(work / "below.7z"), "real/f", "lk/f"}).status, 0);
  const std::vector<std::string> before = folder_names(work.path());
  const program_output result = run_quillmark({"/j2", "/fast", "chain", "below"}, work.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("ERROR: chain: \"p\" is a symbolic link that points outside the archive (\"p\" -> \"d/e/..\")"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("ERROR: below: entries lie below an entry that is not a folder: \"lk/f\" below \"lk\""),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("Extracting"), std::string::npos) << result.out;
  EXPECT_EQ(folder_names(work.path()), before);
}

TEST_F(Links, APipeNamedAsInputIsNeverOpened) {
  ASSERT_EQ(mkfifo(path_text(work / "p.7z").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(path_text(work / "q.zip").c_str(), 0600), 0);
  write_file(work / "g/good.txt", std::string(2000, 'g') + "\n");
  make_archive(work / "good.7z", work / "g", {"good.txt"});
  const started_program started = start_quillmark(work.path(), logs.path(), {"/j2", "/fast", "p", "q.zip", "good"});
  EXPECT_EQ(wait_for(started), 1);
  const std::string err = read_file(started.err);
  EXPECT_NE(err.find("ERROR: p: \"" + path_text(work / "p.7z") + "\" is a pipe (FIFO), not an archive or a folder"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("ERROR: q.zip: \"" + path_text(work / "q.zip") + "\" is a pipe (FIFO)"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(work / "good (qlmk final best).7z"));
}

TEST_F(Links, AnInterruptEndsAWaitOfTheProgramsOwn) {
  // Enough files that their lines fill a pipe nobody reads: the program then waits in a write.
  std::vector<std::string> names;
  for (int i = 0; i < 80; ++i) {
    names.push_back("file-" + std::to_string(i) + ".txt");
    write_file(work / "g" / names.back(), std::string(100 + i, static_cast<char>('a' + i % 26)) + "\n");
  }
  make_archive(work / "many.7z", work / "g", names);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  fcntl(output[1], F_SETPIPE_SZ, 4096);
  const int capacity = fcntl(output[1], F_GETPIPE_SZ);
  const fs::path err = logs / "err.txt";
  std::vector<std::string> arguments = {QUILLMARK_BINARY, "/j2", "/fast", "many"};
  std::vector<char*> argv;
  for (auto& text : arguments) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  started_program started{0, {}, err};
  ASSERT_EQ(posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  // Nearly full: the next lines do not fit, and the program waits to write them, whether
  // that wait began before the signal or after it.
  const int nearly_full = capacity - 1024;
  int waiting = 0;
  for (int i = 0; i < 1200 && waiting < nearly_full; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ioctl(output[0], FIONREAD, &waiting);
  }
  ASSERT_GE(waiting, nearly_full) << "the program's output never filled the pipe";
  kill(started.pid, SIGTERM);
  const int status = wait_for(started);
  close(output[0]);
  EXPECT_EQ(status, 130) << read_file(err);
  EXPECT_NE(read_file(err).find("Interrupted"), std::string::npos);
  // Scratch files are gone; the records of what was decided so far stay for the next run.
  fs::remove(work / "many (qlmk records).jsonl");
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"g", "many.7z", "tree"}));
}

}  // namespace links_e2e
}  // namespace
}  // namespace qm
