#include "cli/arguments.h"

#include "base/archive_paths.h"
#include "platform/file_utils.h"
#include "platform/path_conventions.h"

namespace qm {
namespace {

bool is_file(const std::string& text) {
  std::error_code error;
  return std::filesystem::is_regular_file(path_from_text(text), error);
}

bool ends_with_ext(std::string_view text) {
  const std::string_view ext = archive_ext;
  // The strict comparison refuses a bare ".7z", which would leave an empty name.
  return text.size() > ext.size() && text.substr(text.size() - ext.size()) == ext;
}

// The archive an argument names, when it names an existing one.
std::optional<std::string> existing_archive(std::string_view argument) {
  const std::string text(argument);
  // Tried first, so "a.7z" names "a.7z.7z" when that exists; otherwise the next line turns it into
  // "a".
  if (is_file(text + archive_ext)) return text;
  if (ends_with_ext(text) && is_file(text)) return text.substr(0, text.size() - std::string_view(archive_ext).size());
  return std::nullopt;
}

// An existing input other than a 7z archive: a file of another format, or a folder (or
// something else that exists, refused later).
std::optional<input_kind> other_input(std::string_view argument) {
  std::error_code error;
  const auto status = std::filesystem::status(path_from_text(argument), error);
  if (error) return std::nullopt;
  if (std::filesystem::is_regular_file(status)) return input_kind::other_archive;
  if (std::filesystem::is_directory(status)) return input_kind::folder;
  // A pipe, device or socket: an input the run refuses by name, never opens.
  if (std::filesystem::exists(status)) return input_kind::other_archive;
  return std::nullopt;
}

}  // namespace

classified_argument classify_argument(std::string_view argument) {
  if (!argument.empty() && argument.front() == '/') {
    if (slash_may_begin_a_path()) {
      if (auto name = existing_archive(argument)) return {argument_kind::archive, *name};
      // "/" alone is the bare switch, never the root folder.
      if (argument.size() > 1) {
        if (auto kind = other_input(argument)) return {argument_kind::archive, std::string(argument), *kind};
      }
    }
    // A "/" argument that names nothing on disk ends here, a mistyped absolute path included.
    return {argument_kind::switch_argument, {}};
  }
  if (auto name = existing_archive(argument)) return {argument_kind::archive, *name};
  if (auto kind = other_input(argument)) return {argument_kind::archive, std::string(argument), *kind};
  // A name that matches nothing is still returned as a 7z input, so callers see it as an input and
  // not as a switch.
  return {argument_kind::archive, std::string(argument)};
}

bool is_help_argument(std::string_view argument) {
  return argument == "/?" || argument == "-h" || argument == "--help";
}

}  // namespace qm
