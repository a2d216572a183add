/*
 * Tests decode_image_core by encoding synthetic images with encode_image_core, or by building
 * containers by hand with serialize_container, then decoding them and checking pixels, geometry,
 * metadata, status codes and messages, progress reports and stats. The helpers encode, whole,
 * region and decode set up options, and crop cuts the expected region bytes from the dense source
 * image. Several tests flip one stored byte of a tile, found through the offsets parse_container
 * reports, to check what the output holds when decoding stops partway. Other tests pin the order
 * of the decoder's checks, for example that cancellation is seen after the container is parsed but
 * before the region is validated.
 */
#include "codec/decode_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/colour_transform.hpp"
#include "codec/container.hpp"
#include "codec/encode_pipeline.hpp"
#include "codec/tile_compression.hpp"
#include "pipeline_test_support.hpp"

namespace tesk::v2 {
namespace {

using test_images::Content;
using test_images::Image;

// 2^30 bytes, used as the default output cap so that no image in these tests comes near it.
constexpr std::uint64_t kGiB = 1073741824;

// Fails the calling test through EXPECT_EQ if encoding fails, and then returns whatever is in out.
// A bits of 0 derives the depth from bytes_per_sample (8 or 16), so a 10-bit image must pass its
// depth explicitly, since its two-byte samples would otherwise give 16.
std::vector<std::uint8_t> encode(const Image& img, std::uint16_t tile_size, std::uint8_t codec = 0,
                                 std::uint8_t preset = kPresetBalanced, bool lossless = true, std::uint8_t bits = 0) {
    EncodeOptions o;
    o.bit_depth = bits != 0 ? bits : (img.bytes_per_sample == 1 ? 8 : 16);
    o.quality = 7;
    o.lossless = lossless;
    o.preset = preset;
    o.codec = codec;
    o.tile_size = tile_size;
    o.metadata = "meta";
    std::vector<std::uint8_t> out;
    const OperationStatus st = encode_image_core(img.view(), o, out, nullptr);
    EXPECT_EQ(st.code, 0) << st.message;
    return out;
}

// Options for a whole-image decode with only the output cap set.
DecodeOptions whole(std::uint64_t limit = kGiB) {
    DecodeOptions o;
    o.max_output_bytes = limit;
    return o;
}

// Built on whole(), so every region decode keeps the 1 GiB cap.
DecodeOptions region(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    DecodeOptions o = whole();
    o.has_roi = true;
    o.roi_x = x;
    o.roi_y = y;
    o.roi_width = w;
    o.roi_height = h;
    return o;
}

OperationStatus decode(const std::vector<std::uint8_t>& c, const DecodeOptions& o, DecodedImage& out) {
    return decode_image_core(c.data(), c.size(), o, out);
}

// The region's bytes cut from a dense image.
std::vector<std::uint8_t> crop(const Image& img, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // Bytes per pixel, widened to 64 bits so that the row offset cannot overflow. For a 100-wide,
    // 3-channel, 8-bit image px is 3, and crop(img, 90, 30, ...) starts row 30 at (30 * 100 + 90)
    // * 3 = 9270.
    const std::uint64_t px = std::uint64_t{img.channels} * img.bytes_per_sample;
    std::vector<std::uint8_t> out;
    for (std::uint32_t r = y; r < y + h; ++r) {
        const auto* row = img.bytes.data() + (std::uint64_t{r} * img.width + x) * px;
        out.insert(out.end(), row, row + w * px);
    }
    return out;
}

// The cases cover a 1 x 1 image, sizes that are not multiples of the tile, 1 to 16 channels, and
// 10- and 16-bit samples, each decoded on one thread and on several.
TEST(DecodePipeline, LosslessRoundTrips) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t channels, bits;
        std::uint16_t tile;
        Content content;
    };
    const Case cases[] = {
        {1, 1, 1, 8, 16, Content::noise},       {100, 40, 3, 8, 32, Content::gradient},
        {77, 45, 4, 8, 16, Content::flat},      {50, 33, 2, 10, 16, Content::gradient},
        {64, 64, 3, 16, 256, Content::noise},   {31, 17, 16, 8, 16, Content::flat},
        {129, 70, 5, 16, 64, Content::gradient}, {300, 20, 1, 8, 128, Content::noise},
    };
    for (const Case& c : cases)
        for (const std::uint8_t codec : {0, 1, 2, 3, 4})
            for (const std::uint8_t preset : {kPresetFast, kPresetBalanced, kPresetExtreme}) {
                // Presets vary only for codec 0; every other codec runs just the balanced preset.
                if (codec != 0 && preset != kPresetBalanced) continue;
                const Image img = test_images::make(c.w, c.h, c.channels, c.bits, c.content);
                const auto container = encode(img, c.tile, codec, preset, true, c.bits);
                // threads 1 with threaded false takes the single-thread path, while 0 with
                // threaded true leaves the count to the decoder.
                for (const std::uint32_t threads : {1u, 0u}) {
                    DecodeOptions o = whole();
                    o.threads = threads;
                    o.threaded = threads != 1;
                    DecodedImage out;
                    const OperationStatus st = decode(container, o, out);
                    ASSERT_EQ(st.code, 0) << st.message;
                    EXPECT_EQ(out.pixels, img.bytes) << c.w << "x" << c.h << "x" << int(c.channels) << " bits "
                                                     << int(c.bits) << " codec " << int(codec) << " preset "
                                                     << int(preset);
                    EXPECT_EQ(out.width, c.w);
                    EXPECT_EQ(out.height, c.h);
                    EXPECT_EQ(out.channels, c.channels);
                    EXPECT_EQ(out.bit_depth, c.bits);
                    EXPECT_EQ(out.metadata, "meta");
                }
            }
}

// A 100 x 40 image at tile 32 is a 4 x 2 grid: columns start at 0, 32, 64 and 96 (the last is 4
// wide), and rows start at 0 and 32 (the last is 8 tall).
TEST(DecodePipeline, RegionsSelectTheTilesThatMeetThem) {
    const Image img = test_images::make(100, 40, 3, 8, Content::gradient);
    const auto container = encode(img, 32);
    struct Case {
        std::uint32_t x, y, w, h;
        std::uint32_t tiles, threads;  // threads wanted before the hardware cap
    };
    // Traced on that grid: (90, 30, 10, 10) spans x 90..99, which is columns 2 and 3, and y
    // 30..39, which is rows 0 and 1, so 4 tiles. (96, 32, 4, 8) is only the bottom-right tile.
    // (31, 31, 2, 2) straddles the corner shared by four tiles.
    const Case cases[] = {{90, 30, 10, 10, 4, 4}, {96, 32, 4, 8, 1, 1}, {64, 0, 32, 32, 1, 1},
                          {0, 0, 100, 40, 8, 8}, {31, 31, 2, 2, 4, 4}};
    for (const Case& c : cases) {
        Reports reports;
        const ProgressCallbacks cb = reports.callbacks();
        DecodeOptions o = region(c.x, c.y, c.w, c.h);
        o.callbacks = &cb;
        DecodedImage out;
        ASSERT_EQ(decode(container, o, out).code, 0);
        EXPECT_EQ(out.pixels, crop(img, c.x, c.y, c.w, c.h));
        const CodecStats& s = out.stats;
        EXPECT_EQ(s.raw + s.predictive + s.palette + s.wavelet, c.tiles);
        // hardware_concurrency may return 0, hence the floor of 1; the expected count is the
        // smallest of the tiles wanted, the hardware and 8.
        const std::uint32_t hardware = std::max(1u, std::thread::hardware_concurrency());
        EXPECT_EQ(s.effective_threads, std::min({c.threads, hardware, 8u}));
        // One opening "decode 0/N" report, then one report per tile.
        ASSERT_EQ(reports.seen.size(), c.tiles + 1);
        EXPECT_EQ(reports.seen.front(), "decode 0/" + std::to_string(c.tiles));
        std::vector<std::string> rest(reports.seen.begin() + 1, reports.seen.end());
        // Per-tile reports may arrive in any order when threaded, so they are sorted first. Text
        // order matches number order here because there are at most 8 tiles.
        std::sort(rest.begin(), rest.end());
        for (std::uint32_t k = 1; k <= c.tiles; ++k)
            EXPECT_EQ(rest[k - 1], "decode " + std::to_string(k) + "/" + std::to_string(c.tiles));
    }
}

TEST(DecodePipeline, RegionRefusals) {
    const Image img = test_images::make(100, 40, 1, 8, Content::gradient);
    const auto container = encode(img, 32);
    // Zero width, zero height, x equal to the width, y equal to the height, 91 + 10 = 101 > 100,
    // 31 + 10 = 41 > 40, and an x whose sum with 2 would wrap to 1 in 32 bits; every one of them
    // must be refused.
    const DecodeOptions refused[] = {region(0, 0, 0, 10), region(0, 0, 10, 0),  region(100, 0, 1, 1),
                                     region(0, 40, 1, 1), region(91, 0, 10, 1), region(0, 31, 1, 10),
                                     region(0xFFFFFFFFu, 0, 2, 1)};
    for (const DecodeOptions& o : refused) {
        DecodedImage out;
        // A sentinel width shows that a refused region leaves the output unchanged.
        out.width = 77;
        const OperationStatus st = decode(container, o, out);
        EXPECT_EQ(st.code, 1);
        EXPECT_EQ(st.message, "ROI is outside image");
        EXPECT_EQ(out.width, 77u) << "output touched before the region was accepted";
    }
}

TEST(DecodePipeline, OutputLimit) {
    const Image img = test_images::make(40, 30, 3, 8, Content::gradient);
    const auto container = encode(img, 16);
    // 40 * 30 * 3 = 3600 bytes: a cap of exactly this succeeds, while 3599 and 0 fail with code 3.
    const std::uint64_t need = 40 * 30 * 3;
    DecodedImage out;
    EXPECT_EQ(decode(container, whole(need), out).code, 0);
    for (const std::uint64_t limit : {need - 1, std::uint64_t{0}}) {
        const OperationStatus st = decode(container, whole(limit), out);
        EXPECT_EQ(st.code, 3);
        EXPECT_EQ(st.message, "bad allocation");
    }
    // Even a 1 x 1 region, 3 bytes, is refused under a zero cap, so the cap also applies to region
    // output.
    DecodeOptions one = whole(0);
    one.has_roi = true;
    one.roi_width = one.roi_height = 1;
    EXPECT_EQ(decode(container, one, out).code, 3);
}

// A one-tile container of 16 x 16 one-channel samples whose single entry is made by `edit`.
template <class Edit>
std::vector<std::uint8_t> one_tile_container(Edit&& edit) {
    // A single 16 x 16 entry covering the whole image, with a raw payload of 256 bytes of 9. edit
    // runs before the entry is moved in, so it can change the payload, length or compression.
    ContainerInfo info;
    info.flags = 1;
    info.bit_depth = 8;
    info.channels = 1;
    info.width = info.height = 16;
    info.tile_size = 16;
    TileEntry e;
    e.width = e.height = 16;
    e.format = kTileFormat;
    e.payload.assign(256, 9);
    e.raw_length = 256;
    edit(e);
    info.entries.push_back(std::move(e));
    return serialize_container(info);
}

TEST(DecodePipeline, DamagedTiles) {
    DecodedImage out;
    auto status = [&](const std::vector<std::uint8_t>& c) { return decode(c, whole(), out); };

    EXPECT_EQ(status(one_tile_container([](TileEntry&) {})).code, 0);
    EXPECT_EQ(out.pixels, std::vector<std::uint8_t>(256, 9));

    auto flipped = one_tile_container([](TileEntry&) {});
    // Flipping the lowest bit of the container's final byte must be caught as a tile checksum
    // mismatch, code 2.
    flipped.back() ^= 1;
    OperationStatus st = status(flipped);
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(st.message, "TESK v2 tile checksum mismatch");

    // A 255-byte raw payload with a matching raw_length is still refused, because the tile needs
    // 16 * 16 = 256 bytes.
    st = status(one_tile_container([](TileEntry& e) {
        e.payload.pop_back();
        e.raw_length = 255;
    }));
    EXPECT_EQ(st.message, "invalid raw tile length");

    // zstd frames that inflate to 255 or 257 bytes are both refused: the inflated size must be
    // exactly 256.
    for (const int delta : {-1, 1}) {
        st = status(one_tile_container([delta](TileEntry& e) {
            e.compression = 1;
            e.payload = compress_tile(std::vector<std::uint8_t>(256 + delta, 9), 0);
        }));
        EXPECT_EQ(st.code, 2);
        EXPECT_EQ(st.message, "invalid zstd tile payload") << delta;
    }

    // Four bytes that are not a zstd frame at all.
    st = status(one_tile_container([](TileEntry& e) {
        e.compression = 1;
        e.payload = {1, 2, 3, 4};
    }));
    EXPECT_EQ(st.message, "invalid zstd tile payload");

    // A raw payload inside a zstd frame is accepted.
    st = status(one_tile_container([](TileEntry& e) {
        e.compression = 1;
        e.payload = compress_tile(std::vector<std::uint8_t>(256, 4), 1);
    }));
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(out.pixels, std::vector<std::uint8_t>(256, 4));
}

TEST(DecodePipeline, FailureAfterTheOutputIsPreparedLeavesItResetAndPartlyFilled) {
    const Image img = test_images::make(100, 40, 1, 8, Content::gradient);
    std::vector<std::uint8_t> container = encode(img, 32);
    const ContainerInfo info = parse_container(container.data(), container.size());
    const TileEntry& broken = info.entries[5];  // at (32, 32); tiles 0..4 come before it
    // Flips the first stored byte of tile 5, so that tile fails its check.
    container[broken.offset] ^= 1;

    DecodedImage out;
    // Stale values everywhere show which fields the decoder overwrites before it fails.
    out.pixels.assign(7, 7);
    out.width = out.height = 3;
    out.channels = out.bit_depth = 9;
    out.metadata = "old";
    out.stats = CodecStats{5, 5, 5, 5, 5};
    DecodeOptions o = whole();
    // On one thread the tiles decode in order and stop at tile 5, which makes the partial contents
    // predictable.
    o.threaded = false;
    const OperationStatus st = decode(container, o, out);
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(st.message, "TESK v2 tile checksum mismatch");

    EXPECT_EQ(out.width, 100u);
    EXPECT_EQ(out.height, 40u);
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.bit_depth, 8);
    EXPECT_EQ(out.metadata, "meta");
    // The codec counts read zero even though five tiles decoded, while effective_threads still
    // reports 1.
    EXPECT_EQ(out.stats.raw + out.stats.predictive + out.stats.palette + out.stats.wavelet, 0u);
    EXPECT_EQ(out.stats.effective_threads, 1u);
    // Tiles 0..4 in place, the rest still zero.
    std::vector<std::uint8_t> expected(img.bytes.size(), 0);
    // One channel of 8 bits gives a row stride of 100 bytes. Tiles 0..3 form the top row, and tile
    // 4 starts at (0, 32).
    for (const TileEntry& e : std::vector<TileEntry>(info.entries.begin(), info.entries.begin() + 5))
        for (std::uint32_t y = e.y; y < e.y + e.height; ++y)
            std::copy_n(img.bytes.begin() + y * 100 + e.x, e.width, expected.begin() + y * 100 + e.x);
    EXPECT_EQ(out.pixels, expected);

    // A failure before the output is prepared leaves it untouched.
    out.width = 3;
    // A bad first byte makes parsing fail before the output is prepared, so width stays 3 and
    // metadata keeps "meta" from the previous decode.
    container[0] = 'X';
    EXPECT_EQ(decode(container, o, out).code, 2);
    EXPECT_EQ(out.width, 3u);
    EXPECT_EQ(out.metadata, "meta");
}

// The colour transform is undone after the last tile, so a failure leaves the tiles decoded
// so far still transformed (R - G, G, B - G), on one thread and on several.
TEST(DecodePipeline, FailureLeavesTheDecodedTilesStillTransformed) {
    const Image img = test_images::make(100, 40, 3, 8, Content::gradient);
    std::vector<std::uint8_t> container = encode(img, 32);
    const ContainerInfo info = parse_container(container.data(), container.size());
    // Flags 3 is what the encoder writes for 3-channel 8-bit lossless images, so the colour
    // transform is in use here.
    ASSERT_EQ(info.flags, 3);
    container[info.entries[5].offset] ^= 1;

    std::vector<std::uint8_t> transformed = img.bytes;
    // The expected tile contents in their transformed form, before the decoder's final inverse
    // step.
    forward_colour_transform(transformed.data(), transformed.size(), 3);
    for (const bool threaded : {false, true}) {
        DecodedImage out;
        DecodeOptions o = whole();
        o.threaded = threaded;
        ASSERT_EQ(decode(container, o, out).code, 2);
        ASSERT_EQ(out.pixels.size(), img.bytes.size());
        // Each tile is either all zeros (not decoded) or exactly its transformed samples.
        std::uint64_t decoded = 0;
        for (std::size_t t = 0; t < info.entries.size(); ++t) {
            const TileEntry& e = info.entries[t];
            bool zero = true, same = true;
            for (std::uint32_t y = e.y; y < e.y + e.height; ++y)
                for (std::uint32_t i = e.x * 3; i < (e.x + e.width) * 3; ++i) {
                    zero = zero && out.pixels[y * 300 + i] == 0;
                    same = same && out.pixels[y * 300 + i] == transformed[y * 300 + i];
                }
            EXPECT_TRUE(zero || same) << "tile " << t << (threaded ? " threaded" : "");
            // The corrupted tile itself must never be written.
            if (t == 5) {
                EXPECT_TRUE(zero);
            }
            decoded += same && !zero;
        }
        // When threaded, workers may have finished any set of tiles before the failure stopped
        // them, so only the single-thread count is fixed.
        if (!threaded) {
            EXPECT_EQ(decoded, 5u);  // tiles 0..4, in order
        }
    }
}

TEST(DecodePipeline, InverseTransformFollowsTheDecoderRule) {
    const Image rgb = test_images::make(33, 20, 3, 8, Content::noise);
    DecodedImage out;
    // An ordinary RGB encode round-trips exactly through the forward and inverse transform.
    ASSERT_EQ(decode(encode(rgb, 16), whole(), out).code, 0);
    EXPECT_EQ(out.pixels, rgb.bytes);

    // Flags 2 on a 16-bit image: left as decoded.
    ContainerInfo info;
    info.flags = 2;
    info.bit_depth = 16;
    info.channels = 3;
    info.width = info.height = 1;
    info.tile_size = 16;
    TileEntry e;
    e.width = e.height = 1;
    e.format = kTileFormat;
    e.payload = {1, 0, 2, 0, 3, 0};
    e.raw_length = 6;
    info.entries.push_back(e);
    ASSERT_EQ(decode(serialize_container(info), whole(), out).code, 0);
    // The six 16-bit sample bytes come back unchanged.
    EXPECT_EQ(out.pixels, e.payload);

    // Flags 2 on five 8-bit channels: first and third bytes of every pixel restored.
    info.bit_depth = 8;
    info.channels = 5;
    info.entries[0].payload = {10, 20, 30, 40, 50};
    info.entries[0].raw_length = 5;
    ASSERT_EQ(decode(serialize_container(info), whole(), out).code, 0);
    EXPECT_EQ(out.pixels, std::vector<std::uint8_t>({30, 20, 50, 40, 50}));
}

TEST(DecodePipeline, CancellationComesAfterParsingAndBeforeTheRegion) {
    const Image img = test_images::make(40, 40, 1, 8, Content::gradient);
    const auto container = encode(img, 16);
    Reports reports;
    // With cancel set, the progress callback asks to stop at its first call.
    reports.cancel = true;
    const ProgressCallbacks cb = reports.callbacks();
    // The region lies far outside the 40 x 40 image, yet the status is "cancelled", so
    // cancellation is checked before the region and before any report is recorded.
    DecodeOptions o = region(1000, 0, 1, 1);
    o.callbacks = &cb;
    DecodedImage out;
    OperationStatus st = decode(container, o, out);
    EXPECT_EQ(st.code, 5);
    EXPECT_EQ(st.message, "operation cancelled");
    EXPECT_TRUE(reports.seen.empty());

    // With a bad header, parsing fails first, so the requested cancellation is never reached.
    std::vector<std::uint8_t> corrupt = container;
    corrupt[0] = 'X';
    st = decode(corrupt, o, out);
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(st.message, "not a supported TSK2 container");
}

TEST(DecodePipeline, LossyDecodesToTheEncodersReconstruction) {
    const Image img = test_images::make(70, 50, 3, 8, Content::gradient);
    for (const std::uint8_t preset : {kPresetFast, kPresetBalanced, kPresetExtreme}) {
        // Codec 4 with lossless off; a threaded and a single-thread decode must give identical
        // bytes.
        const auto container = encode(img, 32, 4, preset, false);
        DecodedImage a, b;
        ASSERT_EQ(decode(container, whole(), a).code, 0);
        DecodeOptions o = whole();
        o.threaded = false;
        ASSERT_EQ(decode(container, o, b).code, 0);
        EXPECT_EQ(a.pixels, b.pixels);
        EXPECT_EQ(a.pixels.size(), img.bytes.size());
        double sum = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) {
            const double d = double(a.pixels[i]) - double(img.bytes[i]);
            sum += d * d;
        }
        // Mean squared error per sample below 100 against the source image.
        EXPECT_LT(sum / a.pixels.size(), 100.0) << "lossy decode far from the original";
    }
}

}  // namespace
}  // namespace tesk::v2

namespace tesk::v2 {
namespace {

// With caller storage the pixels (whole, by region, and the failure state) land there and
// out.pixels stays empty; storage that supplies nothing leaves the decode as without it.
// Storage discarded on failure fails alike but is left as the failure found it: the tiles
// that were never decoded are not cleared.
TEST(DecodePipeline, CallerStorageReceivesThePixels) {
    using test_images::VectorStorage;
    const Image img = test_images::make(100, 40, 3, 8, Content::gradient);
    std::vector<std::uint8_t> container = encode(img, 32);
    for (const bool threaded : {false, true}) {
        for (const bool region : {false, true}) {
            DecodeOptions o = whole();
            o.threaded = threaded;
            if (region) {
                o.has_roi = true;
                o.roi_x = 7, o.roi_y = 5, o.roi_width = 60, o.roi_height = 30;
            }
            DecodedImage plain;
            ASSERT_EQ(decode(container, o, plain).code, 0);
            for (const bool supply : {true, false}) {
                // A storage that does not supply memory makes the decoder fall back to out.pixels;
                // either way it is asked exactly once.
                VectorStorage storage(supply);
                o.storage = &storage;
                DecodedImage out;
                ASSERT_EQ(decode(container, o, out).code, 0);
                EXPECT_EQ(storage.calls, 1);
                // Compares whichever buffer received the pixels against the decode done without
                // storage.
                EXPECT_EQ(supply ? storage.bytes : std::vector<std::uint8_t>(out.pixels.begin(), out.pixels.end()),
                          std::vector<std::uint8_t>(plain.pixels.begin(), plain.pixels.end()));
                EXPECT_EQ(out.pixels.empty(), supply);
                EXPECT_EQ(out.width, plain.width);
            }
        }
    }
    const ContainerInfo info = parse_container(container.data(), container.size());
    container[info.entries[5].offset] ^= 1;
    DecodeOptions o = whole();
    o.threaded = false;
    DecodedImage plain;
    ASSERT_EQ(decode(container, o, plain).code, 2);
    VectorStorage storage(true);
    o.storage = &storage;
    DecodedImage out;
    ASSERT_EQ(decode(container, o, out).code, 2);
    // On failure, the caller storage holds the same partly decoded bytes that out.pixels held
    // without storage.
    EXPECT_EQ(storage.bytes, std::vector<std::uint8_t>(plain.pixels.begin(), plain.pixels.end()));

    VectorStorage discarded(true, true);
    o.storage = &discarded;
    const OperationStatus st = decode(container, o, out);
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(st.message, "TESK v2 tile checksum mismatch");
    // 0xAB is still in the final byte, which lies in the last tile and was never decoded.
    EXPECT_EQ(discarded.bytes.back(), 0xAB) << "the last tile, never decoded, was cleared";
}

}  // namespace
}  // namespace tesk::v2
