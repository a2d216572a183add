#pragma once
// How much per-thread scratch a kernel may keep between calls: what the largest tile needs.
// Tiles are at most 256 x 256 pixels, and so are a wavelet tile's padded planes. A kernel given
// more (a whole image, through the Python kernel functions) works in scratch of its own that is
// freed when it returns, so that no thread holds more than a tile's worth after a call.

#include <cstdint>

namespace tesk::v2 {

inline constexpr std::uint64_t kLargestTilePixels = 256 * 256;

}  // namespace tesk::v2
