#include "base/content_hash.h"

#include <fstream>
#include <memory>
#include <new>
#include <vector>

#include <xxhash.h>

#include "base/archive_paths.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t read_chunk_bytes = 1 << 20;
constexpr std::string_view link_tag = "symbolic link: ";

struct state_deleter {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

std::string hash_text(XXH128_hash_t hash) {
  XXH128_canonical_t canonical;
  // The canonical form is big-endian, so the text is the same on every platform.
  XXH128_canonicalFromHash(&canonical, hash);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "xxh3-128:";
  for (const unsigned char byte : canonical.digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

}  // namespace

std::string text_hash(std::string_view text) { return hash_text(XXH3_128bits(text.data(), text.size())); }

struct text_hasher::state {
  XXH3_state_t* xxh = XXH3_createState();
  state() = default;
  state(const state&) = delete;
  state& operator=(const state&) = delete;
  ~state() { XXH3_freeState(xxh); }
};

text_hasher::text_hasher() : state_(std::make_unique<state>()) {
  if (state_->xxh == nullptr || XXH3_128bits_reset(state_->xxh) != XXH_OK) throw std::bad_alloc();
}
text_hasher::~text_hasher() = default;
text_hasher::text_hasher(text_hasher&&) noexcept = default;
text_hasher& text_hasher::operator=(text_hasher&&) noexcept = default;

void text_hasher::add(std::string_view piece) { XXH3_128bits_update(state_->xxh, piece.data(), piece.size()); }

std::string text_hasher::digest() const { return hash_text(XXH3_128bits_digest(state_->xxh)); }

std::optional<std::string> content_hash(const fs::path& path) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) return std::nullopt;
    return text_hash(std::string(link_tag) + path_text(target));
  }
  // Only a file is read: a pipe would wait for a writer.
  if (!fs::is_regular_file(fs::status(path, error))) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::unique_ptr<XXH3_state_t, state_deleter> state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
  std::vector<char> chunk(read_chunk_bytes);
  while (file) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::streamsize got = file.gcount();
    if (got <= 0) break;
    XXH3_128bits_update(state.get(), chunk.data(), static_cast<std::size_t>(got));
  }
  if (file.bad()) return std::nullopt;
  return hash_text(XXH3_128bits_digest(state.get()));
}

}  // namespace qm
