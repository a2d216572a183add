/*
 * Tests two pipelines: compare_images_core, which measures a per-sample difference image, MSE,
 * maximum error and PSNR between two image views, and rewrite_metadata_core, which rebuilds a
 * container around new metadata. Both return an OperationStatus. Its code is 0 on success, 1 for
 * refused arguments, 2 for a container the reader refuses (carrying the reader's own message) and
 * 3 with "bad allocation" when the result would be too large. On every failure the output object
 * keeps whatever the caller put in it. Rewrite results are compared byte for byte against a fresh
 * serialize_container call, which pins the rewrite to the writer's layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "codec/compare_pipeline.hpp"
#include "codec/container.hpp"
#include "codec/crc32.hpp"
#include "codec/rewrite_metadata.hpp"

namespace tesk::v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stride is the packed row length w * ch * bps, widened to 64 bits before multiplying. For
// example, 2 x 2 pixels with three one-byte channels gives a stride of 6.
ImageView dense_view(const Bytes& bytes, std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint8_t bps) {
    return ImageView{bytes.data(), w, h, ch, bps, std::uint64_t{w} * ch * bps};
}

// Equal inputs give an all-zero difference, zero MSE and zero maximum error. PSNR is reported as
// positive infinity instead of dividing by zero.
TEST(ComparePipeline, IdenticalImages) {
    const Bytes a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ComparisonResult r;
    const OperationStatus s = compare_images_core(dense_view(a, 2, 2, 3, 1), dense_view(a, 2, 2, 3, 1), 8, r);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(r.difference, Bytes(12, 0));
    EXPECT_EQ(r.mse, 0.0);
    EXPECT_EQ(r.maximum_error, 0u);
    EXPECT_EQ(r.psnr, std::numeric_limits<double>::infinity());
}

TEST(ComparePipeline, MeasuresAtEachBitDepth) {
    struct Case {
        std::uint8_t bit_depth;
        Bytes first, second;
        Bytes difference;
        std::uint32_t maximum_error;
        double mse;
        double psnr;
    };
    // First case: one error of 3 over four samples gives MSE 9 / 4 = 2.25 and PSNR 10 *
    // log10(255^2 / 2.25) = 10 * log10(28900) ≈ 44.609. The 16-bit case uses peak 65535 and gives
    // ≈ 92.808. Two-byte samples are stored low byte first, and the difference image keeps that
    // layout. The last two cases share bytes and errors; only the peak (65535 or 1023) changes the
    // PSNR.
    const Case cases[] = {
        // 2 x 2, one channel, one sample differs by 3.
        {8, {10, 20, 30, 40}, {10, 23, 30, 40}, {0, 3, 0, 0}, 3, 2.25, 44.609},
        {16, {10, 0, 20, 0, 30, 0, 40, 0}, {10, 0, 23, 0, 30, 0, 40, 0}, {0, 0, 3, 0, 0, 0, 0, 0}, 3, 2.25, 92.808},
        // Samples are compared as stored, not masked to the bit depth.
        {16, {0, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 65535,
         65535.0 * 65535.0 / 4, 10 * std::log10(65535.0 * 65535.0 / (65535.0 * 65535.0 / 4))},
        {10, {0, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 65535,
         65535.0 * 65535.0 / 4, 10 * std::log10(1023.0 * 1023.0 / (65535.0 * 65535.0 / 4))},
    };
    for (const Case& c : cases) {
        // Only bit depth 8 uses one-byte samples; 10 and 16 need two, or the call refuses the
        // views.
        const std::uint8_t bps = c.bit_depth == 8 ? 1 : 2;
        ComparisonResult r;
        const OperationStatus s =
            compare_images_core(dense_view(c.first, 2, 2, 1, bps), dense_view(c.second, 2, 2, 1, bps), c.bit_depth, r);
        ASSERT_EQ(s.code, 0) << s.message;
        EXPECT_EQ(r.difference, c.difference);
        EXPECT_EQ(r.maximum_error, c.maximum_error);
        // MSE is compared exactly, while PSNR gets a 1e-3 tolerance because of the logarithm.
        EXPECT_EQ(r.mse, c.mse);
        EXPECT_NEAR(r.psnr, c.psnr, 1e-3) << int(c.bit_depth);
    }
}

// One sample off by 65535 against the 10-bit peak 1023 makes the ratio 1023^2 / 65535^2 fall below
// 1, so PSNR is about -36.1 dB and is not clamped.
TEST(ComparePipeline, Psnr10BitCanBeNegative) {
    const Bytes a = {0, 0};
    const Bytes b = {0xFF, 0xFF};
    ComparisonResult r;
    ASSERT_EQ(compare_images_core(dense_view(a, 1, 1, 1, 2), dense_view(b, 1, 1, 1, 2), 10, r).code, 0);
    EXPECT_LT(r.psnr, 0.0);
    EXPECT_EQ(r.psnr, 10.0 * std::log10(1023.0 * 1023.0 / (65535.0 * 65535.0)));
}

TEST(ComparePipeline, ReadsThroughEachViewsStride) {
    // 3 x 2 pixels, two channels; the second view has 5 bytes of padding per row.
    const Bytes dense = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Each padded row holds six pixel bytes and then five 0xEE bytes. Row 0 ends in 9 where the
    // dense view has 6, giving the single error of 3 at index 5. The difference stays packed at 12
    // bytes, so padding never appears in it, and MSE is 9 / 12 = 0.75.
    const Bytes padded = {1, 2, 3, 4, 5, 9, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ComparisonResult r;
    const ImageView second{padded.data(), 3, 2, 2, 1, 11};
    ASSERT_EQ(compare_images_core(dense_view(dense, 3, 2, 2, 1), second, 8, r).code, 0);
    EXPECT_EQ(r.difference, (Bytes{0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.maximum_error, 3u);
    EXPECT_EQ(r.mse, 9.0 / 12);
}

TEST(ComparePipeline, RefusedViews) {
    const Bytes a(64, 1);
    const ImageView ok = dense_view(a, 2, 2, 1, 1);
    struct Case {
        const char* what;
        ImageView first, second;
        std::uint8_t bit_depth;
        std::uint8_t code;
        const char* message;
    };
    // The 64-byte buffer is large enough for every view here, so only the view fields decide the
    // outcome. A zero channel count on either side is "invalid image view". A stride below the
    // packed row (1 < 2) is "row stride is too small". Any mismatch in size, channels or sample
    // width, or a bit depth that does not fit the sample width (8 with one byte, 10 or 16 with
    // two, 12 never), is "images are not comparable".
    const Case cases[] = {
        {"first has 0 channels", dense_view(a, 2, 2, 0, 1), ok, 8, 1, "invalid image view"},
        {"second has 0 channels", ok, dense_view(a, 2, 2, 0, 1), 8, 1, "invalid image view"},
        {"stride too small", ok, ImageView{a.data(), 2, 2, 1, 1, 1}, 8, 1, "row stride is too small"},
        {"widths 10 and 11", dense_view(a, 10, 1, 1, 1), dense_view(a, 11, 1, 1, 1), 8, 1, "images are not comparable"},
        {"heights differ", ok, dense_view(a, 2, 3, 1, 1), 8, 1, "images are not comparable"},
        {"channels differ", ok, dense_view(a, 2, 2, 2, 1), 8, 1, "images are not comparable"},
        {"sample widths differ", ok, dense_view(a, 2, 2, 1, 2), 8, 1, "images are not comparable"},
        {"bit depth 8 on two-byte samples", dense_view(a, 2, 2, 1, 2), dense_view(a, 2, 2, 1, 2), 8, 1,
         "images are not comparable"},
        {"bit depth 10 on one-byte samples", ok, ok, 10, 1, "images are not comparable"},
        {"bit depth 12", dense_view(a, 2, 2, 1, 2), dense_view(a, 2, 2, 1, 2), 12, 1, "images are not comparable"},
    };
    for (const Case& c : cases) {
        ComparisonResult r;
        // Sentinel values reveal any write to the result on a refused call.
        r.difference = {42};
        r.mse = 7.0;
        const OperationStatus s = compare_images_core(c.first, c.second, c.bit_depth, r);
        EXPECT_EQ(s.code, c.code) << c.what;
        EXPECT_EQ(s.message, c.message) << c.what;
        EXPECT_EQ(r.difference, Bytes{42}) << c.what << ": output left untouched";
        EXPECT_EQ(r.mse, 7.0) << c.what;
    }
}

// Side 2^31 squared is 2^62 pixels, so every case asks for far more than memory allows. The call
// must judge the size from the view fields alone, report code 3 and leave the result alone.
TEST(ComparePipeline, OversizedImagesFailBeforeAnyRead) {
    // Valid views over one byte: any read of the pixels would be far out of bounds.
    const std::uint8_t byte = 0;
    struct Case {
        std::uint32_t side;
        std::uint8_t channels, bps;
    };
    const Case cases[] = {
        {0x80000000u, 8, 1},  // 2^65 samples
        {0x80000000u, 4, 2},  // 2^64 samples, 2^65 bytes
        {0x80000000u, 2, 2},  // 2^63 samples, 2^64 bytes
        {0x80000000u, 2, 1},  // 2^63 bytes: more than a byte vector can hold
        {0xFFFFFFFFu, 16, 2},
    };
    for (const Case& c : cases) {
        const std::uint64_t stride = std::uint64_t{c.side} * c.channels * c.bps;
        const ImageView v{&byte, c.side, c.side, c.channels, c.bps, stride};
        ComparisonResult r;
        r.mse = 7.0;
        // The bit depth is chosen to fit the sample width, so the size is the only thing that can
        // fail.
        const OperationStatus s = compare_images_core(v, v, c.bps == 1 ? 8 : 16, r);
        EXPECT_EQ(s.code, 3);
        EXPECT_EQ(s.message, "bad allocation");
        EXPECT_EQ(r.mse, 7.0);
    }
}

// A valid 100 x 40 container (tile size 32) built by the writer.
ContainerInfo sample_info(std::string metadata) {
    ContainerInfo info;
    info.flags = 3;
    info.bit_depth = 8;
    info.channels = 3;
    info.width = 100;
    info.height = 40;
    info.tile_size = 32;
    info.metadata = std::move(metadata);
    std::uint8_t seed = 0;
    // With tile size 32, x runs 0, 32, 64, 96 and y runs 0, 32, giving 8 entries. The right column
    // is 100 - 96 = 4 wide and the bottom row is 40 - 32 = 8 tall.
    for (std::uint16_t y = 0; y < 40; y += 32) {
        for (std::uint16_t x = 0; x < 100; x += 32) {
            TileEntry e;
            e.x = x, e.y = y;
            e.width = static_cast<std::uint16_t>(std::min(32, 100 - x));
            e.height = static_cast<std::uint16_t>(std::min(32, 40 - y));
            // Seed 0..7 varies codec, compression and raw_length per tile. Payload lengths are 10
            // + 7 * seed, from 10 to 59 bytes.
            e.codec = seed % 4, e.compression = seed % 2, e.format = 1, e.raw_length = 500u + seed;
            for (int k = 0; k < 10 + 7 * seed; ++k) e.payload.push_back(static_cast<std::uint8_t>(seed * 31 + k));
            ++seed;
            info.entries.push_back(std::move(e));
        }
    }
    return info;
}

// Out starts as {9, 9} and ends equal to the input, so the result replaces the vector rather than
// appending to it.
TEST(RewritePipeline, SameMetadataGivesTheSameBytes) {
    const Bytes input = serialize_container(sample_info("original"));
    Bytes out = {9, 9};
    const OperationStatus s = rewrite_metadata_core(input.data(), input.size(), "original", out);
    ASSERT_EQ(s.code, 0) << s.message;
    EXPECT_EQ(out, input);
}

TEST(RewritePipeline, NewMetadataRelaysThePayloads) {
    const ContainerInfo before = sample_info("old");
    const Bytes input = serialize_container(before);
    // Zero, a mid size and exactly kMaxMetadataBytes all succeed. Every payload keeps its bytes
    // while its offset shifts by the new metadata length.
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t(kMaxMetadataBytes)}) {
        const std::string metadata(size, 'n');
        Bytes out;
        ASSERT_EQ(rewrite_metadata_core(input.data(), input.size(), metadata, out).code, 0) << size;
        ContainerInfo expected = before;
        expected.metadata = metadata;
        EXPECT_EQ(out, serialize_container(expected)) << size;
    }
}

TEST(RewritePipeline, MetadataSizeIsCheckedFirst) {
    const Bytes input = serialize_container(sample_info(""));
    const std::string too_large(kMaxMetadataBytes + 1, 'x');
    struct Case {
        const std::uint8_t* data;
        std::uint64_t size;
    };
    // The inputs are a valid container, a null pointer with size 0, and a 10-byte prefix. All
    // three give code 1 with the same message, so the metadata length is checked before the input
    // is read at all.
    for (const Case& c : {Case{input.data(), input.size()}, Case{nullptr, 0}, Case{input.data(), 10}}) {
        Bytes out = {1, 2, 3};
        const OperationStatus s = rewrite_metadata_core(c.data, c.size, too_large, out);
        EXPECT_EQ(s.code, 1);
        EXPECT_EQ(s.message, "metadata is too large");
        EXPECT_EQ(out, (Bytes{1, 2, 3}));
    }
}

TEST(RewritePipeline, RefusedContainerGivesTheReadersMessage) {
    Bytes input = serialize_container(sample_info(""));
    struct Case {
        std::uint64_t size;
        std::size_t patch_at;
        std::uint8_t value;
        const char* message;
    };
    // In the first case the patch rewrites 'T' over 'T' and changes nothing; only the 25-byte size
    // is wrong. Byte 7 is channels and byte 22 the tile count. 100 bytes cannot hold the 26 +
    // 256-byte index. With empty metadata, 26 + 10 is entry 0's format byte.
    const Case cases[] = {
        {25, 0, 'T', "not a supported TSK2 container"},
        {input.size(), 7, 0, "invalid TSK2 properties"},
        {100, 0, 'T', "truncated TSK2 index"},
        {input.size(), 22, 7, "TSK2 tile count mismatch"},
        {input.size(), 26 + 10, 2, "invalid TSK2 tile entry"},
    };
    for (const Case& c : cases) {
        Bytes bytes = input;
        bytes[c.patch_at] = c.value;
        Bytes out = {5};
        const OperationStatus s = rewrite_metadata_core(bytes.data(), c.size, "", out);
        EXPECT_EQ(s.code, 2) << c.message;
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(out, Bytes{5});
    }
}

TEST(RewritePipeline, ChangedPayloadGetsItsActualCrc) {
    const Bytes input = serialize_container(sample_info(""));
    Bytes damaged = input;
    const ContainerInfo parsed = parse_container(input.data(), input.size());
    const TileEntry& tile = parsed.entries[5];
    // Entry 5's payload is 45 bytes, so offset + 2 lies inside it. Flipping one bit makes the
    // stored CRC stale. The rewrite still succeeds, so a CRC mismatch is not refused on input, and
    // the new CRC is computed from the relayed bytes.
    damaged[tile.offset + 2] ^= 0x40;
    Bytes out;
    ASSERT_EQ(rewrite_metadata_core(damaged.data(), damaged.size(), "", out).code, 0);
    const ContainerInfo after = parse_container(out.data(), out.size());
    EXPECT_NE(after.entries[5].crc32, tile.crc32);
    EXPECT_EQ(after.entries[5].crc32, crc32_payload(damaged.data() + tile.offset, tile.payload_length));
    EXPECT_EQ(after.entries[5].crc32, crc32_payload(out.data() + after.entries[5].offset, tile.payload_length));
}

TEST(RewritePipeline, DropsGapsTrailingBytesAndTheReservedByte) {
    const ContainerInfo info = sample_info("m");
    Bytes input = serialize_container(info);
    // With one metadata byte the index starts at 27.
    const std::size_t index = 26 + 1;
    input[index + 11] = 0x77;  // reserved byte of entry 0
    input.insert(input.end(), 50, 0xCC);
    // Move entry 7's payload to the end, leaving a gap where it was.
    const ContainerInfo parsed = parse_container(input.data(), input.size());
    const TileEntry& last = parsed.entries[7];
    const Bytes payload(input.begin() + last.offset, input.begin() + last.offset + last.payload_length);
    const std::uint64_t moved = input.size();
    input.insert(input.end(), payload.begin(), payload.end());
    // Entry 7's offset field (entry start + 12, eight bytes little-endian) is pointed at the copy
    // appended past the 50 trailing bytes. Its old range becomes an unreferenced gap.
    for (int k = 0; k < 8; ++k) input[index + 32 * 7 + 12 + k] = static_cast<std::uint8_t>(moved >> (8 * k));

    Bytes out;
    ASSERT_EQ(rewrite_metadata_core(input.data(), input.size(), "m", out).code, 0);
    // Matching a fresh serialization shows three things: the reserved byte is written back as 0,
    // the gap and trailing bytes are gone, and payloads are packed in index order.
    EXPECT_EQ(out, serialize_container(info));
}

TEST(RewritePipeline, OverlappingPayloadsAreBoundedByTheInputSize) {
    // All eight entries name ranges inside one 1000-byte area; the lengths add up to `total`.
    const ContainerInfo info = sample_info("");
    Bytes base = serialize_container(info);
    // The first payload starts after the 26-byte header and eight 32-byte entries, with no
    // metadata: offset 282.
    const std::uint64_t first_payload = 26 + 32 * 8;
    base.resize(first_payload + 1000);
    for (std::size_t i = 0; i < base.size() - first_payload; ++i)
        base[first_payload + i] = static_cast<std::uint8_t>(i * 13);
    const std::uint64_t size = base.size();  // 1256
    for (const std::uint64_t total : {size, size + 1}) {
        Bytes input = base;
        const std::uint32_t length = 150;
        for (int i = 0; i < 8; ++i) {
            // The first seven entries take 150 bytes each, 1050 in all. The last takes total -
            // 1050, so the lengths sum to total.
            const std::uint32_t l = i < 7 ? length : static_cast<std::uint32_t>(total - 7 * length);
            // Offsets 282 + 3 * i make every range overlap its neighbours while staying inside the
            // filled area.
            for (int k = 0; k < 8; ++k)
                input[26 + 32 * i + 12 + k] = static_cast<std::uint8_t>((first_payload + 3 * i) >> (8 * k));
            for (int k = 0; k < 4; ++k) input[26 + 32 * i + 20 + k] = static_cast<std::uint8_t>(l >> (8 * k));
        }
        Bytes out = {8};
        const OperationStatus s = rewrite_metadata_core(input.data(), input.size(), "", out);
        // When the lengths sum to exactly the input size, each range is copied separately, so the
        // output is first_payload + total bytes. One byte more is refused as "bad allocation"
        // before the output is touched, even though each range alone is inside the input.
        if (total == size) {
            ASSERT_EQ(s.code, 0) << s.message;
            EXPECT_EQ(out.size(), first_payload + total) << "each overlapping payload is copied in full";
            const ContainerInfo after = parse_container(out.data(), out.size());
            EXPECT_TRUE(std::equal(out.begin() + after.entries[7].offset, out.end(),
                                   input.begin() + first_payload + 21));
        } else {
            EXPECT_EQ(s.code, 3);
            EXPECT_EQ(s.message, "bad allocation");
            EXPECT_EQ(out, Bytes{8});
        }
    }
}

}  // namespace
}  // namespace tesk::v2
