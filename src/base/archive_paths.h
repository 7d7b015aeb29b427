#pragma once
// Every path of one input's processing, derived from the name it was given by. For a 7z
// archive the name is given without ".7z"; for any other archive it keeps its extension
// ("photos.zip"), so that results of inputs that differ only in their extension never
// share a name. Result archives, the work folder and every scratch file lie beside the
// input, or in the output folder when one is named: the input's folder is then only read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

inline constexpr const char* archive_ext = ".7z";
// Names in the work folder that begin with this are the program's own (its marker, its list
// files); an archive that holds one at its top level is refused, so that no extracted file
// ever bears one.
inline constexpr std::string_view own_name_prefix = ".qlmk-";
inline constexpr const char* archive_type = "7z";

// Whose group pass a checkpoint holds.
enum class checkpoint_of { search, quick_search };

struct archive_paths {
  // A 7z archive: "<name>.7z", extracted into "<name>~". run_tag tells apart the files of
  // runs that work on the same archive at the same time (the shards): "<name>~ (<tag>)",
  // "<name> (qlmk test, <tag>).7z". Empty for a whole run.
  // output_folder: where everything is written; empty: beside the input.
  explicit archive_paths(std::string given_name, std::string run_tag = {},
                         const std::filesystem::path& output_folder = {});
  // Any other input: `input` is the file or folder itself. A folder's files are searched
  // where they lie; any other input is extracted into "<name>~". The list files are
  // written to "<name>~".
  archive_paths(std::string given_name, const std::filesystem::path& input, bool search_in_place,
                const std::filesystem::path& output_folder = {});

  std::string name;                      // the base of every name below
  std::string tag;                       // run_tag
  std::filesystem::path output_base;     // "<name>" where it is written, absolute; every written name starts so
  std::filesystem::path archive;         // the given input, absolute
  std::filesystem::path work_folder;     // where the files to search lie, absolute
  std::filesystem::path scratch_folder;  // "<name>~": made by this program, holds the list files

  // The folder every file of the run is written to.
  std::filesystem::path output_folder() const { return output_base.parent_path(); }
  // "<name><suffix>" in the output folder.
  std::filesystem::path written(std::string_view suffix) const;

  // "<name> (qlmk <tag>).7z", absolute: every archive of this input that the program
  // writes beside it, results and scratch archives alike.
  std::filesystem::path tagged_archive(std::string_view tag) const;
  std::filesystem::path test_archive() const { return tagged_archive("test"); }
  std::filesystem::path backup_archive() const { return tagged_archive("bkp"); }
  std::filesystem::path best_archive() const { return tagged_archive("best"); }
  // "best2": the smallest result of a group's codec cycle so far.
  std::filesystem::path best_turn_archive() const { return tagged_archive("best2"); }
  std::filesystem::path final_archive() const { return tagged_archive("final best"); }
  // The tar inside a compressed tarball, while it is being unpacked.
  std::filesystem::path inner_archive() const;
  // The list of the files whose CRCs the archiver computes for the verification.
  std::filesystem::path hash_list() const;
  // The groups built so far, kept between groups so that an interrupted run can go on: the
  // search's ("checkpoint"), or the quick search's that runs beside a full search ("quick
  // checkpoint"), so that neither replaces the other's.
  std::filesystem::path checkpoint_archive(checkpoint_of search = checkpoint_of::search) const {
    return tagged_archive(search == checkpoint_of::search ? "checkpoint" : "quick checkpoint");
  }
  // The next checkpoint while it takes the place of the one before ("checkpoint new").
  std::filesystem::path new_checkpoint_archive(checkpoint_of search = checkpoint_of::search) const {
    return tagged_archive(search == checkpoint_of::search ? "checkpoint new" : "quick checkpoint new");
  }
  // "<name> (qlmk records).jsonl", or "<name> (qlmk records, <tag>).jsonl": this run's
  // records of finished per-file searches.
  std::filesystem::path records_file() const;
  // "<name> (qlmk records new).jsonl": a records file rewritten without the records a good
  // run made, until it takes the old one's name.
  std::filesystem::path records_rewrite_file() const;
  // Every records file of this archive that lies beside it: the whole runs' and every
  // shard's.
  std::vector<std::filesystem::path> all_records_files() const;

  // An item of the work folder, joined with the platform's separator.
  std::filesystem::path item(std::string_view relative) const;
  // ".qlmk-<n>.lst" in the scratch folder: 0 names the folders, 1.. the groups. Not
  // "<n>.lst": an archive may hold a file of that name, which extraction puts there.
  std::filesystem::path list_file(std::uint32_t number) const;
  // How a run inside the work folder names that list file: "@.qlmk-<n>.lst" when the list
  // files lie there, the full path otherwise.
  std::string list_argument(std::uint32_t number) const;
  // The files are searched where they are: nothing is extracted into the work folder.
  bool searched_in_place() const { return work_folder != scratch_folder; }
};

// The UTF-8 text of a path, for argument lists and messages.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

}  // namespace qm
