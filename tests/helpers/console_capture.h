#pragma once
// A console whose output the test reads back.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archiver/console.h"

namespace qm::testing {

class console_capture {
 public:
  console_capture()
      : console_([this](std::string_view text) { append(out_, text); },
                 [this](std::string_view text) { append(err_, text); }) {}
  console& get() { return console_; }
  std::string out() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() const {
    std::lock_guard lock(mutex_);
    return err_;
  }
  // The lines as a terminal shows them at the end: for each line the text after its
  // last carriage return; lines left blank by status clearing are dropped.
  std::vector<std::string> visible_lines() const;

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
