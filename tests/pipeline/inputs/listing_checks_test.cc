#include "pipeline/inputs/listing_checks.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace qm {
namespace {
namespace listing_checks_test {

listing_entry listed(const std::string& path, bool folder = false) {
  listing_entry entry;
  entry.path = path;
  entry.folder = folder;
  return entry;
}

listing_entry with_field(listing_entry entry, const std::string& key, const std::string& value) {
  entry.fields[key] = value;
  if (key == "Symbolic Link") {
    entry.link = true;
    entry.link_target = value;
  }
  return entry;
}

listing_entry with_mode(listing_entry entry, std::uint32_t mode) {
  entry.mode = mode;
  return entry;
}

// The message of the refusal, or empty when the entries pass.
std::string refusal(const std::vector<listing_entry>& entries) {
  try {
    check_listed_entries(entries);
  } catch (const archive_error& error) {
    return error.what();
  }
  return {};
}

TEST(ListingChecks, NamesBecomeWhat7ZipExtracts) {
  std::vector<listing_entry> entries = {listed("./", true), listed("./y"),     listed("/a/b/x"), listed("d//z"),
                                        listed("e/./v"),    listed("f/", true), listed("."),      listed("plain")};
  const std::vector<renamed_entry> renamed = canonical_names(entries);
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path);
  // The top folder's own entry goes; "./y", "d//z" and a folder's "f/" name what they named.
  EXPECT_EQ(paths, (std::vector<std::string>{"y", "a/b/x", "d/z", "e/v", "f", "plain"}));
  ASSERT_EQ(renamed.size(), 1u);  // only the absolute name means something else now
  EXPECT_EQ(renamed[0].listed, "/a/b/x");
  EXPECT_EQ(renamed[0].stored, "a/b/x");
  const std::string note = renamed_entries_note(renamed);
  EXPECT_NE(note.find("\"/a/b/x\" as \"a/b/x\""), std::string::npos) << note;
  EXPECT_EQ(renamed_entries_note({}), "");
  EXPECT_EQ(canonical_name("d/../x"), "d/../x");  // kept for the check to refuse
}

TEST(ListingChecks, RefusesWhatNoRebuildFromFilesCarriesAndNamesIt) {
  const listing_entry anti = with_field(listed("gone"), "Anti", "+");
  struct row {
    const char* what;
    std::vector<listing_entry> entries;
    std::vector<std::string> named;  // each must be in the message; none: the entries pass
  };
  const row rows[] = {
      {"a plain archive", {listed("d", true), listed("d/a"), listed("b")}, {}},
      {"folders listed twice are one folder", {listed("d", true), listed("d/a"), listed("d", true)}, {}},
      {"files below an implicit folder", {listed("d/e/a"), listed("d/b")}, {}},
      {"a file twice", {listed("dup.txt"), listed("x"), listed("dup.txt")}, {"\"dup.txt\" (2 times)"}},
      {"a file and a folder of one name", {listed("n", true), listed("n")}, {"\"n\" (2 times)"}},
      {"three of one name", {listed("t"), listed("t"), listed("t")}, {"\"t\" (3 times)"}},
      {"an anti-item", {listed("f"), anti}, {"anti-items", "\"gone\""}},
      {"only an anti-item", {anti}, {"anti-items", "\"gone\""}},
      {"a \"..\" part", {listed("d/../w"), listed("ok"), listed("..")}, {"\"d/../w\"", "\"..\""}},
      {"below a file", {listed("a"), listed("a/b")}, {"\"a/b\" below \"a\", which is a file"}},
      {"below a link",
       {with_field(listed("lk"), "Symbolic Link", "q"), listed("lk/x/y")},
       {"\"lk/x/y\" below \"lk\", which is a symbolic link"}},
      {"a hard link to a name the archive holds", {listed("a"), with_field(listed("b"), "Hard Link", "./a")}, {}},
      {"a hard link to a name it lacks",
       {listed("a"), with_field(listed("b"), "Hard Link", "../../etc/passwd")},
       {"\"b\" -> \"../../etc/passwd\""}},
      {"a pipe, a device and a socket",
       {listed("f"), with_mode(listed("p"), 0010644), with_mode(listed("c"), 0020600), with_mode(listed("s"), 0140755)},
       {"pipes, devices and sockets", "\"p\"", "\"c\"", "\"s\""}},
      {"files, folders and links by their modes",
       {with_mode(listed("f"), 0100644), with_mode(listed("d", true), 0040755),
        with_mode(with_field(listed("l"), "Symbolic Link", "f"), 0120777)},
       {}},
      {"several causes at once", {listed("x"), listed("x"), anti}, {"\"x\" (2 times)", "\"gone\""}},
  };
  for (const row& r : rows) {
    const std::string message = refusal(r.entries);
    if (r.named.empty()) {
      EXPECT_EQ(message, "") << r.what;
      continue;
    }
    EXPECT_FALSE(message.empty()) << r.what;
    for (const auto& name : r.named) EXPECT_NE(message.find(name), std::string::npos) << r.what << ": " << message;
  }
}

TEST(ListingChecks, AFewNamesAndHowManyMore) {
  std::vector<listing_entry> entries;
  for (int i = 0; i < 8; ++i) {
    entries.push_back(listed("f" + std::to_string(i)));
    entries.push_back(listed("f" + std::to_string(i)));
  }
  const std::string message = refusal(entries);
  EXPECT_NE(message.find("\"f4\" (2 times) and 3 more"), std::string::npos) << message;
  EXPECT_EQ(message.find("\"f5\""), std::string::npos) << message;
}

}  // namespace listing_checks_test
}  // namespace
}  // namespace qm
