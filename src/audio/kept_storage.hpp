// Arrays a converter keeps from one call to the next, so that a steady stream of buffers
// allocates nothing once the first buffers have set the sizes.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace sac::audio {

// Storage up to this size is kept between a converter's calls: more than any real buffer needs (a
// second of 192 kHz mono is 768 KiB of floats), far less than the conversion's own cap allows.
inline constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

// Sizes `v` to `size`, reusing its storage; storage grown beyond what is kept is given back as
// soon as an ordinary size comes again.
template <typename T>
std::span<T> keptSized(std::vector<T>& v, std::size_t size) {
  if (v.capacity() * sizeof(T) > kKeptBytes && size * sizeof(T) <= kKeptBytes) {
    std::vector<T>().swap(v);
  }
  v.resize(size);
  return v;
}

}  // namespace sac::audio
