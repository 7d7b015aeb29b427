#pragma once
// Every command the program gives 7-Zip, built in one place: the switches every compressing
// run shares, the archive a run writes and what it reads. A command that writes an archive
// knows which of its arguments names it, so that a trial can be sent to a scratch archive
// of its own without anyone editing the argument list.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "platform/runner.h"
#include "sevenzip/archiver_identity.h"
#include "sevenzip/readers.h"
#include "sevenzip/search_settings.h"
#include "sevenzip/stored_fields.h"

namespace qm {

// The argument that names the archive a run writes: `prefix` followed by its path.
struct target_argument {
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::size_t index = none;  // none: no argument names it
  std::string prefix;
};

// A run of 7-Zip; request.output is the archive it writes, when it writes one.
struct seven_zip_command {
  run_request request;
  target_argument target;

  // Makes the run write `archive` instead: its output and the argument that names it.
  void write_to(const std::filesystem::path& archive);
};

// What a compressing run reads, as its last argument: the files a list file names, or one
// file.
struct run_input {
  std::string argument;
  static run_input list_file(const std::filesystem::path& list) { return {"@" + path_text(list)}; }
  static run_input file(const std::filesystem::path& file) { return {path_text(file)}; }
};

// Where "-mf=off" (no filter of the archiver's own choosing) stands; the per-file
// baseline has always named it first.
enum class auto_filter_off { no, first, after_threads };

// The switches that store those fields ("-mtm=off", "-mtc=on", "-mta=on", "-mtr=off"), none
// for 7-Zip's defaults. With access times, "-ssp": the archiver's own reading leaves them as
// they are where it can.
std::vector<std::string> stored_fields_switches(const stored_fields& fields);

// What a compressing run adds to the switches every such run shares.
struct compression_run {
  auto_filter_off mf_off = auto_filter_off::no;
  std::optional<bool> solid;    // "-ms=on" (the per-file trials), "-ms=off" (/fast's batches)
  bool from_list_file = false;  // "-scsUTF-8": the names come from a list file
  std::vector<std::string> method;
  stored_fields stored;  // of the runs whose archive may become the result
};

// "-t7z [-mf=off] -mx=9 -mmt=off [-mf=off] [-ms=on|off] [-scsUTF-8] <method> [<stored>] -spd -snl".
std::vector<std::string> compression_switches(const compression_run& run);

// One file compressed alone into `target`: "a -r0 -bsp1 <switches> -- <target> <file>".
seven_zip_command file_compression_command(const std::string& archiver, const compression_run& run,
                                           const std::filesystem::path& target, const std::filesystem::path& file);

// Files named by a list file relative to `folder`, into `target`:
// "a -r0 -bsp1 <switches> <target> @<list>". No "--": it would make the list file a name;
// `target` must be absolute.
seven_zip_command batch_compression_command(const std::string& archiver, const compression_run& run,
                                            const std::filesystem::path& folder, const std::filesystem::path& target,
                                            const std::filesystem::path& list);

// One group added from `folder`: read from `base` and written with the input added to
// `target` in one run ("a <base> -u- -up1q1r2x1y2z1w2!<target> -r0 -bsp1 <switches> <input>"),
// or, without a base, into `target` alone ("a -r0 -uz1 -bsp1 <switches> <target> <input>").
seven_zip_command group_compression_command(const std::string& archiver, const compression_run& run,
                                            const std::filesystem::path& folder, const std::filesystem::path& base,
                                            const std::filesystem::path& target, const run_input& input);

// What a user would type, 7-Zip choosing the rest itself but the threads, which would make
// the archive differ between machines: "a -bsp1 -t7z <switches> -mmt=off [<stored>] -scsUTF-8
// -spd -snl <target> <input>", from `folder`.
seven_zip_command own_choice_compression_command(const std::string& archiver, const std::vector<std::string>& switches,
                                                 const std::filesystem::path& folder,
                                                 const std::filesystem::path& target, const run_input& input,
                                                 const stored_fields& times = {});

// The switches that keep 7-Zip's automatic filters, in front of a one-shot's `codec_id`, within
// what the result may hold: "-myv=<release>" for a reader target where this 7-Zip takes it, and
// "-mf=off" where a filter it may still choose is one the target cannot decode in front of the
// codec, or where the cap on decoding memory is below the dictionary of BCJ2's streams.
std::vector<std::string> automatic_filter_switches(const archiver_identity& archiver, const search_settings& settings,
                                                   std::uint8_t codec_id);
// The dictionary 7-Zip gives the two LZMA streams of a BCJ2 it chooses by itself (1 MiB).
inline constexpr std::uint64_t automatic_bcj2_stream_dictionary = std::uint64_t{1} << 20;

// Adds the folders a list file names, with their attributes and times, to `archive`, from
// `folder`; the files inside them already there stay as they are ("-ux1y1z1w1"). `excluded`, when
// not empty, lists what must stay out.
run_request folder_entries_command(const std::string& archiver, const std::filesystem::path& folder,
                                   const std::filesystem::path& archive, const run_input& folders,
                                   const std::filesystem::path& excluded, const stored_fields& times = {});

// Extracts the whole archive into `folder`. `links_checked`: every link target was checked
// by the program, so 7-Zip's own refusal of links it cannot prove harmless is lifted
// ("-snld20", for an archiver that takes it).
run_request extraction_command(const std::string& archiver, const std::filesystem::path& archive,
                               const std::filesystem::path& folder, bool links_checked = false);
// Writes the stored data of the named entries to standard output, one after the other in
// the archive's order, touching no file: for a symbolic link, its target.
run_request stored_data_command(const std::string& archiver, const std::filesystem::path& archive,
                                const std::vector<std::string>& names);
// Extracts only the files a list file names into `folder`.
run_request listed_extraction_command(const std::string& archiver, const std::filesystem::path& archive,
                                      const std::filesystem::path& folder, const std::filesystem::path& list,
                                      bool links_checked = false);

// The technical listing of an archive ("l -slt"), names in UTF-8.
run_request listing_command(const std::string& archiver, const std::filesystem::path& archive);
// The plain listing ("l -ba"), names in UTF-8: one line per entry, whose attribute column
// shows a folder also where the archive stores no attributes.
run_request plain_listing_command(const std::string& archiver, const std::filesystem::path& archive);
// Tests every entry of an archive.
run_request integrity_test_command(const std::string& archiver, const std::filesystem::path& archive);
// Tests every entry and prints the sum of the CRC-32s of their data ("-scrcCRC32").
run_request data_hash_test_command(const std::string& archiver, const std::filesystem::path& archive);
// Sizes and CRC-32s of the files a list file names, relative to `folder`.
run_request hashing_command(const std::string& archiver, const std::filesystem::path& folder,
                            const std::filesystem::path& list);
// 7-Zip alone, which prints its banner.
run_request banner_command(const std::string& archiver);

}  // namespace qm
