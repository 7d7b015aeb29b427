#pragma once
// What the process needs at start on this platform: its arguments as UTF-8 text, and a
// console that shows UTF-8 text. Lives as long as main.
#include <string>
#include <vector>

namespace qm {

class process_startup {
 public:
  process_startup(int argc, char** argv);
  ~process_startup();
  process_startup(const process_startup&) = delete;
  process_startup& operator=(const process_startup&) = delete;

  const std::string& program_name() const { return program_name_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::string program_name_;
  std::vector<std::string> arguments_;
  unsigned previous_output_code_page_ = 0;  // restored at the end (Windows), 0: untouched
};

}  // namespace qm
