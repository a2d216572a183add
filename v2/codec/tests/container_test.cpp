/*
 * Tests the container writer and reader. serialize_container lays out a 26-byte header, the
 * metadata, one 32-byte little-endian entry per tile, and then each payload in index order.
 * parse_container checks those bytes and returns the entries with offset, length and CRC filled in
 * but no payload bytes. Helpers build row-major tile grids, turn thrown exceptions into their
 * messages, and overwrite fields at known byte positions. Each reader case then changes one field
 * of a valid container and names the exact error string expected. Reader failures are
 * std::runtime_error and writer failures std::invalid_argument.
 */
#include "codec/container.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/crc32.hpp"

namespace tesk::v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reference CRC-32 computed one bit at a time, with the reflected polynomial 0xEDB88320, a
// register starting at all ones and a final complement. It shares no code with the library routine
// it checks.
std::uint32_t crc32_bitwise(const Bytes& bytes) {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        reg ^= b;
        for (int k = 0; k < 8; ++k) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

// Deterministic bytes: the low 8 bits of each mt19937 output for the given seed.
Bytes pattern(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// A container record whose index is the whole tile grid in row-major order, with payloads of
// assorted lengths.
ContainerInfo grid_container(std::uint32_t width, std::uint32_t height, std::uint16_t tile_size,
                             std::uint8_t channels = 1, std::uint8_t bit_depth = 8, std::string metadata = "") {
    ContainerInfo info;
    info.flags = 1;
    info.bit_depth = bit_depth;
    info.channels = channels;
    info.width = width;
    info.height = height;
    info.tile_size = tile_size;
    info.metadata = std::move(metadata);
    // Entry i gets payload length (i * 37) % 70. Entry 0 is therefore empty and entry 7 has 259 %
    // 70 = 49 bytes. raw_length is 1000 + i, which keeps every entry under the reader's raw-length
    // floor.
    std::uint32_t i = 0;
    for (std::uint32_t y = 0; y < height; y += tile_size) {
        for (std::uint32_t x = 0; x < width; x += tile_size) {
            TileEntry e;
            e.x = static_cast<std::uint16_t>(x);
            e.y = static_cast<std::uint16_t>(y);
            // Edge cells are clipped to the image. For example, width 100 with tile 32 gives x 96
            // and width 4.
            e.width = static_cast<std::uint16_t>(std::min<std::uint32_t>(tile_size, width - x));
            e.height = static_cast<std::uint16_t>(std::min<std::uint32_t>(tile_size, height - y));
            e.codec = static_cast<std::uint8_t>(i % 4);
            e.compression = static_cast<std::uint8_t>(i % 2);
            e.format = kTileFormat;
            e.raw_length = 1000 + i;
            e.payload = pattern((i * 37) % 70, i);
            info.entries.push_back(std::move(e));
            ++i;
        }
    }
    return info;
}

// Returns "" when parsing succeeds and the runtime_error message otherwise. Any other exception
// type escapes and fails the test.
std::string parse_error(const Bytes& bytes) {
    // An exact-size heap copy, so that a read past the end has no neighbouring bytes to hit.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
    // The buffer is at least one byte, so the pointer is never null. The copy is skipped for empty
    // input.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    try {
        parse_container(copy.get(), bytes.size());
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Writer counterpart of parse_error. It catches only std::invalid_argument.
std::string serialize_error(const ContainerInfo& info) {
    try {
        serialize_container(info);
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

// These helpers overwrite existing bytes low byte first. The caller must keep at + width within
// the vector.
void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
void put_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Entry i starts after the 26-byte header and the metadata. With 7 metadata bytes, entry 0 is at
// 33 and entry 7 at 257.
std::size_t entry_at(const ContainerInfo& info, std::size_t i) { return 26 + info.metadata.size() + 32 * i; }

TEST(LittleEndian, AppendersWriteLowByteFirst) {
    // The appenders add after existing contents, so 0xAA stays first.
    Bytes out = {0xAA};
    append_u16_le(out, 0x1234);
    append_u32_le(out, 0xDEADBEEFu);
    EXPECT_EQ(out, (Bytes{0xAA, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}));
}

// Header order: magic, version 2, flags, bit depth, channels, width u32, height u32, tile size
// u16, metadata length u32, tile count u32. That is 26 bytes. Each entry holds x, y, width and
// height as u16, then codec, compression, format, a reserved 0, offset u64, payload length u32,
// raw length u32 and CRC u32.
TEST(ContainerWriter, ByteLayout) {
    ContainerInfo info;
    info.flags = 0x81;
    info.bit_depth = 10;
    info.channels = 3;
    info.width = 20;
    info.height = 16;
    info.tile_size = 16;
    info.metadata = "md";
    TileEntry a;
    a.x = 0, a.y = 0, a.width = 16, a.height = 16, a.codec = 1, a.compression = 1, a.format = 1;
    a.raw_length = 0x01020304;
    a.payload = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    a.offset = 999, a.payload_length = 5, a.crc32 = 7;  // ignored by the writer
    TileEntry b;
    // The writer copies format 9 into the entry as given and does not refuse it.
    b.x = 16, b.y = 0, b.width = 4, b.height = 16, b.codec = 3, b.compression = 0, b.format = 9;
    b.raw_length = 2;
    b.payload = {0xEE, 0xFF};
    info.entries = {a, b};

    const Bytes out = serialize_container(info);
    const std::uint32_t crc_b = crc32_bitwise(Bytes{0xEE, 0xFF});
    Bytes expected = {'T', 'S', 'K', '2', 2, 0x81, 10, 3, 20, 0, 0, 0, 16, 0, 0, 0, 16, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                      'm', 'd',
                      // entry a: offset 26 + 2 + 64 = 92, length 9, CRC of "123456789"
                      0, 0, 0, 0, 16, 0, 16, 0, 1, 1, 1, 0, 92, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 4, 3, 2, 1, 0x26,
                      0x39, 0xF4, 0xCB,
                      // entry b: offset 101, length 2
                      16, 0, 0, 0, 4, 0, 16, 0, 3, 0, 9, 0, 101, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
    append_u32_le(expected, crc_b);
    // Payloads follow the index in entry order: a's nine bytes at 92, then b's two at 101.
    expected.insert(expected.end(), {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xEE, 0xFF});
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.capacity(), out.size()) << "the result is reserved once at its final size";
}

TEST(ContainerWriter, ZeroEntriesGiveHeaderAndMetadataOnly) {
    // Only the header and metadata are written, and count byte 22 is 0. The reader then refuses
    // the result, because a 16 x 16 image with tile 16 needs one tile.
    for (std::size_t m : {0u, 1u, 300u}) {
        ContainerInfo info = grid_container(16, 16, 16, 1, 8, std::string(m, 'x'));
        info.entries.clear();
        const Bytes out = serialize_container(info);
        ASSERT_EQ(out.size(), 26 + m);
        EXPECT_EQ(out[22], 0);  // tile count
        EXPECT_EQ(parse_error(out), "TSK2 tile count mismatch");
    }
}

TEST(ContainerWriter, RefusesBadProperties) {
    struct Case {
        const char* what;
        void (*apply)(ContainerInfo&);
        const char* expected;
    };
    // Accepted writer ranges shown here: bit depth 8, 10 or 16; 1 to 16 channels; tile size 16 to
    // 256; non-zero width and height; metadata up to kMaxMetadataBytes. "tile size 256" keeps the
    // 16-pixel entries and still succeeds, so the writer does not check entries against the grid.
    const Case cases[] = {
        {"valid", [](ContainerInfo&) {}, ""},
        {"bit depth 12", [](ContainerInfo& i) { i.bit_depth = 12; }, "invalid TSK2 container"},
        {"bit depth 16", [](ContainerInfo& i) { i.bit_depth = 16; }, ""},
        {"channels 0", [](ContainerInfo& i) { i.channels = 0; }, "invalid TSK2 container"},
        {"channels 17", [](ContainerInfo& i) { i.channels = 17; }, "invalid TSK2 container"},
        {"channels 16", [](ContainerInfo& i) { i.channels = 16; }, ""},
        {"tile size 15", [](ContainerInfo& i) { i.tile_size = 15; }, "invalid TSK2 container"},
        {"tile size 257", [](ContainerInfo& i) { i.tile_size = 257; }, "invalid TSK2 container"},
        {"tile size 256", [](ContainerInfo& i) { i.tile_size = 256; }, ""},
        {"width 0", [](ContainerInfo& i) { i.width = 0; }, "invalid TSK2 container"},
        {"height 0", [](ContainerInfo& i) { i.height = 0; }, "invalid TSK2 container"},
        {"metadata 16 MiB", [](ContainerInfo& i) { i.metadata.assign(kMaxMetadataBytes, 'm'); }, ""},
        {"metadata 16 MiB + 1", [](ContainerInfo& i) { i.metadata.assign(kMaxMetadataBytes + 1, 'm'); },
         "invalid TSK2 container"},
    };
    for (const Case& c : cases) {
        ContainerInfo info = grid_container(40, 20, 16);
        c.apply(info);
        EXPECT_EQ(serialize_error(info), c.expected) << c.what;
    }
}

TEST(ContainerWriter, CrcMatchesPortableRoutineForEveryLength) {
    // A 192 x 16 image with tile 16 has exactly 12 tiles, one for each payload length listed.
    ContainerInfo info = grid_container(16 * 12, 16, 16);
    const std::size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 128, 1000, 4099, 70000};
    ASSERT_EQ(info.entries.size(), std::size(lengths));
    for (std::size_t i = 0; i < std::size(lengths); ++i) info.entries[i].payload = pattern(lengths[i], 50 + i);
    const Bytes out = serialize_container(info);
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        const Bytes& p = info.entries[i].payload;
        // Byte 28 of an entry is its stored CRC. The writer must agree with both the library
        // update routine and the bitwise reference.
        const std::uint32_t stored = load_u32_le(out.data() + entry_at(info, i) + 28);
        EXPECT_EQ(stored, crc32_update(0xFFFFFFFFu, p.data(), p.size())) << lengths[i];
        EXPECT_EQ(stored, crc32_bitwise(p)) << lengths[i];
    }
}

// Recorded checksums are written as they stand (the encoder records them from the same
// payloads); computed ones ignore the record. Everything else is the same in both modes.
TEST(ContainerWriter, RecordedChecksumsAreTakenFromTheEntries) {
    ContainerInfo info = grid_container(16 * 3, 16, 16);
    for (std::size_t i = 0; i < info.entries.size(); ++i) {
        info.entries[i].payload = pattern(100 + i, 7 + i);
        info.entries[i].crc32 = 0x01020304u + static_cast<std::uint32_t>(i);
    }
    // The default mode computes each CRC from the payload. Recorded mode writes the entry's crc32
    // field unchanged.
    const Bytes computed = serialize_container(info);
    Bytes recorded = serialize_container(info, PayloadChecksums::recorded);
    ASSERT_EQ(recorded.size(), computed.size());
    for (std::size_t i = 0; i < info.entries.size(); ++i) {
        const std::size_t at = entry_at(info, i) + 28;
        EXPECT_EQ(load_u32_le(recorded.data() + at), 0x01020304u + i);
        EXPECT_EQ(load_u32_le(computed.data() + at), crc32_bitwise(info.entries[i].payload));
        // After the computed CRCs are copied in, the two outputs must match. This proves the CRC
        // fields are the only difference.
        std::copy_n(computed.begin() + static_cast<std::ptrdiff_t>(at), 4, recorded.begin() + static_cast<std::ptrdiff_t>(at));
    }
    EXPECT_EQ(recorded, computed);
}

TEST(Container, WriterThenReaderIdentity) {
    // The 100 x 40 grid with tile size 32, in shuffled index order; 12 metadata bytes.
    ContainerInfo info = grid_container(100, 40, 32, 3, 16, "hello, world");
    ASSERT_EQ(info.entries.size(), 8u);
    EXPECT_EQ(info.entries[3].width, 4);
    EXPECT_EQ(info.entries[7].height, 8);
    // The writer keeps the shuffled order. Offsets are assigned in that order, starting at 26 + 12
    // + 256 = 294 and advancing by each payload's length.
    std::mt19937 rng(7);
    std::shuffle(info.entries.begin(), info.entries.end(), rng);
    info.flags = 0xFF;

    const Bytes out = serialize_container(info);
    const ContainerInfo back = parse_container(out.data(), out.size());
    EXPECT_EQ(back.flags, 0xFF);
    EXPECT_EQ(back.bit_depth, 16);
    EXPECT_EQ(back.channels, 3);
    EXPECT_EQ(back.width, 100u);
    EXPECT_EQ(back.height, 40u);
    EXPECT_EQ(back.tile_size, 32);
    EXPECT_EQ(back.metadata, "hello, world");
    ASSERT_EQ(back.entries.size(), info.entries.size());
    std::uint64_t offset = 26 + 12 + 32 * 8;
    for (std::size_t i = 0; i < back.entries.size(); ++i) {
        const TileEntry& w = info.entries[i];
        const TileEntry& r = back.entries[i];
        EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height, r.codec, r.compression, r.format, r.raw_length),
                  std::tie(w.x, w.y, w.width, w.height, w.codec, w.compression, w.format, w.raw_length));
        EXPECT_EQ(r.offset, offset);
        EXPECT_EQ(r.payload_length, w.payload.size());
        EXPECT_EQ(r.crc32, crc32_payload(w.payload.data(), w.payload.size()));
        // The reader leaves payload empty. The bytes are reached through offset and
        // payload_length.
        EXPECT_TRUE(r.payload.empty());
        EXPECT_TRUE(std::equal(w.payload.begin(), w.payload.end(), out.begin() + r.offset));
        offset += w.payload.size();
    }
    EXPECT_EQ(offset, out.size()) << "the container ends with the last payload";
}

TEST(Container, MetadataAtTheLimitRoundTrips) {
    const ContainerInfo info = grid_container(16, 16, 16, 1, 8, std::string(kMaxMetadataBytes, '\x5A'));
    const Bytes out = serialize_container(info);
    const ContainerInfo back = parse_container(out.data(), out.size());
    EXPECT_EQ(back.metadata, info.metadata);
}

// Each axis is a ceiling division: 100 / 32 gives 4 and 40 / 32 gives 2, so 8 tiles. A side of
// 0xFFFFFFFF with tile 16 gives 2^28 per axis, and the product 2^56 needs the 64-bit result.
TEST(TileGrid, CountIsExactOverTheWholeRange) {
    EXPECT_EQ(tile_grid_count(100, 40, 32), 8u);
    EXPECT_EQ(tile_grid_count(0xFFFFFFFFu, 1, 256), 16'777'216u);
    EXPECT_EQ(tile_grid_count(0xFFFFFFFFu, 0xFFFFFFFFu, 16), 268'435'456ull * 268'435'456ull);
    EXPECT_EQ(tile_grid_count(256, 256, 256), 1u);
    EXPECT_EQ(tile_grid_count(257, 256, 256), 2u);
}

TEST(ContainerReader, HeaderChecks) {
    const ContainerInfo info = grid_container(100, 40, 32);
    const Bytes valid = serialize_container(info);
    struct Case {
        const char* what;
        void (*apply)(Bytes&);
        const char* expected;
    };
    // Check order as the cases show it. First, fewer than 26 bytes or a wrong magic or version is
    // "not supported". Next come the properties and the 16 Mi limits on metadata length and tile
    // count, then the index size (26 + metadata + 32 * count) against the input, then the count
    // against the grid. Flags are not checked. Trailing bytes are accepted.
    const Case cases[] = {
        {"valid", [](Bytes&) {}, ""},
        {"empty", [](Bytes& b) { b.clear(); }, "not a supported TSK2 container"},
        {"25 bytes", [](Bytes& b) { b.resize(25); }, "not a supported TSK2 container"},
        {"26 bytes", [](Bytes& b) { b.resize(26); }, "truncated TSK2 index"},
        {"magic", [](Bytes& b) { b[3] = '3'; }, "not a supported TSK2 container"},
        {"version 1", [](Bytes& b) { b[4] = 1; }, "not a supported TSK2 container"},
        {"version 3", [](Bytes& b) { b[4] = 3; }, "not a supported TSK2 container"},
        {"flags 0xFF", [](Bytes& b) { b[5] = 0xFF; }, ""},
        {"bit depth 12", [](Bytes& b) { b[6] = 12; }, "invalid TSK2 properties"},
        {"bit depth 10", [](Bytes& b) { b[6] = 10; }, ""},
        {"channels 0", [](Bytes& b) { b[7] = 0; }, "invalid TSK2 properties"},
        {"channels 17", [](Bytes& b) { b[7] = 17; }, "invalid TSK2 properties"},
        {"width 0", [](Bytes& b) { put_u32(b, 8, 0); }, "invalid TSK2 properties"},
        {"height 0", [](Bytes& b) { put_u32(b, 12, 0); }, "invalid TSK2 properties"},
        {"tile size 15", [](Bytes& b) { put_u16(b, 16, 15); }, "invalid TSK2 properties"},
        {"tile size 257", [](Bytes& b) { put_u16(b, 16, 257); }, "invalid TSK2 properties"},
        // Limits come before the size test: a header alone with oversized counts.
        {"metadata 16 MiB + 1", [](Bytes& b) { b.resize(26), put_u32(b, 18, 16'777'217); },
         "invalid TSK2 properties"},
        {"metadata 16 MiB", [](Bytes& b) { b.resize(26), put_u32(b, 18, 16'777'216); }, "truncated TSK2 index"},
        {"count 16 Mi + 1", [](Bytes& b) { b.resize(26), put_u32(b, 22, 16'777'217); }, "invalid TSK2 properties"},
        {"count 16 Mi", [](Bytes& b) { b.resize(26), put_u32(b, 22, 16'777'216); }, "truncated TSK2 index"},
        {"both at the limit", [](Bytes& b) { b.resize(26), put_u32(b, 18, 0xFFFFFFFFu), put_u32(b, 22, 0xFFFFFFFFu); },
         "invalid TSK2 properties"},
        {"index one byte short", [](Bytes& b) { b.resize(26 + 32 * 8 - 1); }, "truncated TSK2 index"},
        {"7 entries", [](Bytes& b) { put_u32(b, 22, 7); }, "TSK2 tile count mismatch"},
        {"9 entries", [](Bytes& b) { put_u32(b, 22, 9); }, "TSK2 tile count mismatch"},
        {"trailing bytes", [](Bytes& b) { b.insert(b.end(), 100, 0xCC); }, ""},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        c.apply(bytes);
        EXPECT_EQ(parse_error(bytes), c.expected) << c.what;
    }
    // A null pointer with a non-zero size is refused with a runtime_error.
    EXPECT_THROW(parse_container(nullptr, 100), std::runtime_error);
}

// With every payload empty, the index ends at byte 282, which is the container's last byte.
TEST(ContainerReader, IndexEndingAtTheLastByteIsAccepted) {
    ContainerInfo info = grid_container(100, 40, 32);
    for (TileEntry& e : info.entries) e.payload.clear();
    const Bytes out = serialize_container(info);
    ASSERT_EQ(out.size(), 26u + 32 * 8);
    EXPECT_EQ(parse_error(out), "");
    EXPECT_EQ(parse_error(Bytes(out.begin(), out.end() - 1)), "truncated TSK2 index");
}

// The exact grid count here is 2^24 against a stored count of 0. The 26-byte index fits, so the
// failure is the count mismatch, not truncation.
TEST(ContainerReader, HugeWidthGridIsCountedExactly) {
    Bytes header = {'T', 'S', 'K', '2', 2, 0, 8, 1};
    append_u32_le(header, 0xFFFFFFFFu);
    append_u32_le(header, 1);
    append_u16_le(header, 256);
    append_u32_le(header, 0);
    append_u32_le(header, 0);
    EXPECT_EQ(parse_error(header), "TSK2 tile count mismatch");
}

TEST(ContainerReader, EntryChecks) {
    // 100 x 40, tile size 32: entry 3 is the right column (x 96, width 4, height 32), entry 7
    // the bottom-right cell (x 96, y 32, width 4, height 8).
    const ContainerInfo info = grid_container(100, 40, 32);
    const Bytes valid = serialize_container(info);
    // Entry 0's payload is empty (length 0), so the offset cases test the offset alone.
    const std::uint64_t first_payload = 26 + 32 * 8;
    const std::uint64_t size = valid.size();
    struct Case {
        const char* what;
        std::size_t entry;
        std::size_t field;  // byte position inside the 32-byte entry
        int width;          // 1, 2, 4 or 8 bytes
        std::uint64_t value;
        const char* expected;
    };
    // Rules shown: codec up to 3; compression up to 1; format 0 and 2 refused; the reserved byte
    // ignored. x and y must be multiples of the tile size inside the image, with no duplicate
    // positions. Width and height must equal the clipped cell exactly. Each payload range must
    // start at or after the index end and end within the input. raw_length for entry 0 may reach
    // 2^20.
    const Case cases[] = {
        {"width 0", 0, 4, 2, 0, "invalid TSK2 tile entry"},
        {"height 0", 0, 6, 2, 0, "invalid TSK2 tile entry"},
        {"codec 3", 0, 8, 1, 3, ""},
        {"codec 4", 0, 8, 1, 4, "invalid TSK2 tile entry"},
        {"compression 2", 0, 9, 1, 2, "invalid TSK2 tile entry"},
        {"format 0", 0, 10, 1, 0, "invalid TSK2 tile entry"},
        {"format 2", 0, 10, 1, 2, "invalid TSK2 tile entry"},
        {"reserved byte set", 0, 11, 1, 0xAB, ""},
        {"right column wider than the image", 3, 4, 2, 5, "invalid TSK2 tile entry"},
        {"right column narrower than the cell", 3, 4, 2, 3, "invalid TSK2 tile entry"},
        {"bottom row taller than the image", 7, 6, 2, 9, "invalid TSK2 tile entry"},
        {"bottom row shorter than the cell", 7, 6, 2, 7, "invalid TSK2 tile entry"},
        {"full-size cell too small", 0, 4, 2, 31, "invalid TSK2 tile entry"},
        {"x off the grid", 0, 0, 2, 1, "invalid TSK2 tile entry"},
        {"y off the grid", 0, 2, 2, 1, "invalid TSK2 tile entry"},
        {"x beyond the image", 0, 0, 2, 128, "invalid TSK2 tile entry"},
        {"duplicate position", 1, 0, 2, 0, "invalid TSK2 tile entry"},
        {"offset at the end of the index", 0, 12, 8, first_payload, ""},
        {"offset inside the index", 0, 12, 8, first_payload - 1, "invalid TSK2 tile entry"},
        {"offset 0", 0, 12, 8, 0, "invalid TSK2 tile entry"},
        {"offset past the end", 0, 12, 8, size + 1, "invalid TSK2 tile entry"},
        {"offset near 2^64", 0, 12, 8, ~std::uint64_t{0}, "invalid TSK2 tile entry"},
        {"length to the end of the data", 7, 20, 4, size - load_u64_le(valid.data() + 26 + 32 * 7 + 12), ""},
        {"length one byte further", 7, 20, 4, size - load_u64_le(valid.data() + 26 + 32 * 7 + 12) + 1,
         "invalid TSK2 tile entry"},
        {"length 2^32 - 1", 0, 20, 4, 0xFFFFFFFFu, "invalid TSK2 tile entry"},
        {"raw length 2^20", 0, 24, 4, 1'048'576, ""},
        {"raw length 2^20 + 1", 0, 24, 4, 1'048'577, "invalid TSK2 tile entry"},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        // An entry's start plus the field's byte position inside it is where the patch is written.
        const std::size_t at = entry_at(info, c.entry) + c.field;
        switch (c.width) {
            case 1: bytes[at] = static_cast<std::uint8_t>(c.value); break;
            case 2: put_u16(bytes, at, static_cast<std::uint16_t>(c.value)); break;
            case 4: put_u32(bytes, at, static_cast<std::uint32_t>(c.value)); break;
            default: put_u64(bytes, at, c.value); break;
        }
        EXPECT_EQ(parse_error(bytes), c.expected) << c.what;
    }
}

TEST(ContainerReader, EmptyPayloadMayStartAtTheEnd) {
    ContainerInfo info = grid_container(16, 16, 16);
    info.entries[0].payload.clear();
    Bytes bytes = serialize_container(info);
    // The container is 26 + 32 bytes plus the one pushed byte, so offset 59 is the end. That is
    // accepted for an empty payload, while 60 is refused.
    bytes.push_back(0);  // one byte past the index
    put_u64(bytes, 26 + 12, bytes.size());
    EXPECT_EQ(parse_error(bytes), "");
    put_u64(bytes, 26 + 12, bytes.size() + 1);
    EXPECT_EQ(parse_error(bytes), "invalid TSK2 tile entry");
}

TEST(ContainerReader, IndexAndPayloadBoundsCountTheMetadata) {
    // Seven metadata bytes move the index to 33 and the first payload to 33 + 32 * 8.
    ContainerInfo info = grid_container(100, 40, 32, 1, 8, "7 bytes");
    // Seven metadata bytes place the first payload at 26 + 7 + 256 = 289.
    const std::uint64_t first_payload = 26 + 7 + 32 * 8;
    const Bytes valid = serialize_container(info);
    ASSERT_EQ(load_u64_le(valid.data() + entry_at(info, 0) + 12), first_payload);
    struct Case {
        const char* what;
        std::uint64_t size;    // bytes handed to the reader
        std::uint64_t offset;  // entry 0's offset
        const char* expected;
    };
    // In "payloads cut off" entry 0 is still empty, so the refusal comes from later entries whose
    // ranges now lie past the end.
    const Case cases[] = {
        {"offset at the end of the index", valid.size(), first_payload, ""},
        {"offset one byte into the index", valid.size(), first_payload - 1, "invalid TSK2 tile entry"},
        {"offset at the end of the metadata", valid.size(), 26 + 7, "invalid TSK2 tile entry"},
        {"payloads cut off after the index", first_payload, first_payload, "invalid TSK2 tile entry"},
        {"index one byte short", first_payload - 1, first_payload, "truncated TSK2 index"},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        put_u64(bytes, entry_at(info, 0) + 12, c.offset);
        bytes.resize(c.size);
        EXPECT_EQ(parse_error(bytes), c.expected) << c.what;
    }
    // With every payload empty the container is the index's end exactly.
    for (TileEntry& e : info.entries) e.payload.clear();
    const Bytes empty_payloads = serialize_container(info);
    ASSERT_EQ(empty_payloads.size(), first_payload);
    EXPECT_EQ(parse_error(empty_payloads), "");
}

// The bound is the larger of 1,048,576 and 64 * width * height * channels, taken from the entry's
// own size. For example, 64 * 200 * 100 * 16 = 20,480,000.
TEST(ContainerReader, RawLengthBoundUsesTheClippedTile) {
    // One tile per image, clipped by the image: the bound follows the entry's own width and
    // height, not the grid cell.
    struct Case {
        std::uint32_t width, height;
        std::uint8_t channels;
        std::uint32_t bound;
    };
    const Case cases[] = {
        {200, 100, 16, 64 * 200 * 100 * 16},
        {40, 30, 4, 1'048'576},  // 64 * 40 * 30 * 4 is below the floor
        {256, 1, 16, 1'048'576},
    };
    for (const Case& c : cases) {
        const ContainerInfo info = grid_container(c.width, c.height, 256, c.channels);
        ASSERT_EQ(info.entries.size(), 1u);
        Bytes bytes = serialize_container(info);
        put_u32(bytes, 26 + 24, c.bound);
        EXPECT_EQ(parse_error(bytes), "") << c.width << " x " << c.height;
        put_u32(bytes, 26 + 24, c.bound + 1);
        EXPECT_EQ(parse_error(bytes), "invalid TSK2 tile entry") << c.width << " x " << c.height;
    }
}

TEST(ContainerReader, IndexInAnyOrderAndOverlappingPayloads) {
    ContainerInfo info = grid_container(100, 40, 32);
    // A reversed index is accepted, so entries may come in any order.
    std::reverse(info.entries.begin(), info.entries.end());
    Bytes bytes = serialize_container(info);
    EXPECT_EQ(parse_error(bytes), "");
    // Every entry names the same range: payload ranges are not compared with each other.
    for (std::size_t i = 0; i < 8; ++i) {
        // All eight entries point at the first 10 payload bytes after the index.
        put_u64(bytes, entry_at(info, i) + 12, 26 + 32 * 8);
        put_u32(bytes, entry_at(info, i) + 20, 10);
    }
    EXPECT_EQ(parse_error(bytes), "");
}

TEST(ContainerReader, RawLengthBoundFollowsTheTileArea) {
    struct Case {
        std::uint32_t side;
        std::uint8_t channels;
        std::uint8_t bit_depth;
        std::uint32_t bound;
    };
    // Bit depth does not enter the bound. 256 x 256 with 4 channels gives 16,777,216 at both 8 and
    // 16 bits, and 16 channels gives 67,108,864.
    const Case cases[] = {
        {16, 1, 8, 1'048'576},
        {16, 16, 16, 1'048'576},
        {256, 4, 8, 16'777'216},
        {256, 4, 16, 16'777'216},
        {256, 16, 10, 67'108'864},
    };
    for (const Case& c : cases) {
        const ContainerInfo info = grid_container(c.side, c.side, static_cast<std::uint16_t>(c.side), c.channels,
                                                  c.bit_depth);
        Bytes bytes = serialize_container(info);
        put_u32(bytes, 26 + 24, c.bound);
        EXPECT_EQ(parse_error(bytes), "") << c.side << " " << int(c.channels);
        put_u32(bytes, 26 + 24, c.bound + 1);
        EXPECT_EQ(parse_error(bytes), "invalid TSK2 tile entry") << c.side << " " << int(c.channels);
    }
}

TEST(ContainerReader, NeverFailsOtherwiseOnDamagedBytes) {
    // Every prefix and many single-byte changes of a valid container either parse or fail with
    // one of the reader's own errors; every accepted payload range lies inside the bytes.
    const Bytes valid = serialize_container(grid_container(100, 40, 32, 2, 8, "meta"));
    std::mt19937 rng(11);
    // Each input gets an exact-size copy. A runtime_error is accepted, while any other exception
    // escapes and fails the test. Accepted entries must keep offset plus length within the input.
    auto check = [](const Bytes& bytes) {
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
        if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
        try {
            const ContainerInfo info = parse_container(copy.get(), bytes.size());
            for (const TileEntry& e : info.entries) {
                ASSERT_LE(e.offset, bytes.size());
                ASSERT_LE(e.payload_length, bytes.size() - e.offset);
            }
        } catch (const std::runtime_error&) {
        }
    };
    for (std::size_t n = 0; n <= valid.size(); ++n) check(Bytes(valid.begin(), valid.begin() + n));
    for (int round = 0; round < 5000; ++round) {
        Bytes bytes = valid;
        // Even rounds change one of the 26 header bytes. Odd rounds change a byte anywhere up to
        // size - 2.
        bytes[rng() % 26 + (round % 2) * (rng() % (bytes.size() - 26))] = static_cast<std::uint8_t>(rng());
        check(bytes);
    }
}

}  // namespace
}  // namespace tesk::v2
