#include "helpers/scripted_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/archive_paths.h"

namespace qm::testing {
namespace {

std::uint32_t scripted_crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void append_little_endian(std::string& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void write_minimal_seven_zip_archive(const std::filesystem::path& path, std::uint64_t size) {
  constexpr std::uint64_t start_header = 32;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (size < start_header || size == start_header + 1) {
    ADD_FAILURE() << "no 7z archive has " << size << " bytes: a scripted size is 32, or 34 and more";
    return;
  }
  // The smallest header that says "no files": kHeader, kEnd.
  const std::string end_header = size > start_header ? std::string("\x01\x00", 2) : std::string();
  const std::uint64_t padding = size - start_header - end_header.size();
  std::string figures;
  append_little_endian(figures, padding, 8);
  append_little_endian(figures, end_header.size(), 8);
  append_little_endian(figures, scripted_crc32(end_header), 4);
  std::string header = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C', 0, 4};
  append_little_endian(header, scripted_crc32(figures), 4);
  file << header << figures;
  // The padding is a hole: scripted sizes may be many gibibytes.
  file.seekp(static_cast<std::streamoff>(size - end_header.size()));
  file << end_header;
}

run_result scripted_runner::run(const run_request& request, const output_sink& on_output) {
  if (interrupted_) {
    run_result refused;
    refused.interrupted = true;
    return refused;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  if (delay) std::this_thread::sleep_for(delay(request));
  const std::optional<std::uint64_t> size = rule_(request);
  run_result result;
  if (cpu_seconds) result.cpu_seconds = cpu_seconds(request);
  if (request.stop_at && clock && clock() >= *request.stop_at) {
    result.out_of_time = true;
    result.exit_status = 137;
    return result;
  }
  if (!size) {
    result.exit_status = 2;
    result.error_text = "ERROR: scripted failure\n";
    return result;
  }
  if (!request.output.empty()) {
    write_minimal_seven_zip_archive(request.output, *size);
  }
  if (on_output) on_output(output ? output(request) : std::string("  50% 1 + file\n"));
  result.exit_status = 0;
  return result;
}

std::vector<run_request> scripted_runner::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> scripted_runner::command_lines() const {
  std::vector<std::string> lines;
  // Works on the copy requests() returns, so the lock isn't held while joining.
  for (const auto& request : requests()) {
    std::string line;
    for (const auto& arg : request.args) line += (line.empty() ? "" : " ") + arg;
    lines.push_back(line);
  }
  return lines;
}

std::string argument_with(const run_request& request, const std::string& needle) {
  for (const auto& arg : request.args) {
    if (arg.find(needle) != std::string::npos) return arg;
  }
  return "";
}

}  // namespace qm::testing
