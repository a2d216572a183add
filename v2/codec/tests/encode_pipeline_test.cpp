/*
 * Tests encode_image_core: the ranges and order of option checks, the tile grid and its progress
 * reports, the flags and colour transform seen in stored raw tiles, and the candidate codec lists
 * from tile_candidates. It also covers the fallback to raw when a codec loses or ties, the zstd
 * level of stored frames, byte-identical output for every thread count, caller storage, and
 * strided input views. Containers are read back with parse_container, and stored frames are
 * inflated with decompress_tile and recompressed with compress_tile so that the exact bytes can be
 * compared.
 */
#include "codec/encode_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "codec/container.hpp"
#include "codec/predictive_coder.hpp"
#include "codec/tile_compression.hpp"
#include "codec/tile_encoder.hpp"
#include "pipeline_test_support.hpp"

namespace tesk::v2 {
namespace {

using test_images::Content;
using test_images::Image;

// Lossless, balanced, automatic codec choice at quality 8, with the depth taken from the sample
// size.
EncodeOptions options_for(const Image& img, std::uint16_t tile_size = 32) {
    EncodeOptions o;
    o.bit_depth = img.bytes_per_sample == 1 ? 8 : 16;
    o.quality = 8;
    o.lossless = true;
    o.preset = kPresetBalanced;
    o.codec = kCodecOptionAuto;
    o.tile_size = tile_size;
    return o;
}

// stats is optional; nullptr skips the per-codec counts.
OperationStatus encode(const Image& img, const EncodeOptions& o, std::vector<std::uint8_t>& out,
                       CodecStats* stats = nullptr) {
    return encode_image_core(img.view(), o, out, stats);
}

TEST(EncodePipeline, OptionChecks) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t bits, bytes_per_sample, quality;
        std::uint16_t tile;
        std::size_t metadata;
        bool ok;
    };
    // The rules traced from the table: width and height at most 65535, quality 1..10, tile size
    // 16..256, 8-bit depth on one-byte samples, 10- or 16-bit depth on two-byte samples, no 12-bit
    // depth, and metadata of at most 16777216 bytes.
    const Case cases[] = {
        {65535, 1, 8, 1, 5, 16, 0, true},   {65536, 1, 8, 1, 5, 16, 0, false},
        {1, 65536, 8, 1, 5, 16, 0, false},  {4, 4, 8, 1, 0, 16, 0, false},
        {4, 4, 8, 1, 11, 16, 0, false},     {4, 4, 8, 1, 1, 16, 0, true},
        {4, 4, 8, 1, 10, 256, 0, true},     {4, 4, 8, 1, 5, 15, 0, false},
        {4, 4, 8, 1, 5, 257, 0, false},     {4, 4, 12, 2, 5, 16, 0, false},
        {4, 4, 10, 1, 5, 16, 0, false},     {4, 4, 8, 2, 5, 16, 0, false},
        {4, 4, 10, 2, 5, 16, 0, true},      {4, 4, 16, 2, 5, 16, 0, true},
        {4, 4, 8, 1, 5, 16, 16777216, true}, {4, 4, 8, 1, 5, 16, 16777217, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels(std::uint64_t{c.w} * c.h * c.bytes_per_sample, 7);
        // Single-channel view whose stride is exactly one row, for example 65535 bytes for the
        // widest accepted case.
        const ImageView view{pixels.data(), c.w, c.h, 1, c.bytes_per_sample, std::uint64_t{c.w} * c.bytes_per_sample};
        EncodeOptions o;
        o.bit_depth = c.bits;
        o.quality = c.quality;
        o.tile_size = c.tile;
        o.metadata.assign(c.metadata, 'm');
        o.codec = kCodecOptionRaw;
        std::vector<std::uint8_t> out;
        const OperationStatus st = encode_image_core(view, o, out, nullptr);
        EXPECT_EQ(st.code, c.ok ? 0 : 1) << c.w << "x" << c.h << " bits " << int(c.bits) << " q " << int(c.quality)
                                         << " tile " << c.tile << " meta " << c.metadata;
        if (!c.ok) {
            EXPECT_EQ(st.message, "invalid encode options");
        }
    }
}

TEST(EncodePipeline, InvalidViewComesFirst) {
    EncodeOptions o;
    o.quality = 0;  // also invalid, but the view is checked first
    std::vector<std::uint8_t> out;
    // A null pixel pointer with zero width.
    const ImageView empty{nullptr, 0, 1, 1, 1, 0};
    const OperationStatus st = encode_image_core(empty, o, out, nullptr);
    EXPECT_EQ(st.code, 1);
    EXPECT_EQ(st.message, "invalid image view");
}

TEST(EncodePipeline, GridAndReports) {
    const Image img = test_images::make(100, 40, 3, 8, Content::gradient);
    for (const std::uint32_t threads : {1u, 4u}) {
        Reports reports;
        const ProgressCallbacks cb = reports.callbacks();
        EncodeOptions o = options_for(img);
        o.threads = threads;
        o.callbacks = &cb;
        std::vector<std::uint8_t> out;
        // Pre-filled with 5s to show the encoder overwrites every field.
        CodecStats stats{5, 5, 5, 5, 5};
        ASSERT_EQ(encode(img, o, out, &stats).code, 0);
        EXPECT_EQ(stats.raw + stats.predictive + stats.palette + stats.wavelet, 8u);
        EXPECT_EQ(stats.effective_threads, threads);  // a request is used unchanged

        // Ten reports: "encode 0/8", one per tile for the 4 x 2 grid, then "container 8/8".
        ASSERT_EQ(reports.seen.size(), 10u);
        EXPECT_EQ(reports.seen.front(), "encode 0/8");
        EXPECT_EQ(reports.seen.back(), "container 8/8");
        // The per-tile reports are sorted because their order varies with 4 threads.
        std::vector<std::string> middle(reports.seen.begin() + 1, reports.seen.end() - 1);
        std::sort(middle.begin(), middle.end());
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(middle[k - 1], "encode " + std::to_string(k) + "/8");

        const ContainerInfo info = parse_container(out.data(), out.size());
        // Entries are in row-major order, so entry 3 is the 4 x 32 top-right tile and entry 7 is
        // the 4 x 8 bottom-right tile.
        ASSERT_EQ(info.entries.size(), 8u);
        EXPECT_EQ(info.entries[3].x, 96);
        EXPECT_EQ(info.entries[3].y, 0);
        EXPECT_EQ(info.entries[3].width, 4);
        EXPECT_EQ(info.entries[3].height, 32);
        EXPECT_EQ(info.entries[7].x, 96);
        EXPECT_EQ(info.entries[7].y, 32);
        EXPECT_EQ(info.entries[7].width, 4);
        EXPECT_EQ(info.entries[7].height, 8);
    }
}

TEST(EncodePipeline, FlagsAndTheColourTransform) {
    struct Case {
        std::uint8_t channels, bits;
        bool lossless;
        std::uint8_t flags;
    };
    // The table shows flags 3 for 3- or 4-channel 8-bit lossless images, 1 for other lossless
    // images, and 0 for lossy.
    const Case cases[] = {{3, 8, true, 3}, {4, 8, true, 3}, {3, 16, true, 1}, {2, 8, true, 1},
                          {5, 8, true, 1}, {3, 8, false, 0}};
    for (const Case& c : cases) {
        const Image img = test_images::make(20, 10, c.channels, c.bits, Content::noise);
        EncodeOptions o = options_for(img, 16);
        o.lossless = c.lossless;
        o.codec = kCodecOptionRaw;  // the stored tiles show the samples as coded
        std::vector<std::uint8_t> out;
        ASSERT_EQ(encode(img, o, out).code, 0);
        const ContainerInfo info = parse_container(out.data(), out.size());
        EXPECT_EQ(info.flags, c.flags) << int(c.channels) << " " << int(c.bits);
        const TileEntry& first = info.entries[0];
        ASSERT_EQ(first.compression, 0);
        // Tile 0 starts at pixel 0, so its stored bytes begin with the image's first pixel.
        const std::uint8_t* raw = out.data() + first.offset;
        const std::uint8_t* px = img.bytes.data();
        if (c.flags == 3) {
            // R - G and B - G, wrapping modulo 256; G and any fourth channel are stored unchanged.
            EXPECT_EQ(raw[0], static_cast<std::uint8_t>(px[0] - px[1]));
            EXPECT_EQ(raw[1], px[1]);
            EXPECT_EQ(raw[2], static_cast<std::uint8_t>(px[2] - px[1]));
            if (c.channels == 4) {
                EXPECT_EQ(raw[3], px[3]);
            }
        } else {
            // Without the transform, the first bytes are stored exactly as given.
            EXPECT_EQ(raw[0], px[0]);
            EXPECT_EQ(raw[2], px[2]);
        }
    }
}

// Noise forces each forced codec to lose, so the single 64 x 64 tile is counted as raw.
TEST(EncodePipeline, ForcedCodecsFallBackToRawWhenTheyLose) {
    const Image noise = test_images::make(64, 64, 3, 8, Content::noise);
    for (const std::uint8_t codec : {kCodecOptionPredictive, kCodecOptionPalette, kCodecOptionWavelet}) {
        EncodeOptions o = options_for(noise, 64);
        o.codec = codec;
        std::vector<std::uint8_t> out;
        CodecStats stats;
        ASSERT_EQ(encode(noise, o, out, &stats).code, 0);
        EXPECT_EQ(stats.raw, 1u) << int(codec);
    }
    const Image flat = test_images::make(64, 64, 3, 8, Content::flat);
    // On a flat image each forced codec wins, and the pointer-to-member selects which counter
    // should read 1.
    const std::pair<std::uint8_t, std::uint32_t CodecStats::*> wins[] = {
        {kCodecOptionPredictive, &CodecStats::predictive},
        {kCodecOptionPalette, &CodecStats::palette},
        {kCodecOptionWavelet, &CodecStats::wavelet}};
    for (const auto& [codec, counter] : wins) {
        EncodeOptions o = options_for(flat, 64);
        o.codec = codec;
        std::vector<std::uint8_t> out;
        CodecStats stats;
        ASSERT_EQ(encode(flat, o, out, &stats).code, 0);
        EXPECT_EQ(stats.*counter, 1u) << int(codec);
    }
}

TEST(EncodePipeline, CandidateLists) {
    auto list = [](std::uint8_t option, std::uint8_t preset, std::uint8_t k) {
        const CandidateList l = tile_candidates(option, preset, k);
        return std::vector<int>(l.codecs, l.codecs + l.size);
    };
    using V = std::vector<int>;
    // Every list ends in 0. A forced option n in 2..4 gives n - 1 followed by 0, option 9 acts as
    // option 1, and for option 0 preset 7 acts as preset 1.
    EXPECT_EQ(list(1, 1, 1), V({0}));
    EXPECT_EQ(list(9, 1, 1), V({0}));
    EXPECT_EQ(list(2, 0, 3), V({1, 0}));
    EXPECT_EQ(list(3, 2, 3), V({2, 0}));
    EXPECT_EQ(list(4, 1, 2), V({3, 0}));
    EXPECT_EQ(list(0, 0, 3), V({3, 0}));
    EXPECT_EQ(list(0, 2, 1), V({2, 1, 3, 0}));
    EXPECT_EQ(list(0, 1, 2), V({2, 1, 0}));
    EXPECT_EQ(list(0, 1, 1), V({1, 3, 0}));
    EXPECT_EQ(list(0, 1, 3), V({3, 1, 0}));
    EXPECT_EQ(list(0, 7, 3), V({3, 1, 0}));
}

TEST(EncodePipeline, StoredFramesUseTheRealPresetLevel) {
    const Image img = test_images::make(64, 64, 3, 8, Content::gradient);
    for (const bool lossless : {true, false})
        for (const std::uint8_t preset : {kPresetFast, kPresetBalanced, kPresetExtreme}) {
            EncodeOptions o = options_for(img, 64);
            o.lossless = lossless;
            o.preset = preset;
            o.codec = lossless ? kCodecOptionPredictive : kCodecOptionWavelet;
            std::vector<std::uint8_t> out;
            ASSERT_EQ(encode(img, o, out).code, 0);
            const ContainerInfo info = parse_container(out.data(), out.size());
            const TileEntry& e = info.entries[0];
            ASSERT_EQ(e.compression, 1);
            const UninitialisedBytes inflated = decompress_tile(out.data() + e.offset, e.payload_length, e.raw_length);
            const std::vector<std::uint8_t> payload(inflated.begin(), inflated.end());
            const std::vector<std::uint8_t> frame(out.data() + e.offset, out.data() + e.offset + e.payload_length);
            // Recompressing the inflated payload at the requested preset must reproduce the stored
            // frame byte for byte, both lossless and lossy.
            EXPECT_EQ(compress_tile(payload, preset), frame) << lossless << " " << int(preset);
        }
}

TEST(EncodePipeline, RawWinsATieWithAnEqualSizedFrame) {
    // This 5 x 5 gradient's predictive payload compresses to exactly its 25 raw bytes.
    const Image img = test_images::make(5, 5, 1, 8, Content::gradient);
    // Confirms the precondition: the frame and the raw bytes tie at 25 bytes.
    ASSERT_EQ(compress_tile(predictive_encode(img.view()), kPresetBalanced).size(), 25u);
    for (const bool lossless : {true, false}) {
        EncodeOptions o = options_for(img, 16);
        o.lossless = lossless;
        o.codec = kCodecOptionPredictive;  // candidates: predictive, then raw
        std::vector<std::uint8_t> out;
        CodecStats stats;
        ASSERT_EQ(encode(img, o, out, &stats).code, 0);
        const ContainerInfo info = parse_container(out.data(), out.size());
        // On a tie, raw is stored, uncompressed.
        EXPECT_EQ(info.entries[0].codec, kCodecRaw) << lossless;
        EXPECT_EQ(info.entries[0].compression, 0) << lossless;
        EXPECT_EQ(stats.raw, 1u);
    }
}

// A lossy "Extreme" encode measures its candidates as "Balanced" does: with the same candidate
// list (a forced codec) both choose the same payload for every tile, and only the stored frames
// differ in their level.
TEST(EncodePipeline, LossyExtremeChoosesAtTheBalancedLevel) {
    // Noisy enough that, at quality 9, measuring at level 19 instead would change the choice
    // (the scale 1.0 or 0.9 attempt) in about 20 of the 32 tiles.
    Image img = test_images::make(128, 64, 3, 8, Content::gradient, 1);
    const Image noise = test_images::make(128, 64, 3, 8, Content::noise, 101);
    // Half the gradient plus noise taken modulo 25..40, where the modulus changes every 700 bytes.
    for (std::size_t i = 0; i < img.bytes.size(); ++i)
        img.bytes[i] = static_cast<std::uint8_t>(img.bytes[i] / 2 + noise.bytes[i] % (25 + (i / 700) % 16));
    std::vector<ContainerInfo> infos;
    std::vector<std::vector<std::uint8_t>> containers;
    for (const std::uint8_t preset : {kPresetBalanced, kPresetExtreme}) {
        EncodeOptions o = options_for(img, 16);
        o.lossless = false;
        o.quality = 9;
        o.codec = kCodecOptionWavelet;
        o.preset = preset;
        containers.emplace_back();
        ASSERT_EQ(encode(img, o, containers.back()).code, 0);
        infos.push_back(parse_container(containers.back().data(), containers.back().size()));
    }
    // Stored bytes are returned as they are for compression 0; otherwise they are inflated.
    const auto payload = [&](std::size_t which, const TileEntry& e) {
        const std::uint8_t* stored = containers[which].data() + e.offset;
        if (e.compression == 0) return std::vector<std::uint8_t>(stored, stored + e.payload_length);
        const UninitialisedBytes inflated = decompress_tile(stored, e.payload_length, e.raw_length);
        return std::vector<std::uint8_t>(inflated.begin(), inflated.end());
    };
    ASSERT_EQ(infos[0].entries.size(), infos[1].entries.size());
    for (std::size_t i = 0; i < infos[0].entries.size(); ++i) {
        const TileEntry& balanced = infos[0].entries[i];
        const TileEntry& extreme = infos[1].entries[i];
        EXPECT_EQ(balanced.codec, extreme.codec) << "tile " << i;
        const std::vector<std::uint8_t> chosen = payload(1, extreme);
        EXPECT_EQ(payload(0, balanced), chosen) << "tile " << i;
        // Only compressed frames are checked at the extreme level; raw tiles have no frame.
        if (extreme.compression == 1) {
            const std::vector<std::uint8_t> frame(containers[1].data() + extreme.offset,
                                                  containers[1].data() + extreme.offset + extreme.payload_length);
            EXPECT_EQ(frame, compress_tile(chosen, kPresetExtreme)) << "tile " << i;
        }
    }
}

TEST(EncodePipeline, CancellationAndOutputsOnFailure) {
    const Image img = test_images::make(100, 40, 1, 8, Content::gradient);
    Reports reports;
    reports.cancel = true;
    const ProgressCallbacks cb = reports.callbacks();
    EncodeOptions o = options_for(img);
    o.callbacks = &cb;
    std::vector<std::uint8_t> out = {1, 2, 3};
    CodecStats stats{5, 5, 5, 5, 5};
    OperationStatus st = encode(img, o, out, &stats);
    EXPECT_EQ(st.code, 5);
    EXPECT_EQ(st.message, "operation cancelled");
    EXPECT_TRUE(reports.seen.empty());
    // A cancelled encode leaves both out and stats as the caller left them.
    EXPECT_EQ(out, std::vector<std::uint8_t>({1, 2, 3}));
    EXPECT_EQ(stats.raw, 5u);
    EXPECT_EQ(stats.effective_threads, 5u);

    // Cancel is still set, yet the result is code 1, so the options are checked before the first
    // progress callback.
    o.quality = 0;
    st = encode(img, o, out, &stats);
    EXPECT_EQ(st.code, 1);
    EXPECT_EQ(st.message, "invalid encode options");
}

TEST(EncodePipeline, OutputDoesNotDependOnThreads) {
    const Image img = test_images::make(300, 200, 3, 8, Content::gradient, 3);
    for (const bool lossless : {true, false}) {
        std::vector<std::uint8_t> reference;
        EncodeOptions o = options_for(img, 64);
        o.lossless = lossless;
        o.threaded = false;
        ASSERT_EQ(encode(img, o, reference).code, 0);
        // Threads 0, 2, 3 and 16 must all produce the single-thread bytes exactly.
        for (const std::uint32_t threads : {0u, 2u, 3u, 16u}) {
            o.threaded = true;
            o.threads = threads;
            std::vector<std::uint8_t> out;
            ASSERT_EQ(encode(img, o, out).code, 0);
            EXPECT_EQ(out, reference) << lossless << " " << threads;
        }
    }
}

// With caller storage the container (a few MiB, so that its payloads are gathered in several
// pieces on several threads) lands there and `out` is left alone; storage that supplies
// nothing leaves the encode as without it.
TEST(EncodePipeline, CallerStorageReceivesTheContainer) {
    using test_images::VectorStorage;
    const Image img = test_images::make(1200, 800, 3, 8, Content::noise, 5);
    EncodeOptions o = options_for(img, 256);
    o.preset = kPresetFast;
    std::vector<std::uint8_t> reference;
    ASSERT_EQ(encode(img, o, reference).code, 0);
    // 2 << 20 is 2 MiB.
    ASSERT_GT(reference.size(), std::size_t{2} << 20);
    for (const bool threaded : {false, true}) {
        o.threaded = threaded;
        for (const bool supply : {true, false}) {
            VectorStorage storage(supply);
            o.storage = &storage;
            // Pre-filled so that a supplying storage can be shown to leave out untouched.
            std::vector<std::uint8_t> out{1, 2, 3};
            ASSERT_EQ(encode(img, o, out).code, 0);
            EXPECT_EQ(storage.calls, 1);
            EXPECT_EQ(supply ? storage.bytes : out, reference) << threaded << " " << supply;
            if (supply) {
                EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
            }
        }
    }
}

TEST(EncodePipeline, RowStrideLargerThanTheRow) {
    const Image img = test_images::make(37, 21, 3, 8, Content::noise);
    // 37 * 3 = 111 bytes per row padded to 120 with 0xAB, which must not reach the output.
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(img.height) * 120, 0xAB);
    for (std::uint32_t y = 0; y < img.height; ++y)
        std::copy_n(img.bytes.data() + y * 111, 111, padded.data() + y * 120);
    const ImageView strided{padded.data(), img.width, img.height, 3, 1, 120};
    EncodeOptions o = options_for(img, 16);
    std::vector<std::uint8_t> a, b;
    ASSERT_EQ(encode_image_core(strided, o, a, nullptr).code, 0);
    ASSERT_EQ(encode(img, o, b).code, 0);
    // The strided and dense views must encode to identical containers.
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace tesk::v2
