#pragma once
// A fingerprint of a file's content, to know whether an earlier run's result for a file
// still holds for it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// "xxh3-128:<32 hex digits>" of the file's bytes; for a symbolic link, of the text it
// points to (the link is what gets archived). Nothing when it cannot be read.
std::optional<std::string> content_hash(const std::filesystem::path& path);

// The same fingerprint of a text.
std::string text_hash(std::string_view text);

// text_hash of a text that grows: the pieces added so far, one after the other, each hashed
// once however often the fingerprint is asked for.
class text_hasher {
 public:
  text_hasher();
  ~text_hasher();
  text_hasher(text_hasher&&) noexcept;
  text_hasher& operator=(text_hasher&&) noexcept;
  void add(std::string_view piece);
  std::string digest() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace qm
