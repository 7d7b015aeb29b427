// A result that does not match its input is never given the final name.
#include <gtest/gtest.h>

#include "archiver/archive_paths.h"
#include "archiver/runner.h"
#include "cli/app.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// The real archiver, except that a file goes missing from the result just before it is tested.
class losing_runner : public runner {
 public:
  run_result run(const run_request& request, const output_sink& on_output) override {
    if (!request.args.empty() && request.args[0] == "t") {
      run_7zz({"d", "-bso0", "-bsp0", "--", request.args.back(), "lost.txt"});
    }
    return real_.run(request, on_output);
  }

 private:
  process_runner real_;
};

TEST(VerificationEndToEnd, AResultThatLacksAFileIsRenamedFailed) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  write_file(sources / "kept.txt", "this file stays\n");
  write_file(sources / "lost.txt", "this file goes missing\n");
  make_archive(work / "in.7z", sources.path(), {"kept.txt", "lost.txt"});
  const std::string checksum = file_checksum(work / "in.7z");

  losing_runner runner;
  console_capture capture;
  const fs::path previous = fs::current_path();
  fs::current_path(work.path());
  const int status =
      run_program("quillmark", {"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "in"}, runner, capture.get());
  fs::current_path(previous);

  EXPECT_EQ(status, 1);
  EXPECT_NE(capture.err().find("ERROR: in: the rebuilt archive does not match the input: missing \"lost.txt\""),
            std::string::npos)
      << capture.err();
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"in (qlmk failed).7z", "in.7z"}));
  EXPECT_EQ(file_checksum(work / "in.7z"), checksum);
}

}  // namespace
}  // namespace qm
