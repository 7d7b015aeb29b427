#include "pipeline/keeping/work_folder.h"

#include <cinttypes>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "platform/file_utils.h"
#include "base/text_format.h"
#include "trials/trial_engine.h"
#include "platform/process_identity.h"
#include "pipeline/keeping/scratch_guard.h"

namespace qm {
namespace fs = std::filesystem;
using json = nlohmann::json;
namespace {

// Written by write_marker and compared by read_marker, so changing it makes existing markers
// unreadable and their folders refused.
constexpr const char* marker_program = "quillmark";

struct marker {
  std::string archive;
  std::string host;
  process_instance process;
  std::vector<std::string> scratch;  // names beside the archive the run may have made
};

// A missing file, broken JSON, a missing required key and a value of the wrong type all give
// nothing, which the caller takes as a folder it must leave alone.
std::optional<marker> read_marker(const fs::path& folder) {
  std::ifstream in(folder / marker_name, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions off, bad JSON gives a discarded value, which fails the object test below.
  const json object = json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  try {
    if (object.at("program").get<std::string>() != marker_program) return std::nullopt;
    marker found{object.at("archive").get<std::string>(), object.at("host").get<std::string>(),
                 {object.at("process").get<std::uint64_t>(), 0, {}}, {}};
    // Markers of older versions name the process by its id alone.
    if (object.contains("started")) found.process.started = object.at("started").get<std::uint64_t>();
    if (object.contains("boot")) found.process.boot = object.at("boot").get<std::string>();
    if (object.contains("scratch")) found.scratch = object.at("scratch").get<std::vector<std::string>>();
    return found;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string refusal(const archive_paths& paths, const std::string& why) {
  return "the work folder \"" + path_text(paths.scratch_folder) + "\" already exists" + (why.empty() ? "" : " " + why) +
         "; it is left as it is. Move it away and try again";
}

}  // namespace

// ".qlmk-run" matches, "docs/.qlmk-run" does not. substr stops at the end of a short name, which
// then just compares unequal.
bool is_own_item(std::string_view item) {
  return item.substr(0, own_name_prefix.size()) == own_name_prefix && item.find('/') == std::string_view::npos;
}

void check_own_names(const std::vector<listing_entry>& entries) {
  for (const auto& entry : entries) {
    if (is_own_item(entry.path)) {
      throw archive_error("the archive holds \"" + one_line(entry.path) + "\", a name the program keeps for itself");
    }
  }
}

void take_over_leftover(const archive_paths& paths, console& out) {
  if (!exists_no_follow(paths.scratch_folder)) return;
  if (!is_folder(paths.scratch_folder)) throw archive_error(refusal(paths, "and is not a folder"));
  const auto found = read_marker(paths.scratch_folder);
  if (!found || found->archive != path_text(paths.archive)) throw archive_error(refusal(paths, ""));
  if (found->host != this_host_name()) {
    throw archive_error(refusal(paths, "(left by a run on the machine \"" + found->host +
                                           "\"; if that run has ended, remove the folder)"));
  }
  if (process_running(found->process)) {
    throw archive_error(
        refusal(paths, format_text("(process %" PRIu64 " is still working on this archive)", found->process.id)));
  }
  // What the dead run made beside the archive goes with its folder. The marker is only a
  // file: a name in it that is not one of this archive's scratch names is ignored.
  for (const std::string& name : found->scratch) {
    if (is_scratch_name(paths, name)) remove_scratch_name(paths.tagged_archive("test").parent_path() / path_from_text(name));
  }
  std::error_code error;
  remove_tree(paths.scratch_folder, error);
  if (error) throw archive_error("cannot remove the work folder left by an earlier run: " + error.message());
  out.print(format_text("Taking over from an earlier run on this archive (process %" PRIu64
                        ") that ended without cleaning up.\n",
                        found->process.id));
}

void write_marker(const archive_paths& paths, const std::vector<fs::path>& scratch) {
  const process_instance self = this_process();
  std::vector<std::string> names;
  // Only file names are stored, since the take-over joins them to the archive's own folder.
  for (const fs::path& name : scratch) names.push_back(path_text(name.filename()));
  const json object = {{"program", marker_program}, {"archive", path_text(paths.archive)},
                       {"host", this_host_name()},  {"process", self.id},
                       {"started", self.started},   {"boot", self.boot},
                       {"scratch", names}};
  std::ofstream file(paths.scratch_folder / marker_name, std::ios::binary | std::ios::trunc);
  // The replace handler substitutes bytes that are not valid UTF-8, where dump would otherwise
  // throw.
  file << object.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  // Closing flushes the buffer, so a failed write shows in the test that follows.
  file.close();
  if (!file) throw archive_error("cannot write into the work folder \"" + path_text(paths.scratch_folder) + "\"");
}

}  // namespace qm
