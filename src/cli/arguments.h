#pragma once
// Which command-line arguments are archive names, and which archive they name.
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/inputs/input.h"

namespace qm {

enum class argument_kind { archive, switch_argument };

struct classified_argument {
  argument_kind kind;
  std::string archive_name;  // without ".7z" for 7z archives, as given for other inputs
  input_kind input = input_kind::seven_zip;
};

// An argument beginning with "/" is a switch, unless (on POSIX, where absolute paths
// begin with "/") it names an existing archive. A name given with its ".7z" (tab
// completion) is taken as that archive when the name plus ".7z" does not exist. Any
// other existing file is an archive of another format, an existing folder a folder.
classified_argument classify_argument(std::string_view argument);

bool is_help_argument(std::string_view argument);

}  // namespace qm
