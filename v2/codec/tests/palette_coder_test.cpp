#include "codec/palette_coder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/little_endian.hpp"
#include "codec/palette_index_tables.hpp"
#include "tile_test_images.hpp"

namespace tesk::v2 {
namespace {

using testing::TestImage;
using Bytes = std::vector<std::uint8_t>;

Bytes decode(const Bytes& payload, std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint8_t bps) {
    return palette_decode(payload.data(), payload.size(), w, h, ch, bps);
}

std::string decode_error(const Bytes& payload, std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint8_t bps) {
    return testing::decoder_error(palette_decode, payload, w, h, ch, bps);
}

TEST(PaletteEncode, SingleColour) {
    TestImage image(16, 16, 3, 1);
    image.fill([](std::uint32_t, std::uint32_t, unsigned k) { return 10u + k; });
    Bytes expected(2 + 3 + 256, 0);  // K = 1, the value, then 256 zero indices
    expected[0] = 1;
    expected[2] = 10;
    expected[3] = 11;
    expected[4] = 12;
    EXPECT_EQ(palette_encode(image.view()), expected);
}

TEST(PaletteEncode, FirstAppearanceOrder) {
    // Values in raster order: 7, 3, 7, 9 / 3, 3, 9, 1 (one channel of two bytes).
    TestImage image(4, 2, 1, 2, 3);
    const std::uint32_t values[] = {7, 3, 7, 9, 3, 3, 9, 1};
    for (std::uint32_t i = 0; i < 8; ++i) image.set(i % 4, i / 4, 0, values[i]);
    const Bytes expected = {4, 0, 7, 0, 3, 0, 9, 0, 1, 0, 0, 1, 0, 2, 1, 1, 2, 3};
    EXPECT_EQ(palette_encode(image.view()), expected);
}

TEST(PaletteEncode, HighByteMakesADifferentValue) {
    TestImage image(2, 1, 2, 2);
    image.set(0, 0, 1, 0x0005);
    image.set(1, 0, 1, 0x0105);
    const Bytes payload = palette_encode(image.view());
    ASSERT_EQ(payload.size(), 2u + 2 * 4 + 2);
    EXPECT_EQ(payload[0], 2);
    EXPECT_EQ(Bytes(payload.end() - 2, payload.end()), (Bytes{0, 1}));
}

TEST(PaletteEncode, LimitOf256Values) {
    // Exactly 256 distinct values: K = 256 stored as 0x00, 0x01.
    TestImage full(16, 16, 3, 1, 5);
    full.fill([](std::uint32_t x, std::uint32_t y, unsigned) { return y * 16 + x; });
    const Bytes payload = palette_encode(full.view());
    ASSERT_EQ(payload.size(), 2u + 256 * 3 + 256);
    EXPECT_EQ(payload[0], 0x00);
    EXPECT_EQ(payload[1], 0x01);
    EXPECT_EQ(decode(payload, 16, 16, 3, 1), full.dense());

    // A 257th value gives an empty result wherever it lies. A 16 x 17 image whose last row
    // repeats the first 256 values still fits...
    TestImage tall(16, 17, 3, 1);
    tall.fill([](std::uint32_t x, std::uint32_t y, unsigned k) { return k == 0 ? (y * 16 + x) % 256 : 0u; });
    EXPECT_EQ(palette_encode(tall.view()).size(), 2u + 256 * 3 + 272);
    // ...and a new value in its last pixel, or in the first pixel of its last row, does not.
    for (std::uint32_t x : {15u, 0u}) {
        TestImage changed = tall;
        changed.set(x, 16, 1, 1);
        EXPECT_TRUE(palette_encode(changed.view()).empty()) << x;
    }
}

TEST(PaletteCoder, RoundTrips) {
    std::uint32_t seed = 1;
    for (std::uint8_t bps : {1, 2}) {
        for (std::uint8_t ch : {1, 2, 3, 4, 7, 16}) {
            for (std::uint64_t padding : {0, 9}) {
                TestImage image(13, 11, ch, bps, padding);
                const std::uint32_t s = seed++;
                // At most 6 distinct pixel values, every sample depending on the pixel's value.
                image.fill([&](std::uint32_t x, std::uint32_t y, unsigned k) {
                    return ((x * 7 + y * 3 + s) % 6) * (1000u + 37 * k);
                });
                SCOPED_TRACE(::testing::Message() << "bps " << int(bps) << " ch " << int(ch) << " pad " << padding);
                const Bytes payload = palette_encode(image.view());
                ASSERT_EQ(payload.size(), 2u + 6u * ch * bps + 13 * 11);
                EXPECT_EQ(payload[0], 6);
                EXPECT_EQ(payload[2 + 6 * ch * bps], 0);  // the first pixel has index 0
                EXPECT_EQ(decode(payload, 13, 11, ch, bps), image.dense());
            }
        }
    }
}

// The encoder as its format reads: a map from each pixel's bytes to its first-seen index.
Bytes reference_palette_encode(const ImageView& view) {
    const std::size_t e = std::size_t{view.channels} * view.bytes_per_sample;
    std::map<Bytes, std::uint8_t> index_of;
    Bytes palette, indices;
    for (std::uint32_t y = 0; y < view.height; ++y) {
        for (std::uint32_t x = 0; x < view.width; ++x) {
            const std::uint8_t* p = view.data + y * view.row_stride + x * e;
            const Bytes value(p, p + e);
            auto found = index_of.find(value);
            if (found == index_of.end()) {
                if (index_of.size() == 256) return {};
                found = index_of.emplace(value, static_cast<std::uint8_t>(index_of.size())).first;
                palette.insert(palette.end(), value.begin(), value.end());
            }
            indices.push_back(found->second);
        }
    }
    Bytes payload;
    append_u16_le(payload, static_cast<std::uint16_t>(index_of.size()));
    for (const Bytes& part : {palette, indices}) payload.insert(payload.end(), part.begin(), part.end());
    return payload;
}

TEST(PaletteEncode, EqualsTheMapOfValuesForEveryValueWidth) {
    // Values that differ from each other in a single byte (any byte, high bytes included),
    // in runs and scattered, with palettes of every size around the limit; the tiles follow
    // each other on this thread, so each starts from the tables the one before left.
    std::mt19937 rng(11);
    for (std::uint8_t bps : {1, 2}) {
        for (std::uint8_t ch = 1; ch <= 16; ++ch) {
            const std::size_t e = std::size_t{ch} * bps;
            for (std::uint32_t distinct : {1u, 2u, 17u, 255u, 256u, 257u, 300u}) {
                if (e == 1 && distinct > 256) continue;
                std::vector<Bytes> values;
                for (std::uint32_t v = 0; v < distinct; ++v) {
                    Bytes value(e, static_cast<std::uint8_t>(rng()));
                    value[v % e] = static_cast<std::uint8_t>(v);
                    value[(v / 256 + 1) % e] ^= static_cast<std::uint8_t>(v / 256);
                    values.push_back(value);
                }
                if (e == 1)
                    for (std::uint32_t v = 0; v < distinct; ++v) values[v] = {static_cast<std::uint8_t>(v * 37 + 5)};
                TestImage image(40, 30, ch, bps, 3);
                for (std::uint32_t i = 0; i < 40 * 30; ++i) {
                    // Runs of one value, then scattered ones, so every value appears.
                    const std::uint32_t v = i < distinct ? i : (i % 7 < 4 ? (i / 7) % distinct : rng() % distinct);
                    std::memcpy(image.at(i % 40, i / 40, 0), values[v].data(), e);
                }
                SCOPED_TRACE(::testing::Message() << "bps " << int(bps) << " ch " << int(ch) << " distinct " << distinct);
                const Bytes expected = reference_palette_encode(image.view());
                EXPECT_EQ(palette_encode(image.view()), expected);
                EXPECT_EQ(expected.empty(), distinct > 256);
            }
        }
    }
}

TEST(PaletteIndexTables, StampsForgetTheLastTileEvenWhenTheyWrapAround) {
    DirectIndexTable<256> table;
    table.start_tile();
    std::uint32_t size = 0;
    EXPECT_EQ(table.find_or_insert(9, size), 0u);
    EXPECT_EQ(table.find_or_insert(4, size), 1u);
    EXPECT_EQ(table.find_or_insert(9, size), 0u);
    // 2^24 - 1 tiles later the stamp of the first one comes round again.
    for (std::uint32_t tile = 1; tile < (1u << 24); ++tile) table.start_tile();
    size = 0;
    EXPECT_EQ(table.find_or_insert(4, size), 0u);
    EXPECT_EQ(table.find_or_insert(9, size), 1u);
    EXPECT_EQ(size, 2u);
}

TEST(PaletteDecode, IntoRowsOfALargerBufferLeavesTheGuardBytes) {
    // Every entry width, rows of one pixel and more: each pixel is written at its width (the
    // row's last one too), so the guard bytes after each row and after the buffer stay.
    std::mt19937 rng(5);
    for (std::uint8_t bps : {1, 2}) {
        for (std::uint8_t ch = 1; ch <= 16; ++ch) {
            for (std::uint32_t w : {1u, 2u, 5u}) {
                TestImage image(w, 3, ch, bps);
                image.fill([&](std::uint32_t, std::uint32_t, unsigned) { return static_cast<std::uint32_t>(rng() % 3); });
                const Bytes payload = palette_encode(image.view());
                const std::uint64_t row = std::uint64_t{w} * ch * bps, stride = row + 7;
                Bytes out(3 * stride + 16, 0xA5), expected = out;
                for (std::uint32_t y = 0; y < 3; ++y)
                    std::copy_n(image.dense().begin() + y * row, row, expected.begin() + y * stride);
                palette_decode_into(payload.data(), payload.size(), w, 3, ch, bps, out.data(), stride);
                EXPECT_EQ(out, expected) << "bps " << int(bps) << " ch " << int(ch) << " w " << w;
                EXPECT_EQ(decode(payload, w, 3, ch, bps), image.dense());
            }
        }
    }
}

TEST(PaletteDecode, AnIndexOutOfRangeIsFoundAtTheEndOfARowToo) {
    // 3 x 2 pixels of 3 bytes, K = 2; the bad index is the last pixel of the first row.
    Bytes payload = {2, 0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 0, 0, 0};
    EXPECT_EQ(decode_error(payload, 3, 2, 3, 1), "runtime_error: palette index out of range");
    payload[10] = 1;
    EXPECT_EQ(decode(payload, 3, 2, 3, 1), (Bytes{1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(PaletteEncode, InvalidViewIsRefused) {
    TestImage image(4, 4, 1, 1);
    ImageView bad = image.view();
    bad.bytes_per_sample = 3;
    try {
        palette_encode(bad);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid image view");
    }
}

TEST(PaletteDecode, Errors) {
    // 2 x 2 pixels, one 1-byte channel, K = 2: 2 + 2 + 4 bytes.
    const Bytes good = {2, 0, 50, 60, 0, 1, 1, 0};
    Bytes longer = good, shorter = good, out_of_range = good, k0 = good, k257 = good;
    longer.push_back(0);
    shorter.pop_back();
    out_of_range[6] = 2;
    k0[0] = 0;
    k257[0] = 1;
    k257[1] = 1;
    struct Case {
        const char* what;
        Bytes payload;
        std::uint32_t w, h;
        std::uint8_t ch, bps;
        std::string expected;
    };
    const std::string shape_error = "invalid_argument: invalid image view";
    const Case cases[] = {
        {"empty", {}, 2, 2, 1, 1, "runtime_error: truncated palette"},
        {"one byte", {1}, 2, 2, 1, 1, "runtime_error: truncated palette"},
        {"K = 0", k0, 2, 2, 1, 1, "runtime_error: invalid palette"},
        {"K = 257", k257, 2, 2, 1, 1, "runtime_error: invalid palette"},
        {"one byte long", longer, 2, 2, 1, 1, "runtime_error: invalid palette payload"},
        {"one byte short", shorter, 2, 2, 1, 1, "runtime_error: invalid palette payload"},
        {"wrong channels", good, 2, 2, 2, 1, "runtime_error: invalid palette payload"},
        {"index equal to K", out_of_range, 2, 2, 1, 1, "runtime_error: palette index out of range"},
        {"width 0", good, 0, 2, 1, 1, shape_error},
        {"height 0", good, 2, 0, 1, 1, shape_error},
        {"channels 0", good, 2, 2, 0, 1, shape_error},
        {"channels 17", good, 2, 2, 17, 1, shape_error},
        {"bytes per sample 3", good, 2, 2, 1, 3, shape_error},
        {"huge sides", good, 0xFFFFFFFFu, 0xFFFFFFFFu, 16, 2, "runtime_error: invalid palette payload"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.payload, c.w, c.h, c.ch, c.bps), c.expected) << c.what;
    EXPECT_EQ(decode(good, 2, 2, 1, 1), (Bytes{50, 60, 60, 50}));
}

}  // namespace
}  // namespace tesk::v2
