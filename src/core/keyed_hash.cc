// The hash reads the text eight bytes at a time and folds each word into the state with a 128-bit
// multiply against a key-dependent constant (the "multiply and fold" step of the wyhash family);
// the tail is read as one short word. It is fast and spreads well; it makes no cryptographic claim.
#include "core/keyed_hash.h"

#include <cstring>
#include <random>

namespace kestrova::core {
namespace {

constexpr std::uint64_t kPrime0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kPrime1 = 0xe7037ed1a0b428dbULL;

std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t splitmix64(std::uint64_t& state) noexcept {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

const HashKeys& process_hash_keys() noexcept {
  static const HashKeys keys = [] {
    std::random_device source;
    std::uint64_t state = (static_cast<std::uint64_t>(source()) << 32) ^ source();
    const std::uint64_t k0 = splitmix64(state);
    const std::uint64_t k1 = splitmix64(state);
    return HashKeys{k0, k1};
  }();
  return keys;
}

std::uint64_t keyed_hash(std::string_view text, const HashKeys& keys) noexcept {
  std::uint64_t state = keys.k0 ^ fold(text.size() ^ kPrime0, keys.k1 ^ kPrime1);
  const char* data = text.data();
  std::size_t left = text.size();
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data, 8);
    state = fold(state ^ word ^ kPrime0, keys.k1 ^ kPrime1);
    data += 8;
    left -= 8;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, left);
    state = fold(state ^ word ^ kPrime1, keys.k1 ^ kPrime0);
  }
  return fold(state ^ kPrime0, keys.k0 ^ kPrime1);
}

}  // namespace kestrova::core
