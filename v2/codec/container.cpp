/*
 * Writes and reads the TSK2 container. serialize_container runs container_size for its checks and
 * total length, has container_head build the header, metadata and index into a buffer reserved for
 * that length, and then appends the payloads in list order, which is the order in which
 * container_head assigned their offsets. parse_container checks the header, bounds the metadata
 * and index to the given bytes, requires the entry count to equal the tile grid, and checks each
 * index entry against the grid and the buffer before keeping it.
 */
#include "codec/container.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "codec/crc32.hpp"

namespace tesk::v2 {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'S', 'K', '2'};

bool valid_bit_depth(std::uint8_t bit_depth) { return bit_depth == 8 || bit_depth == 10 || bit_depth == 16; }

bool valid_properties(std::uint8_t bit_depth, std::uint8_t channels, std::uint32_t width, std::uint32_t height,
                      std::uint16_t tile_size) {
    // A tile_size of at least 16 also keeps every divisor in ceil_div and the cell arithmetic
    // nonzero.
    return width != 0 && height != 0 && channels >= 1 && channels <= 16 && valid_bit_depth(bit_depth) &&
           tile_size >= 16 && tile_size <= 256;
}

std::uint64_t ceil_div(std::uint32_t value, std::uint32_t divisor) {
    // Avoids value + divisor - 1, which would wrap near the 32-bit maximum: 4294967295 with
    // divisor 16 gives 268435455 + 1 = 268435456.
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

// Every entry failure raises the same message, so the order of the checks below matters only for
// the bounds they establish.
[[noreturn]] void bad_entry() { throw std::runtime_error("invalid TSK2 tile entry"); }

}  // namespace

std::uint64_t tile_grid_count(std::uint32_t width, std::uint32_t height, std::uint16_t tile_size) {
    // The product fits in 64 bits: with tile_size at least 16, each factor is at most 2^28.
    return ceil_div(width, tile_size) * ceil_div(height, tile_size);
}

std::uint64_t container_size(const ContainerInfo& info) {
    if (!valid_properties(info.bit_depth, info.channels, info.width, info.height, info.tile_size) ||
        info.metadata.size() > kMaxMetadataBytes || info.entries.size() > kMaxTileEntries)
        throw std::invalid_argument("invalid TSK2 container");

    // At most 26 + 2^24 + 2^29 + 2^24 * (2^32 - 1) bytes: no 64-bit overflow.
    std::uint64_t total = kContainerHeaderSize + info.metadata.size() + kIndexEntrySize * info.entries.size();
    for (const TileEntry& entry : info.entries) {
        // The index stores payload_length as a u32, so larger payloads are refused before any byte
        // is written.
        if (entry.payload.size() > 0xFFFFFFFFu) throw std::overflow_error("tile payload too large");
        total += entry.payload.size();
    }
    return total;
}

std::vector<std::uint8_t> container_head(const ContainerInfo& info, PayloadChecksums checksums,
                                         std::uint64_t reserve) {
    // container_head checks nothing itself, so the u32 casts below rely on container_size having
    // passed for the same info.
    const std::uint64_t first_payload =
        kContainerHeaderSize + info.metadata.size() + kIndexEntrySize * info.entries.size();
    std::vector<std::uint8_t> out;
    // Reserving at least the head size, and the full total when serialize_container passes it,
    // lets the payload appends proceed without reallocating.
    out.reserve(std::max(reserve, first_payload));
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    out.push_back(kContainerVersion);
    out.push_back(info.flags);
    out.push_back(info.bit_depth);
    out.push_back(info.channels);
    append_u32_le(out, info.width);
    append_u32_le(out, info.height);
    append_u16_le(out, info.tile_size);
    append_u32_le(out, static_cast<std::uint32_t>(info.metadata.size()));
    append_u32_le(out, static_cast<std::uint32_t>(info.entries.size()));
    out.insert(out.end(), info.metadata.begin(), info.metadata.end());

    // Payload offsets start right after the index and advance by each payload's size, the order in
    // which serialize_container appends them.
    std::uint64_t offset = first_payload;
    for (const TileEntry& entry : info.entries) {
        append_u16_le(out, entry.x);
        append_u16_le(out, entry.y);
        append_u16_le(out, entry.width);
        append_u16_le(out, entry.height);
        out.push_back(entry.codec);
        out.push_back(entry.compression);
        out.push_back(entry.format);
        out.push_back(0);  // reserved
        append_u64_le(out, offset);
        append_u32_le(out, static_cast<std::uint32_t>(entry.payload.size()));
        append_u32_le(out, entry.raw_length);
        // In recorded mode the entry's crc32 is written as given, without being checked against
        // the payload.
        append_u32_le(out, checksums == PayloadChecksums::recorded
                               ? entry.crc32
                               : crc32_payload(entry.payload.data(), entry.payload.size()));
        offset += entry.payload.size();
    }
    return out;
}

std::vector<std::uint8_t> serialize_container(const ContainerInfo& info, PayloadChecksums checksums) {
    const std::uint64_t total = container_size(info);
    std::vector<std::uint8_t> out = container_head(info, checksums, total);
    for (const TileEntry& entry : info.entries) out.insert(out.end(), entry.payload.begin(), entry.payload.end());
    return out;
}

ContainerInfo parse_container(const std::uint8_t* data, std::uint64_t size) {
    // The 26-byte minimum is checked before the magic and version bytes are read, so none of the
    // fixed header reads go past the buffer.
    if (data == nullptr || size < kContainerHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
        data[4] != kContainerVersion)
        throw std::runtime_error("not a supported TSK2 container");

    ContainerInfo info;
    info.flags = data[5];
    info.bit_depth = data[6];
    info.channels = data[7];
    info.width = load_u32_le(data + 8);
    info.height = load_u32_le(data + 12);
    info.tile_size = load_u16_le(data + 16);
    // The counts are widened to 64 bits so that the offset sums below are computed without 32-bit
    // wrapping.
    const std::uint64_t metadata_length = load_u32_le(data + 18);
    const std::uint64_t tile_count = load_u32_le(data + 22);
    if (!valid_properties(info.bit_depth, info.channels, info.width, info.height, info.tile_size) ||
        metadata_length > kMaxMetadataBytes || tile_count > kMaxTileEntries)
        throw std::runtime_error("invalid TSK2 properties");

    // Both counts are at most 2^24 here, so these sums cannot overflow; past this check the
    // metadata and the whole index lie inside the given bytes, and tile_count <= size / 32.
    const std::uint64_t index_start = kContainerHeaderSize + metadata_length;
    const std::uint64_t first_payload = index_start + kIndexEntrySize * tile_count;
    if (size < first_payload) throw std::runtime_error("truncated TSK2 index");

    info.metadata.assign(reinterpret_cast<const char*>(data + kContainerHeaderSize), metadata_length);
    info.entries.reserve(tile_count);

    const std::uint64_t columns = ceil_div(info.width, info.tile_size);
    // With exactly one entry per grid cell, and each cell accepted only once below, a valid index
    // is a permutation of the grid.
    if (tile_count != columns * ceil_div(info.height, info.tile_size))
        throw std::runtime_error("TSK2 tile count mismatch");

    // Past the position checks every entry names one grid cell; a cell seen twice is refused.
    // The cell count equals tile_count, which the byte count has bounded.
    std::vector<bool> seen(tile_count, false);
    // For depths 8, 10 and 16, bit_depth / 8 is 1, 1 or 2, so this factor comes to 64 for each of
    // them.
    const std::uint64_t bit_factor = 32u * std::max(2, info.bit_depth / 8);
    for (std::uint64_t i = 0; i < tile_count; ++i) {
        const std::uint8_t* p = data + index_start + kIndexEntrySize * i;
        TileEntry entry;
        entry.x = load_u16_le(p);
        entry.y = load_u16_le(p + 2);
        entry.width = load_u16_le(p + 4);
        entry.height = load_u16_le(p + 6);
        entry.codec = p[8];
        entry.compression = p[9];
        entry.format = p[10];
        entry.offset = load_u64_le(p + 12);
        entry.payload_length = load_u32_le(p + 20);
        entry.raw_length = load_u32_le(p + 24);
        entry.crc32 = load_u32_le(p + 28);

        if (entry.width == 0 || entry.height == 0) bad_entry();
        // The reader accepts codecs 0 to 3, compression 0 or 1, and only kTileFormat.
        if (entry.codec > 3 || entry.compression > 1 || entry.format != kTileFormat) bad_entry();
        // The widened sums cannot wrap, and because width and height are nonzero they also give x
        // < width and y < height.
        if (std::uint64_t{entry.x} + entry.width > info.width || std::uint64_t{entry.y} + entry.height > info.height)
            bad_entry();
        // Tiles must start on the grid: with tile_size 64, x may be 0, 64, 128 and so on.
        if (entry.x % info.tile_size != 0 || entry.y % info.tile_size != 0) bad_entry();
        // x < width and y < height hold here, so the differences cannot wrap.
        if (entry.width != std::min<std::uint64_t>(info.tile_size, info.width - entry.x) ||
            entry.height != std::min<std::uint64_t>(info.tile_size, info.height - entry.y))
            bad_entry();
        // The alignment and bounds checks give a column below `columns` and a row below the row
        // count, so the cell is below tile_count and indexes `seen` in range.
        const std::uint64_t cell = std::uint64_t{entry.y} / info.tile_size * columns + entry.x / info.tile_size;
        if (seen[cell]) bad_entry();
        seen[cell] = true;
        if (entry.offset < first_payload) bad_entry();
        // Testing offset > size first keeps size - offset from wrapping in the length check.
        if (entry.offset > size || entry.payload_length > size - entry.offset) bad_entry();
        const std::uint64_t raw_bound =
            std::max<std::uint64_t>(1'048'576, bit_factor * entry.width * entry.height * info.channels);
        if (entry.raw_length > raw_bound) bad_entry();

        info.entries.push_back(std::move(entry));
    }
    return info;
}

}  // namespace tesk::v2
