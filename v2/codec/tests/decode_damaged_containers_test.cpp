// Damaged containers given to the decode pipeline: each one fails with the error its damage
// calls for, or decodes when the damage is harmless, on one thread and on workers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codec/colour_transform.hpp"
#include "codec/container.hpp"
#include "codec/crc32.hpp"
#include "codec/decode_pipeline.hpp"
#include "codec/encode_pipeline.hpp"
#include "codec/little_endian.hpp"
#include "codec/tile_compression.hpp"
#include "pipeline_test_support.hpp"

namespace tesk::v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_images::Content;
using test_images::Image;

// Index entry fields, from the start of an entry.
constexpr std::size_t kX = 0, kWidth = 4, kHeight = 6, kCodec = 8, kCompression = 9, kFormat = 10, kReserved = 11,
                      kOffset = 12, kPayloadLength = 20, kRawLength = 24, kCrc = 28;

// A 100 x 40 RGB image (8 tiles of side 32, colour-transformed) whose left tile column is noise,
// stored raw, and whose other tiles are smooth, stored as zstd frames.
struct Fixture {
    // The pixels that were encoded; lossless decodes that succeed must reproduce them exactly.
    Image image;
    Bytes container;
    ContainerInfo info;
    std::size_t raw = 0;         // an entry stored uncompressed
    std::size_t compressed = 0;  // an entry stored as a zstd frame

    Fixture() {
        // In each 300-byte row (100 pixels × 3 channels), the first 96 bytes (32 pixels) are
        // copied from the noise image, giving a noisy left tile column.
        image = test_images::make(100, 40, 3, 8, Content::gradient);
        const Image noise = test_images::make(100, 40, 3, 8, Content::noise, 5);
        for (std::uint32_t y = 0; y < 40; ++y)
            std::memcpy(image.bytes.data() + y * 300, noise.bytes.data() + y * 300, 32 * 3);
        // Lossless 8-bit, 32-pixel tiles, with a four-byte metadata string so that the metadata
        // region is not empty and a flipped metadata byte shows in the decoded output.
        EncodeOptions o;
        o.bit_depth = 8;
        o.quality = 7;
        o.lossless = true;
        o.tile_size = 32;
        o.metadata = "meta";
        EXPECT_EQ(encode_image_core(image.view(), o, container, nullptr).code, 0);
        info = parse_container(container.data(), container.size());
        // A later case clears bit 0x02 of these flags to drop the colour transform.
        EXPECT_EQ(info.flags, 3);
        // Using `entries.size()` as a not-found value keeps only the first raw and first
        // compressed entry; the checks below fail if either kind is absent.
        raw = info.entries.size();
        compressed = info.entries.size();
        for (std::size_t i = 0; i < info.entries.size(); ++i) {
            if (info.entries[i].compression == 0 && raw == info.entries.size()) raw = i;
            if (info.entries[i].compression == 1 && compressed == info.entries.size()) compressed = i;
        }
        EXPECT_LT(raw, info.entries.size());
        EXPECT_LT(compressed, info.entries.size());
    }

    // Layout is header, then metadata bytes, then fixed-size entries. `entry_at(size())` is the
    // first byte past the index, which the truncation cases treat as the start of the payloads.
    std::size_t entry_at(std::size_t i) const { return kContainerHeaderSize + info.metadata.size() + kIndexEntrySize * i; }
    std::size_t first_payload() const { return entry_at(info.entries.size()); }

    // The record with every entry's stored bytes as its payload, ready to be edited and written.
    ContainerInfo with_payloads() const {
        // Works on a copy so the shared fixture stays intact; filling each payload from its offset
        // and length lets `serialize_container` rebuild a whole container after an entry is
        // edited.
        ContainerInfo copy = info;
        for (TileEntry& e : copy.entries)
            e.payload.assign(container.begin() + e.offset, container.begin() + e.offset + e.payload_length);
        return copy;
    }
};

// Built once on first use and shared by every test; all damage is applied to copies of its bytes.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Writes v little-endian, matching the `load_u32_le` used when reading entries back.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Recomputes the checksum of entry i over the bytes its offset and length name.
void fix_crc(Bytes& b, std::size_t entry) {
    // The offset is an 8-byte field and the payload length a 4-byte field, read little-endian from
    // the entry.
    const std::uint64_t offset = load_u64_le(b.data() + entry + kOffset);
    const std::uint32_t length = load_u32_le(b.data() + entry + kPayloadLength);
    put_u32(b, entry + kCrc, crc32_payload(b.data() + offset, length));
}

// `make` builds the damaged bytes only when the case runs; `check_decoded`, if set, inspects a
// successful decode.
struct Damage {
    std::string name;
    std::function<Bytes()> make;
    std::string message;  // empty: the container decodes
    std::function<void(const DecodedImage&)> check_decoded = nullptr;
};

// Each case starts from the undamaged container, so no damage leaks into another case.
Bytes edited(const std::function<void(Bytes&)>& edit) {
    Bytes b = fixture().container;
    edit(b);
    return b;
}

Bytes flipped(std::size_t at, std::uint8_t mask) {
    return edited([=](Bytes& b) { b[at] ^= mask; });
}

std::vector<Damage> corpus() {
    const Fixture& f = fixture();
    const std::size_t size = f.container.size();
    const std::size_t raw = f.entry_at(f.raw), zst = f.entry_at(f.compressed);
    const std::uint32_t zst_raw_length = f.info.entries[f.compressed].raw_length;
    // Byte count of one 8-bit, three-channel tile, which a raw-codec payload has to match.
    auto tile_bytes = [&f](std::size_t i) {
        return std::uint32_t{f.info.entries[i].width} * f.info.entries[i].height * 3;
    };
    const std::uint32_t raw_tile_bytes = tile_bytes(f.raw);
    auto same_image = [](const DecodedImage& out) { EXPECT_EQ(out.pixels, fixture().image.bytes); };
    const char* not_supported = "not a supported TSK2 container";
    const char* properties = "invalid TSK2 properties";
    const char* mismatch = "TSK2 tile count mismatch";
    const char* entry = "invalid TSK2 tile entry";
    const char* checksum = "TESK v2 tile checksum mismatch";
    const char* zstd = "invalid zstd tile payload";

    std::vector<Damage> cases;
    // Sixteen cuts at n = size × k / 16 for k from 0 to 15, so n is always below the full size.
    for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t n = size * k / 16;
        // The error depends on where the cut falls: inside the header, inside the metadata and
        // index, or among the payloads, where some entry then points past the end.
        const char* message = n < kContainerHeaderSize ? not_supported
                              : n < f.first_payload()  ? "truncated TSK2 index"
                                                       : entry;
        cases.push_back({"truncated to " + std::to_string(n), [=] { return Bytes(f.container.begin(), f.container.begin() + n); },
                         message});
    }

    // Header bytes.
    for (std::size_t at = 0; at < 5; ++at)
        cases.push_back({"magic or version byte " + std::to_string(at), [=] { return flipped(at, 0x80); }, not_supported});
    // Each name gives the field's value after the flip, e.g. bit depth 8 ^ 0x80 = 136 at byte 6
    // and channels 3 ^ 0x80 = 131 at byte 7.
    cases.push_back({"bit depth 136", [] { return flipped(6, 0x80); }, properties});
    cases.push_back({"channels 131", [] { return flipped(7, 0x80); }, properties});
    // Width is little-endian at bytes 8 to 11 (100 ^ 0x80 = 228 in the low byte, top bit at byte
    // 11); a wrong width, height or tile size no longer yields the stored number of tiles.
    cases.push_back({"width 228", [] { return flipped(8, 0x80); }, mismatch});
    cases.push_back({"width above 2^31", [] { return flipped(11, 0x80); }, mismatch});
    cases.push_back({"height 168", [] { return flipped(12, 0x80); }, mismatch});
    cases.push_back({"tile size 160", [] { return flipped(16, 0x80); }, mismatch});
    // Flipping the high byte of the two-byte tile size gives 32 + 0x8000 = 32800, which is refused
    // as a property rather than as a count mismatch.
    cases.push_back({"tile size 32800", [] { return flipped(17, 0x80); }, properties});
    // A metadata length of 4 + 128 = 132 moves the point where the index is read, so the bytes
    // parsed as entries fail entry validation.
    cases.push_back({"metadata length 132: index read from the wrong place", [] { return flipped(18, 0x80); }, entry});
    cases.push_back({"metadata length above 2^31", [] { return flipped(21, 0x80); }, properties});
    cases.push_back({"tile count 9", [] { return flipped(22, 0x01); }, mismatch});
    cases.push_back({"tile count above 2^31", [] { return flipped(25, 0x80); }, properties});
    // Without this flag the decode succeeds but skips the inverse colour transform, so the output
    // equals the forward-transformed pixels.
    cases.push_back({"flags without the colour transform", [] { return flipped(5, 0x02); }, "",
                     [](const DecodedImage& out) {
                         std::vector<std::uint8_t> transformed = fixture().image.bytes;
                         forward_colour_transform(transformed.data(), transformed.size(), fixture().image.channels);
                         EXPECT_EQ(out.pixels, transformed);
                     }});
    // XOR 0x20 turns ASCII 'm' into 'M'; the pixels are unaffected.
    cases.push_back({"metadata byte", [] { return flipped(kContainerHeaderSize, 0x20); }, "",
                     [](const DecodedImage& out) {
                         EXPECT_EQ(out.metadata, "Meta");
                         EXPECT_EQ(out.pixels, fixture().image.bytes);
                     }});

    // Index entries.
    cases.push_back({"x not on the grid", [=] { return flipped(raw + kX, 0x01); }, entry});
    cases.push_back({"width", [=] { return flipped(raw + kWidth, 0x01); }, entry});
    cases.push_back({"height", [=] { return flipped(zst + kHeight, 0x01); }, entry});
    cases.push_back({"codec 128", [=] { return flipped(zst + kCodec, 0x80); }, entry});
    cases.push_back({"compression 128", [=] { return flipped(zst + kCompression, 0x80); }, entry});
    cases.push_back({"format 0", [=] { return flipped(zst + kFormat, 0x01); }, entry});
    // The decoder ignores the reserved byte, so flipping all its bits still decodes the same
    // image.
    cases.push_back({"reserved byte", [=] { return flipped(zst + kReserved, 0xFF); }, "", same_image});
    // Flipping the low bit moves the payload by one byte but keeps it inside the container, so
    // only the checksum catches it.
    cases.push_back({"offset one byte on", [=] { return flipped(zst + kOffset, 0x01); }, checksum});
    // The top bit of the 8-byte offset puts the payload far past the end, which is refused before
    // any checksum is computed.
    cases.push_back({"offset past the end", [=] { return flipped(zst + kOffset + 7, 0x80); }, entry});
    cases.push_back({"payload length one byte off", [=] { return flipped(raw + kPayloadLength, 0x01); }, checksum});
    cases.push_back({"payload length past the end", [=] { return flipped(raw + kPayloadLength + 3, 0x80); }, entry});
    cases.push_back({"checksum", [=] { return flipped(raw + kCrc, 0x01); }, checksum});
    // The checksum still matches the stored bytes, so the failure only appears when they are read
    // as a zstd frame.
    cases.push_back({"stored tile marked compressed", [=] { return flipped(raw + kCompression, 0x01); }, zstd});
    // With the raw codec, the inflated bytes are taken as samples; this succeeds only if the
    // stored raw length already equals width × height × 3.
    cases.push_back({"compressed tile marked raw codec", [=] { return edited([=](Bytes& b) { b[zst + kCodec] = 0; }); },
                     zst_raw_length == tile_bytes(f.compressed) ? "" : "invalid raw tile length"});
    // The frame no longer inflates to the stated length, which zstd decoding reports.
    for (const int delta : {-1, 1})
        cases.push_back({"compressed raw length " + std::to_string(delta),
                         [=] { return edited([=](Bytes& b) { put_u32(b, zst + kRawLength, zst_raw_length + delta); }); },
                         zstd});
    // The raw length of an uncompressed tile is not consulted, so a wrong value there still
    // decodes the same image.
    cases.push_back({"stored raw length ignored",
                     [=] { return edited([=](Bytes& b) { put_u32(b, raw + kRawLength, raw_tile_bytes + 1); }); }, "",
                     same_image});
    // 1,048,576 is still accepted by entry validation and only the inflation fails; one byte more
    // is refused as an invalid entry.
    cases.push_back({"raw length at the bound",
                     [=] { return edited([=](Bytes& b) { put_u32(b, zst + kRawLength, 1'048'576); }); }, zstd});
    cases.push_back({"raw length above the bound",
                     [=] { return edited([=](Bytes& b) { put_u32(b, zst + kRawLength, 1'048'577); }); }, entry});
    // Whole entries carry their own position, offset and checksum, so index order does not matter.
    cases.push_back({"entries swapped", [=] {
                         return edited([=](Bytes& b) {
                             std::swap_ranges(b.begin() + f.entry_at(0), b.begin() + f.entry_at(1), b.begin() + f.entry_at(1));
                         });
                     },
                     "", same_image});
    // Entry 0 now appears twice and tile 1 is missing from the index.
    cases.push_back({"entry duplicated", [=] {
                         return edited([=](Bytes& b) {
                             std::copy(b.begin() + f.entry_at(0), b.begin() + f.entry_at(1), b.begin() + f.entry_at(1));
                         });
                     },
                     entry});
    // Tiles 0 and 1 are both 32 x 32: exchanging everything but their positions moves their
    // pixels, since a tile lands where its own entry says.
    cases.push_back({"payloads of two tiles exchanged", [=] {
                         // Codec and compression bytes, and everything from the offset to the end
                         // of the entry, move across; position, size and format stay behind.
                         return edited([=](Bytes& b) {
                             const auto a = b.begin() + f.entry_at(0), c = b.begin() + f.entry_at(1);
                             std::swap_ranges(a + kCodec, a + kFormat, c + kCodec);
                             std::swap_ranges(a + kOffset, a + kIndexEntrySize, c + kOffset);
                         });
                     },
                     "", [](const DecodedImage& out) {
                         // In the first 32 rows, bytes 0 to 95 (the noise tile) and bytes 96 to
                         // 191 swap places.
                         Bytes expected = fixture().image.bytes;
                         for (std::size_t y = 0; y < 32; ++y)
                             std::swap_ranges(expected.begin() + y * 300, expected.begin() + y * 300 + 96,
                                              expected.begin() + y * 300 + 96);
                         EXPECT_EQ(out.pixels, expected);
                     }});

    // Payload bytes.
    for (std::size_t i = 0; i < f.info.entries.size(); ++i) {
        // One bit in the middle of each payload; the checksum fails before any payload is decoded.
        const TileEntry& e = f.info.entries[i];
        cases.push_back({"payload byte of tile " + std::to_string(i),
                         [=] { return flipped(e.offset + e.payload_length / 2, 0x01); }, checksum});
    }
    // A stored raw tile changed and its checksum fixed decodes with that one sample changed.
    const TileEntry& r = f.info.entries[f.raw];
    cases.push_back({"stored raw sample changed, checksum fixed", [=] {
                         return edited([=](Bytes& b) {
                             // With the checksum recomputed, this changed byte reaches the tile
                             // decoder.
                             b[r.offset] ^= 0x10;
                             fix_crc(b, raw);
                         });
                     },
                     "", [=](const DecodedImage& out) {
                         Bytes expected = fixture().image.bytes;
                         // Byte index of the tile's top-left pixel in the 100-pixel-wide RGB
                         // image.
                         const std::size_t first = (std::size_t{r.y} * 100 + r.x) * 3;
                         // Stored channel 0 is channel 0 minus channel 1 modulo 256. E.g. 200 and
                         // 50 store 150, 150 ^ 0x10 = 134, and adding 50 back gives 184.
                         const std::uint8_t transformed = static_cast<std::uint8_t>(expected[first] - expected[first + 1]);
                         expected[first] = static_cast<std::uint8_t>((transformed ^ 0x10) + expected[first + 1]);
                         EXPECT_EQ(out.pixels, expected);
                     }});
    for (const int delta : {-1, 1})
        cases.push_back({"zstd frame inflating to " + std::to_string(delta) + " byte", [=] {
                             // Re-encodes the tile's inflated bytes one byte shorter or longer and
                             // re-serialises, so the frame itself is valid but inflates to the
                             // wrong length.
                             ContainerInfo info = f.with_payloads();
                             TileEntry& z = info.entries[f.compressed];
                             const UninitialisedBytes inflated =
                                 decompress_tile(z.payload.data(), z.payload.size(), z.raw_length);
                             Bytes payload(inflated.begin(), inflated.end());
                             payload.resize(payload.size() + delta, 0);
                             z.payload = compress_tile(payload, 1);
                             return serialize_container(info);
                         },
                         zstd});
    // The stored payload loses its last byte and is re-serialised, leaving it one byte short of
    // width × height × 3.
    cases.push_back({"stored raw tile one byte short", [=] {
                         ContainerInfo info = f.with_payloads();
                         info.entries[f.raw].payload.pop_back();
                         return serialize_container(info);
                     },
                     "invalid raw tile length"});
    return cases;
}

TEST(DecodeDamagedContainers, EachDamageGivesItsErrorOrDecodes) {
    for (const Damage& d : corpus()) {
        const Bytes bytes = d.make();
        // An exact-size copy, so that a read past the end would leave the allocation.
        std::vector<std::uint8_t> exact(bytes);
        exact.shrink_to_fit();
        for (const std::uint32_t threads : {1u, 4u}) {
            DecodeOptions o;
            // The limit is set high so the output-size limit is not what fails.
            o.max_output_bytes = 1u << 30;
            o.threads = threads;
            // The single-threaded and four-worker runs must agree on every outcome and message.
            o.threaded = threads > 1;
            DecodedImage out;
            const OperationStatus st = decode_image_core(exact.data(), exact.size(), o, out);
            if (d.message.empty()) {
                EXPECT_EQ(st.code, 0) << d.name << ": " << st.message;
                if (st.code == 0 && d.check_decoded) d.check_decoded(out);
            } else {
                // Code 2 is what each of these damaged containers is expected to return.
                EXPECT_EQ(st.code, 2) << d.name;
                EXPECT_EQ(st.message, d.message) << d.name << " on " << threads << " threads";
            }
        }
    }
}

TEST(DecodeDamagedContainers, OnlyTilesThatMeetTheRegionAreRead) {
    const Fixture& f = fixture();
    Bytes bytes = f.container;
    // Damage every tile but the one at (0, 0).
    std::size_t kept = 0;
    for (std::size_t i = 0; i < f.info.entries.size(); ++i) {
        const TileEntry& e = f.info.entries[i];
        if (e.x == 0 && e.y == 0) {
            kept = i;
            continue;
        }
        bytes[e.offset] ^= 0x01;
    }
    DecodeOptions o;
    o.max_output_bytes = 1u << 30;
    o.has_roi = true;
    // A 32 × 32 region covers exactly one tile, so the damaged tiles must not be read.
    o.roi_width = o.roi_height = 32;
    DecodedImage out;
    const OperationStatus st = decode_image_core(bytes.data(), bytes.size(), o, out);
    ASSERT_EQ(st.code, 0) << st.message;
    Bytes expected;
    for (std::size_t y = 0; y < 32; ++y)
        expected.insert(expected.end(), f.image.bytes.begin() + y * 300, f.image.bytes.begin() + y * 300 + 96);
    EXPECT_EQ(out.pixels, expected);
    // The per-codec counters add up to one decoded tile.
    EXPECT_EQ(out.stats.raw + out.stats.predictive + out.stats.palette + out.stats.wavelet, 1u);
    EXPECT_EQ(f.info.entries[kept].x, 0);

    // A width of 33 reaches column 32, pulling in a damaged tile and its checksum error.
    o.roi_width = 33;  // now meets the damaged tile at (32, 0) too
    EXPECT_EQ(decode_image_core(bytes.data(), bytes.size(), o, out).message, "TESK v2 tile checksum mismatch");
}

}  // namespace
}  // namespace tesk::v2
