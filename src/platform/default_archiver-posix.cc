/*
 * Names 7zz unless 7z alone is found.
 */
#include <string>

#include "platform/program_location.h"
#include "platform/default_archiver.h"

namespace qm {
namespace {

// A location equal to the bare name counts as not found.
bool on_path(const std::string& program) { return program_location(program) != program; }

}  // namespace

std::string default_archiver_path() { return on_path("7zz") || !on_path("7z") ? "7zz" : "7z"; }

}  // namespace qm
