/*
 * Compares two archive listings by path and puts what differs into words. Both listings are first
 * indexed in maps; one pass over the input's map finds entries that are missing or changed, and a
 * second pass over the result's map finds entries that were added. Differences make the check
 * fail, while warnings leave it passed. The messages come in path order because the maps are
 * sorted, the added entries last.
 */
#include "cli/verification.h"

#include <map>

namespace qm {
namespace {

std::map<std::string, const listing_entry*> index_entries(const std::vector<listing_entry>& entries, bool skip_dirs,
                                                          const char* side, std::vector<std::string>& differences) {
  // The values point into the caller's vector, which must stay alive and unchanged as long as the
  // map is used.
  std::map<std::string, const listing_entry*> index;
  for (const auto& entry : entries) {
    if (skip_dirs && entry.folder) continue;
    // emplace keeps the first entry when a path comes again, so that one is compared later and the
    // repeat is only reported.
    if (!index.emplace(entry.path, &entry).second)
      differences.push_back(std::string(side) + " holds \"" + entry.path + "\" twice");
  }
  return index;
}

std::string size_text(const listing_entry& entry) {
  return entry.size ? std::to_string(*entry.size) : std::string("?");
}

}  // namespace

verification_result compare_contents(const std::vector<listing_entry>& input, const std::vector<listing_entry>& result,
                                     bool skip_dirs) {
  verification_result verification;
  auto& differences = verification.differences;
  const auto wanted = index_entries(input, skip_dirs, "the input", differences);
  differences.clear();  // duplicates in the input are not the result's fault
  const auto got = index_entries(result, skip_dirs, "the result", differences);
  for (const auto& [path, expected] : wanted) {
    const auto found = got.find(path);
    if (found == got.end()) {
      differences.push_back((expected->folder ? "missing folder \"" : "missing \"") + path + "\"");
      continue;
    }
    const listing_entry& actual = *found->second;
    if (expected->folder != actual.folder) {
      differences.push_back("\"" + path + "\" is " + (actual.folder ? "a folder" : "a file") + " in the result");
      continue;
    }
    if (!expected->folder) {
      // An unknown size equals another unknown one, but known against unknown is a difference,
      // shown with "?".
      if (expected->size != actual.size) {
        differences.push_back("\"" + path + "\": size " + size_text(*expected) + " became " + size_text(actual));
      }
      if (expected->crc != actual.crc) {
        differences.push_back("\"" + path + "\": CRC " + expected->crc + " became " + actual.crc);
      }
      if (expected->modified != actual.modified) {
        differences.push_back("\"" + path + "\": modified " + expected->modified + " became " + actual.modified);
      }
    } else if (expected->modified != actual.modified) {
      verification.warnings.push_back("folder \"" + path + "\": modified " + expected->modified + " became " +
                                      actual.modified);
    }
    if (expected->attributes != actual.attributes) {
      verification.warnings.push_back("\"" + path + "\": attributes " + expected->attributes + " became " +
                                      actual.attributes);
    }
  }
  for (const auto& [path, entry] : got) {
    if (wanted.count(path)) continue;
    // A folder the input held only implicitly, through the paths of its files, now has an
    // entry of its own: nothing is lost.
    const auto inside = wanted.lower_bound(path + "/");
    // The sorted order makes one lookup enough: if any input path starts with "a/",
    // lower_bound("a/") lands on the first of them. With "a/b.txt" in the input, a new folder "a"
    // gives a warning; with only "ab.txt" it is unexpected.
    if (entry->folder && inside != wanted.end() && inside->first.rfind(path + "/", 0) == 0) {
      verification.warnings.push_back("folder \"" + path + "\" was implicit in the input and is now an entry");
      continue;
    }
    differences.push_back("unexpected \"" + path + "\"");
  }
  return verification;
}

std::string describe_differences(const verification_result& verification, std::size_t shown) {
  std::string text;
  const auto& differences = verification.differences;
  // With 7 differences and shown at 5, the text is five messages joined by "; ", then "; ..." and
  // " (7 differences in all)".
  for (std::size_t i = 0; i < differences.size() && i < shown; ++i) text += (i ? "; " : "") + differences[i];
  if (differences.size() > shown) text += "; ...";
  text +=
      " (" + std::to_string(differences.size()) + (differences.size() == 1 ? " difference)" : " differences in all)");
  return text;
}

}  // namespace qm
