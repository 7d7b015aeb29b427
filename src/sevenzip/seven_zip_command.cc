#include "sevenzip/seven_zip_command.h"

#include <initializer_list>

namespace qm {
namespace fs = std::filesystem;
namespace {

// The charset switch for list files ("@n.lst"): we always write them as UTF-8.
constexpr const char* list_charset_switch = "-scsUTF-8";
// Names on the command line and in list files are literal: "a*b" names one file.
constexpr const char* literal_names_switch = "-spd";
// A symbolic link is stored as the link it is, never as the file it points to.
constexpr const char* links_as_links_switch = "-snl";
// 7-Zip for Windows writes names to a pipe in the console's code page otherwise, which
// cannot hold every name.
constexpr const char* output_charset_switch = "-sccUTF-8";
// An empty password, so that an encrypted archive fails at once instead of asking.
constexpr const char* no_password_switch = "-p";
// Percentages on standard output, for the progress bar.
constexpr const char* progress_switch = "-bsp1";
// Links whose targets the program checked itself; 7-Zip from 25.01 on refuses some that stay
// inside the archive (".", "../real/f") without it.
constexpr const char* checked_links_switch = "-snld20";
// One thread: 7-Zip's LZMA2 splits its data into blocks by the threads it uses, so only a
// fixed count makes the same archive on every machine and in a one-CPU job step.
constexpr const char* single_thread_switch = "-mmt=off";

// Reads the archive built so far and writes it, with the input added, to a new archive:
// the same actions as a plain "a" (which updates in place), so the result is the same
// archive a copy updated in place would be, without the copy.
constexpr const char* update_into_prefix = "-up1q1r2x1y2z1w2!";

// Builds one command's arguments in order, and notes the one that names its output.
class command_line {
 public:
  command_line(const std::string& archiver, const fs::path& folder) {
    command_.request.program = archiver;
    command_.request.working_dir = folder;
  }

  command_line& add(std::initializer_list<std::string> words) {
    args().insert(args().end(), words);
    return *this;
  }
  command_line& add(const std::vector<std::string>& words) {
    args().insert(args().end(), words.begin(), words.end());
    return *this;
  }
  command_line& add_target(const fs::path& archive, const std::string& prefix = {}) {
    command_.target = {args().size(), prefix};
    args().push_back(prefix + path_text(archive));
    command_.request.output = archive;
    return *this;
  }

  seven_zip_command command() && { return std::move(command_); }
  run_request request() && { return std::move(command_.request); }

 private:
  std::vector<std::string>& args() { return command_.request.args; }

  seven_zip_command command_;
};

// "-o<folder> [selection] -- <archive>" after "x -y -bsp1 -p".
command_line extraction_line(const std::string& archiver, const fs::path& archive, const fs::path& folder,
                             const std::vector<std::string>& selection) {
  command_line line(archiver, {});
  line.add({"x", "-y", progress_switch, no_password_switch, "-o" + path_text(folder)}).add(selection);
  line.add({"--", path_text(archive)});
  return line;
}

}  // namespace

void seven_zip_command::write_to(const fs::path& archive) {
  request.output = archive;
  if (target.index < request.args.size()) request.args[target.index] = target.prefix + path_text(archive);
}

std::vector<std::string> stored_fields_switches(const stored_fields& fields) {
  std::vector<std::string> args;
  if (!fields.modified) args.push_back("-mtm=off");
  if (fields.created) args.push_back("-mtc=on");
  if (fields.accessed) args.insert(args.end(), {"-mta=on", "-ssp"});
  if (!fields.attributes) args.push_back("-mtr=off");
  return args;
}

std::vector<std::string> compression_switches(const compression_run& run) {
  std::vector<std::string> args = {std::string("-t") + archive_type};
  if (run.mf_off == auto_filter_off::first) args.push_back("-mf=off");
  args.insert(args.end(), {"-mx=9", single_thread_switch});
  if (run.mf_off == auto_filter_off::after_threads) args.push_back("-mf=off");
  if (run.solid) args.push_back(*run.solid ? "-ms=on" : "-ms=off");
  if (run.from_list_file) args.push_back(list_charset_switch);
  args.insert(args.end(), run.method.begin(), run.method.end());
  const std::vector<std::string> stored = stored_fields_switches(run.stored);
  args.insert(args.end(), stored.begin(), stored.end());
  args.insert(args.end(), {literal_names_switch, links_as_links_switch});
  return args;
}

seven_zip_command file_compression_command(const std::string& archiver, const compression_run& run,
                                           const fs::path& target, const fs::path& file) {
  command_line line(archiver, {});
  line.add({"a", "-r0", progress_switch}).add(compression_switches(run)).add({"--"});
  return std::move(line.add_target(target).add({path_text(file)})).command();
}

seven_zip_command batch_compression_command(const std::string& archiver, const compression_run& run,
                                            const fs::path& folder, const fs::path& target, const fs::path& list) {
  command_line line(archiver, folder);
  line.add({"a", "-r0", progress_switch}).add(compression_switches(run));
  return std::move(line.add_target(target).add({run_input::list_file(list).argument})).command();
}

seven_zip_command group_compression_command(const std::string& archiver, const compression_run& run,
                                            const fs::path& folder, const fs::path& base, const fs::path& target,
                                            const run_input& input) {
  command_line line(archiver, folder);
  line.add({"a"});
  if (!base.empty()) {
    line.add({path_text(base), "-u-"}).add_target(target, update_into_prefix).add({"-r0", progress_switch});
    line.add(compression_switches(run));
  } else {
    line.add({"-r0", "-uz1", progress_switch}).add(compression_switches(run)).add_target(target);
  }
  return std::move(line.add({input.argument})).command();
}

seven_zip_command own_choice_compression_command(const std::string& archiver, const std::vector<std::string>& switches,
                                                 const fs::path& folder, const fs::path& target,
                                                 const run_input& input, const stored_fields& times) {
  command_line line(archiver, folder);
  line.add({"a", progress_switch, std::string("-t") + archive_type}).add(switches).add({single_thread_switch});
  line.add(stored_fields_switches(times));
  line.add({list_charset_switch, literal_names_switch, links_as_links_switch});
  return std::move(line.add_target(target).add({input.argument})).command();
}

std::vector<std::string> automatic_filter_switches(const archiver_identity& archiver, const search_settings& settings,
                                                   std::uint8_t codec_id) {
  std::vector<std::string> args;
  bool filters_off = settings.decode_memory_cap && *settings.decode_memory_cap < automatic_bcj2_stream_dictionary;
  if (settings.compat) {
    // The filters this 7-Zip may add: those of its "-myv" release, or of its own.
    archiver_release newest = archiver.version.major * 100 + archiver.version.minor;
    if (archiver.takes_myv()) {
      newest = automatic_filters_release(*settings.compat);
      args.push_back("-myv=" + std::to_string(newest));
    }
    for (const filter_row& row : filter_table) {
      if (row.decoded_since <= newest && !target_reads_chain(*settings.compat, row.id, codec_id)) filters_off = true;
    }
  }
  if (filters_off) args.emplace_back("-mf=off");
  return args;
}

run_request folder_entries_command(const std::string& archiver, const fs::path& folder, const fs::path& archive,
                                   const run_input& folders, const fs::path& excluded, const stored_fields& times) {
  command_line line(archiver, folder);
  // Every file already in the archive is kept as it is, whatever the times say: an archive
  // without modification times has none to compare, and 7-Zip would pack such a file again,
  // with its own method, breaking the solid block it shares.
  line.add({"a", "-r", "-ux1y1z1w1", progress_switch})
      .add(compression_switches({auto_filter_off::no, std::nullopt, true, {}, times}));
  line.add({path_text(archive), folders.argument});
  if (!excluded.empty()) line.add({"-x" + run_input::list_file(excluded).argument});
  return std::move(line).request();
}

run_request extraction_command(const std::string& archiver, const fs::path& archive, const fs::path& folder,
                               bool links_checked) {
  std::vector<std::string> selection;
  if (links_checked) selection.push_back(checked_links_switch);
  return std::move(extraction_line(archiver, archive, folder, selection)).request();
}

run_request stored_data_command(const std::string& archiver, const fs::path& archive,
                                const std::vector<std::string>& names) {
  command_line line(archiver, {});
  line.add({"x", "-so", no_password_switch, literal_names_switch, "--", path_text(archive)});
  return std::move(line.add(names)).request();
}

run_request listed_extraction_command(const std::string& archiver, const fs::path& archive, const fs::path& folder,
                                      const fs::path& list, bool links_checked) {
  // "-i@": after "--" a list file would be taken for a name.
  std::vector<std::string> selection = {list_charset_switch, literal_names_switch, "-i" + run_input::list_file(list).argument};
  if (links_checked) selection.push_back(checked_links_switch);
  return std::move(extraction_line(archiver, archive, folder, selection)).request();
}

run_request listing_command(const std::string& archiver, const fs::path& archive) {
  command_line line(archiver, {});
  return std::move(line.add({"l", "-slt", output_charset_switch, no_password_switch, "--", path_text(archive)})).request();
}

run_request plain_listing_command(const std::string& archiver, const fs::path& archive) {
  command_line line(archiver, {});
  return std::move(line.add({"l", "-ba", output_charset_switch, no_password_switch, "--", path_text(archive)})).request();
}

run_request integrity_test_command(const std::string& archiver, const fs::path& archive) {
  command_line line(archiver, {});
  return std::move(line.add({"t", no_password_switch, "--", path_text(archive)})).request();
}

run_request data_hash_test_command(const std::string& archiver, const fs::path& archive) {
  command_line line(archiver, {});
  return std::move(line.add({"t", "-scrcCRC32", no_password_switch, "--", path_text(archive)})).request();
}

run_request hashing_command(const std::string& archiver, const fs::path& folder, const fs::path& list) {
  command_line line(archiver, folder);
  line.add({"h", "-scrcCRC32", output_charset_switch, list_charset_switch, literal_names_switch, links_as_links_switch,
            run_input::list_file(list).argument});
  return std::move(line).request();
}

run_request banner_command(const std::string& archiver) { return command_line(archiver, {}).request(); }

}  // namespace qm
