#include "platform/subprocess.h"

#include <gtest/gtest.h>

#include "helpers/temp_folder.h"

namespace qm {
namespace {

run_result run_collecting(const run_request& request, std::string& out) {
  return run_process(request, [&](std::string_view piece) { out.append(piece); });
}

TEST(ProcessRunner, PassesArgumentsUnchangedWithoutAShell) {
  std::string out;
  const std::vector<std::string> args = {"%s\\n", "a b", "$(echo hi)", "`id`", "*", "-x", "", "é;&|"};
  const run_result result = run_collecting({"printf", args, {}, {}}, out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(out, "a b\n$(echo hi)\n`id`\n*\n-x\n\né;&|\n");
}

TEST(ProcessRunner, ReadsNothingFromStandardInputAndCapturesErrors) {
  std::string out;
  // cat with no arguments reads standard input: it must end at once with nothing.
  EXPECT_EQ(run_collecting({"cat", {}, {}, {}}, out).exit_status, 0);
  EXPECT_EQ(out, "");
  const run_result failed = run_collecting({"sh", {"-c", "echo oops >&2; echo fine; exit 3"}, {}, {}}, out);
  EXPECT_EQ(failed.exit_status, 3);
  EXPECT_EQ(failed.error_text, "oops\n");
  EXPECT_EQ(out, "fine\n");
  // A run killed by a signal says so, after whatever it wrote.
  const run_result killed = run_collecting({"sh", {"-c", "echo half done >&2; kill -9 $$"}, {}, {}}, out);
  EXPECT_EQ(killed.exit_status, 128 + 9);
  EXPECT_EQ(killed.error_text, "half done\nkilled by signal 9 (Killed)");
}

TEST(ProcessRunner, RunsInTheWorkingFolderAndReportsAMissingProgram) {
  testing::temp_folder folder;
  std::string out;
  EXPECT_EQ(run_collecting({"pwd", {}, folder.path(), {}}, out).exit_status, 0);
  EXPECT_EQ(out, std::filesystem::canonical(folder.path()).string() + "\n");
  // A relative program path is taken from the current folder, not from the working folder.
  out.clear();
  const std::filesystem::path relative = std::filesystem::relative("/bin/echo");
  EXPECT_EQ(run_collecting({relative.string(), {"hi"}, folder.path(), {}}, out).exit_status, 0);
  EXPECT_EQ(out, "hi\n");
  const run_result missing = run_collecting({"/no/such/program", {}, {}, {}}, out);
  EXPECT_FALSE(missing.succeeded());
  EXPECT_NE(missing.exit_status, 0);
}

}  // namespace
}  // namespace qm
