#pragma once
// The TSK2 container: a 26-byte header, the metadata, one 32-byte index entry per tile and the
// tile payloads. All integers are little-endian, with no alignment or filler.
//
//   header  0 "TSK2" | 4 version 2 | 5 flags | 6 bit_depth | 7 channels | 8 width (u32)
//           12 height (u32) | 16 tile_size (u16) | 18 metadata length M (u32) | 22 tile count N (u32)
//   then    M metadata bytes at 26, N index entries at 26 + M, payloads from 26 + M + 32 N
//   entry   0 x | 2 y | 4 width | 6 height (u16 each) | 8 codec | 9 compression | 10 format
//           11 reserved (written 0, never read) | 12 offset (u64) | 20 payload_length (u32)
//           24 raw_length (u32) | 28 crc32 (u32)

#include <cstdint>
#include <string>
#include <vector>

#include "codec/little_endian.hpp"

namespace tesk::v2 {

inline constexpr std::uint64_t kContainerHeaderSize = 26;
inline constexpr std::uint64_t kIndexEntrySize = 32;
inline constexpr std::uint64_t kMaxMetadataBytes = 16'777'216;  // 16 MiB
inline constexpr std::uint64_t kMaxTileEntries = 16'777'216;
inline constexpr std::uint8_t kContainerVersion = 2;
inline constexpr std::uint8_t kTileFormat = 1;  // the only tile format byte the reader accepts

// One tile record.
struct TileEntry {
    std::uint16_t x = 0;       // left column of the tile
    std::uint16_t y = 0;       // top row of the tile
    std::uint16_t width = 0;   // the grid cell clipped to the image
    std::uint16_t height = 0;
    std::uint8_t codec = 0;        // 0 raw, 1 predictive, 2 palette, 3 wavelet
    std::uint8_t compression = 0;  // 0 stored, 1 zstd frame
    std::uint8_t format = 0;       // tile format byte; kTileFormat is the only one the reader accepts
    std::uint64_t offset = 0;          // payload position from the start of the container
    std::uint32_t payload_length = 0;  // stored payload bytes
    std::uint32_t raw_length = 0;      // tile payload bytes before zstd compression
    std::uint32_t crc32 = 0;           // CRC-32 of the stored payload bytes
    std::vector<std::uint8_t> payload;  // the writer takes the payload from here; the reader leaves it empty
};

// The in-memory container.
struct ContainerInfo {
    std::uint8_t flags = 0;  // bit 0 lossless, bit 1 colour transform; neither writer nor reader looks at it
    std::uint8_t bit_depth = 0;   // 8, 10 or 16
    std::uint8_t channels = 0;    // 1..16
    std::uint32_t width = 0;      // not 0
    std::uint32_t height = 0;     // not 0
    std::uint16_t tile_size = 0;  // 16..256
    std::string metadata;         // opaque, at most kMaxMetadataBytes
    std::vector<TileEntry> entries;  // in index order
};

// Where the writer takes each entry's CRC-32 from: computed from the payload, or the entry's
// crc32 field, which the caller has just computed from that same payload (the encoder does
// this on its tile workers).
enum class PayloadChecksums : std::uint8_t { computed, recorded };

// Writes the whole container in one allocation. Checks only the header properties, the
// metadata size and the entry count (std::invalid_argument "invalid TSK2 container") and each
// payload's size (std::overflow_error "tile payload too large"), all before writing anything.
// Each entry's offset and payload_length are computed here from its payload (laid out back to
// back in list order after the index), and so is its crc32 unless `checksums` is recorded; the
// record's other values are ignored. Nothing else is checked: the result need not be a
// container that parse_container accepts.
std::vector<std::uint8_t> serialize_container(const ContainerInfo& info,
                                              PayloadChecksums checksums = PayloadChecksums::computed);

// serialize_container in parts, for a writer that places the payloads itself: container_size
// makes the writer's checks (same errors, same order) and returns the container's length;
// container_head returns its bytes up to the first payload (with room reserved for `reserve`
// bytes in all); the payloads follow back to back in list order.
std::uint64_t container_size(const ContainerInfo& info);
std::vector<std::uint8_t> container_head(const ContainerInfo& info, PayloadChecksums checksums,
                                         std::uint64_t reserve = 0);

// Reads the header, metadata and index of `size` bytes at `data`, never reading outside them.
// Every entry is filled except `payload`, which stays empty; payload bytes are not read and
// CRCs are not verified: a caller fetches each payload at `offset` for `payload_length` bytes,
// which the reader has checked to lie inside the given bytes and after the index.
// The index must be a permutation of the tile grid. Throws std::runtime_error with
// "not a supported TSK2 container", "invalid TSK2 properties", "truncated TSK2 index",
// "TSK2 tile count mismatch" or "invalid TSK2 tile entry".
ContainerInfo parse_container(const std::uint8_t* data, std::uint64_t size);

// Number of tiles in the grid of an image: ceil(width / tile_size) * ceil(height / tile_size),
// exact over the whole 32-bit range. `tile_size` must not be 0.
std::uint64_t tile_grid_count(std::uint32_t width, std::uint32_t height, std::uint16_t tile_size);

}  // namespace tesk::v2
