#pragma once
// A console whose output the test reads back.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/console.h"

namespace qm::testing {

// The lines as a terminal shows them at the end: for each line the text after its last
// carriage return; lines left blank by status clearing are dropped.
std::vector<std::string> visible_lines(const std::string& text);
// The same without the summary's lines that differ from run to run of the same decisions:
// its time ("Result:") and what the runs cost ("Cost:").
std::vector<std::string> decision_lines(const std::string& text);

// Where the captured output pretends to go: by default a pipe read with "/progress"
// (every status byte is written, nothing is blanked before a result line).
enum class capture_target { progress_pipe, log_file, terminal };

class console_capture {
 public:
  explicit console_capture(capture_target target = capture_target::progress_pipe)
      : console_([this](std::string_view text) { append(out_, text); },
                 [this](std::string_view text) { append(err_, text); }, target == capture_target::terminal) {
    console_.set_mode({.force_progress = target == capture_target::progress_pipe});
  }
  console& get() { return console_; }
  std::string out() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() const {
    std::lock_guard lock(mutex_);
    return err_;
  }
  std::vector<std::string> visible_lines() const { return testing::visible_lines(out()); }

 private:
  void append(std::string& target, std::string_view text) {
    std::lock_guard lock(mutex_);
    target.append(text);
  }
  mutable std::mutex mutex_;
  std::string out_, err_;
  console console_;
};

}  // namespace qm::testing
