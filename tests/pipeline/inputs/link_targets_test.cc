#include "pipeline/inputs/link_targets.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "helpers/scripted_runner.h"

namespace qm {
namespace {
namespace link_targets_test {

TEST(LinkTargets, ResolvedInsideTheTreeThroughTheArchivesOwnLinks) {
  const link_table links = {
      {"sub/l", "../real/f"},
      {"F/Versions/Current", "A"},
      {"dot", "."},
      {"d/e", ".."},
      {"dangling", "nothing/there"},
      {"via", "d/e/real"},           // through a link to the top, and down again
      {"up", "../x"},                // climbs out of the top folder
      {"abs", "/etc/passwd"},        // absolute
      {"drive", "C:\\Windows"},      // absolute on Windows
      {"back", "d\\..\\..\\x"},      // Windows separators climb out as well
      {"empty", ""},                 // leads nowhere one can check
      {"chain", "d/e/.."},           // the link d/e is the top: one more level is outside
      {"deep", "sub/../sub/l"},      // lexically inside, and so it is
      {"mirror", "d/e/d/e/d/e/dot"}, // round and round, but always inside
      {"loop/a", "b"},
      {"loop/b", "a"},
      {"into-loop", "loop/a/x"},
  };
  struct row {
    const char* link;
    link_end end;
  };
  const row rows[] = {
      {"sub/l", link_end::inside},       {"F/Versions/Current", link_end::inside}, {"dot", link_end::inside},
      {"d/e", link_end::inside},         {"dangling", link_end::inside},           {"via", link_end::inside},
      {"up", link_end::outside},         {"abs", link_end::outside},               {"drive", link_end::outside},
      {"back", link_end::outside},       {"empty", link_end::outside},             {"chain", link_end::outside},
      {"deep", link_end::inside},        {"mirror", link_end::inside},             {"loop/a", link_end::loop},
      {"into-loop", link_end::loop},     {"not-a-link", link_end::inside},
  };
  for (const row& r : rows) EXPECT_EQ(resolve_link(r.link, links), r.end) << r.link;
}

TEST(LinkTargets, RefusesTheLinksThatLeadOutByName) {
  EXPECT_NO_THROW(check_link_table({{"sub/l", "../real/f"}, {"dot", "."}, {"dl", "nothing"}}));
  try {
    check_link_table({{"sub/l", "../real/f"}, {"outside", "/etc/hostname"}});
    ADD_FAILURE() << "not refused";
  } catch (const archive_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("\"outside\" is a symbolic link that points outside the archive"), std::string::npos)
        << message;
    EXPECT_NE(message.find("/etc/hostname"), std::string::npos) << message;
    EXPECT_EQ(message.find("sub/l"), std::string::npos) << message;
  }
  try {
    check_link_table({{"a", "../x"}, {"b", "b"}});
    ADD_FAILURE() << "not refused";
  } catch (const archive_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("\"a\" -> \"../x\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"b\" -> \"b\" (a loop of links)"), std::string::npos) << message;
  }
}

listing_entry link_entry(const std::string& path, const std::string& target, const std::string& crc) {
  listing_entry entry;
  entry.path = path;
  entry.link = true;
  entry.size = target.size();
  entry.crc = crc;
  return entry;
}

TEST(LinkTargets, ReadFromTheStoredDataInOneRunAndCheckedByTheListing) {
  listing_entry file;
  file.path = "real/f";
  file.size = 3;
  listing_entry tar_link;
  tar_link.path = "t";
  tar_link.link = true;
  tar_link.link_target = "real/f";
  // CRC-32 of "../real/f" and of "A", as 7-Zip lists them.
  const std::vector<listing_entry> entries = {link_entry("sub/l", "../real/f", "1A917E5B"), file,
                                              link_entry("Current", "A", "D3D99E8B"), tar_link};
  testing::scripted_runner run([](const run_request&) { return std::optional<std::uint64_t>(0); });
  run.output = [](const run_request&) { return std::string("../real/fA"); };
  const link_table links = read_link_targets(run, "7zz", "in.7z", entries);
  EXPECT_EQ(links, (link_table{{"sub/l", "../real/f"}, {"Current", "A"}, {"t", "real/f"}}));
  ASSERT_EQ(run.requests().size(), 1u);  // the tar's target was listed: no run for it
  const std::vector<std::string> args = run.requests()[0].args;
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"sub/l", "Current"}));

  // Data that does not match what the listing says of a link is not taken for its target.
  testing::scripted_runner wrong([](const run_request&) { return std::optional<std::uint64_t>(0); });
  wrong.output = [](const run_request&) { return std::string("../real/gA"); };
  EXPECT_THROW(read_link_targets(wrong, "7zz", "in.7z", entries), archive_error);
}

}  // namespace link_targets_test
}  // namespace
}  // namespace qm
