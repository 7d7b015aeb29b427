#include "pipeline/checks/verification.h"

#include <charconv>
#include <cstdlib>
#include <map>

#include "base/text_format.h"
#include "sevenzip/archive_checks.h"

namespace qm {
namespace {

// Sorts the entries by path for lookup and for the prefix search in compare_contents. The map
// holds pointers into the vector, so the vector must outlive it; of two entries with one path the
// first is kept and the second reported.
std::map<std::string, const listing_entry*> index_entries(const std::vector<listing_entry>& entries, bool skip_dirs,
                                                          const char* side, std::vector<std::string>& differences) {
  std::map<std::string, const listing_entry*> index;
  for (const auto& entry : entries) {
    if (skip_dirs && entry.folder) continue;
    if (!index.emplace(entry.path, &entry).second)
      differences.push_back(std::string(side) + " holds \"" + entry.path + "\" twice");
  }
  return index;
}

std::string size_text(const listing_entry& entry) {
  return entry.size ? std::to_string(*entry.size) : std::string("?");
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  year -= month <= 2;
  // Rounds down for negative years too, as plain division would round toward zero: year -1 gives
  // era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Days since 1 March: 1 March itself gives 0, and 1 January gives (153 * 10 + 2) / 5 = 306.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date traces as
  // era 4, year 369 and day of year 306: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool read_number(std::string_view text, std::size_t at, std::size_t digits, std::int64_t& value) {
  if (at + digits > text.size()) return false;
  const char* begin = text.data() + at;
  const auto [end, error] = std::from_chars(begin, begin + digits, value);
  // from_chars stops at the first character that is no digit, so the end is checked as well: "1 "
  // is refused as a two-digit field.
  return error == std::errc() && end == begin + digits;
}

// Same when both are there and within the precision. A time the input lacks is not
// compared, unless the result stores none of its kind: then it must lack it too.
bool same_time(const std::string& expected, const std::string& actual, std::int64_t precision_ns, bool stored) {
  if (expected.empty()) return stored || actual.empty();
  if (precision_ns == 0) return expected == actual;
  const auto wanted = parse_listed_time(expected);
  if (!wanted) return true;
  const auto got = parse_listed_time(actual);
  return got && std::llabs(*wanted - *got) < precision_ns;
}

// The Windows letters as 7-Zip on this system keeps them: all of them where it reads them
// from the file system; elsewhere only where they are what it makes of the mode.
bool letters_compared(const listing_entry& expected, const carried_metadata& carried) {
  if (!expected.windows_letters) return false;
  if (carried.windows_attributes) return true;
  return expected.mode && *expected.windows_letters == letters_from_mode(*expected.mode);
}

void compare_times(const std::string& path, const listing_entry& expected, const listing_entry& actual,
                   const comparison_rules& rules, std::vector<std::string>& differences) {
  const struct {
    const char* name;
    const std::string listing_entry::*time;
    bool stored;
    bool kept;
  } times[] = {{"modified", &listing_entry::modified, rules.stored.modified, true},
               {"created", &listing_entry::created, rules.stored.created, rules.carried.creation_times},
               {"accessed", &listing_entry::accessed, rules.stored.accessed, rules.carried.access_times}};
  for (const auto& time : times) {
    const std::string& wanted = expected.*time.time;
    const std::string& got = actual.*time.time;
    if (!time.kept && !time.stored) continue;  // named before the search
    if (!same_time(wanted, got, rules.time_precision_ns, time.stored)) {
      differences.push_back("\"" + path + "\": " + time.name + " " + (wanted.empty() ? "none" : wanted) + " became " +
                            (got.empty() ? "none" : got));
    }
  }
}

void compare_attributes(const std::string& path, const listing_entry& expected, const listing_entry& actual,
                        const comparison_rules& rules, std::vector<std::string>& differences) {
  const carried_metadata& carried = rules.carried;
  if (!rules.stored.attributes) {
    // The input has none of this system's kind: the result must not make some up.
    if (actual.fields.count("Attributes")) {
      differences.push_back("\"" + path + "\": attributes " + (expected.attributes.empty() ? "none" : expected.attributes) +
                            " became " + actual.attributes);
    }
    return;
  }
  const bool letters_differ = letters_compared(expected, carried) && !rules.attributes_not_held.count(path) &&
                             expected.windows_letters != actual.windows_letters;
  const bool mode_differs = carried.unix_modes && expected.mode && expected.mode != actual.mode;
  if (letters_differ || mode_differs) {
    differences.push_back("\"" + path + "\": attributes " + expected.attributes + " became " + actual.attributes);
  }
}

const char* type_text(const listing_entry& entry) {
  if (entry.folder) return "a folder";
  return entry.link ? "a link" : "a file";
}

}  // namespace

std::optional<std::int64_t> parse_listed_time(std::string_view text) {
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length is tested first, which keeps the fixed positions after it inside the text.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || !read_number(text, 0, 4, year) || !read_number(text, 5, 2, month) ||
      !read_number(text, 8, 2, day) || !read_number(text, 11, 2, hour) || !read_number(text, 14, 2, minute) ||
      !read_number(text, 17, 2, second) || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  std::int64_t fraction = 0;
  if (text.size() > 19) {
    if (text[19] != '.') return std::nullopt;
    // The first digit after the point is worth 100000000 ns and each next one a tenth of that:
    // ".25" gives 200000000 + 50000000. From the tenth digit on the scale is 0, so further digits
    // add nothing.
    std::int64_t scale = 100000000;
    for (std::size_t at = 20; at < text.size(); ++at, scale /= 10) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      fraction += (text[at] - '0') * scale;
    }
  }
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ((days * 24 + hour) * 60 + minute) * 60 * 1000000000LL + second * 1000000000LL + fraction;
}

std::string format_listed_time(std::int64_t nanoseconds) {
  std::int64_t days = nanoseconds / 86400000000000LL;
  std::int64_t rest = nanoseconds % 86400000000000LL;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. Borrowing a day
  // mends it: -1 ns becomes day -1 with 86399999999999 ns, the last moment of 1969-12-31.
  if (rest < 0) {
    rest += 86400000000000LL;
    --days;
  }
  // The civil date of a day count (the inverse of days_from_civil).
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(shifted - era * 146097);
  // Takes out the leap days before dividing by 365. Day 1460, the leap day that closes the fourth
  // year, gives (1460 - 1) / 365 = 3 and so stays in that year.
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month 0 is March. Day 306 gives (1530 + 2) / 153 = 10, which the next lines turn into day 1 of
  // month 1; January and February then get back the year taken from them.
  const unsigned month_index = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
  const std::int64_t seconds = rest / 1000000000LL;
  // Seven decimals are steps of 100 ns; anything finer is cut off, not rounded.
  return format_text("%04lld-%02u-%02u %02lld:%02lld:%02lld.%07lld", static_cast<long long>(year), month, day,
                     static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                     static_cast<long long>(seconds % 60), static_cast<long long>(rest % 1000000000LL / 100));
}

verification_result compare_contents(const std::vector<listing_entry>& input, const std::vector<listing_entry>& result,
                                     bool skip_dirs, const comparison_rules& rules) {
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
    if (expected->folder != actual.folder || expected->link != actual.link) {
      differences.push_back("\"" + path + "\" is " + type_text(actual) + " in the result");
      continue;
    }
    if (!expected->folder) {
      if (expected->size != actual.size) {
        differences.push_back("\"" + path + "\": size " + size_text(*expected) + " became " + size_text(actual));
      }
      if (expected->crc != actual.crc) {
        differences.push_back("\"" + path + "\": CRC " + expected->crc + " became " + actual.crc);
      }
    }
    if (!rules.metadata) {
      if (!expected->folder && !same_time(expected->modified, actual.modified, rules.time_precision_ns, true)) {
        differences.push_back("\"" + path + "\": modified " + expected->modified + " became " + actual.modified);
      }
      continue;
    }
    compare_times(path, *expected, actual, rules, differences);
    compare_attributes(path, *expected, actual, rules, differences);
  }
  for (const auto& [path, entry] : got) {
    if (!wanted.count(path)) differences.push_back("unexpected \"" + path + "\"");
  }
  return verification;
}

std::string describe_differences(const verification_result& verification, std::size_t shown) {
  std::string text;
  const auto& differences = verification.differences;
  // The limit holds for the messages only; the count after them covers all the differences.
  for (std::size_t i = 0; i < differences.size() && i < shown; ++i) text += (i ? "; " : "") + differences[i];
  if (differences.size() > shown) text += "; ...";
  text +=
      " (" + std::to_string(differences.size()) + (differences.size() == 1 ? " difference)" : " differences in all)");
  return text;
}

verification_result test_against_input(runner& run, const std::string& archiver, const std::filesystem::path& archive,
                                       const std::vector<listing_entry>& input, bool skip_dirs,
                                       const comparison_rules& rules, std::vector<listing_entry>* entries) {
  verification_result verification;
  try {
    test_archive_integrity(run, archiver, archive);
    std::vector<listing_entry> listed = list_archive_typed(run, archiver, archive).entries;
    verification = compare_contents(input, listed, skip_dirs, rules);
    if (entries) *entries = std::move(listed);
  } catch (const run_incomplete_error&) {
    throw;  // the check itself did not finish: the archive is not judged
  } catch (const archive_error& error) {
    verification.differences.push_back(error.what());
  }
  return verification;
}

}  // namespace qm
