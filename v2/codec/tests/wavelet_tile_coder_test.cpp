/*
 * Exercises the wavelet tile coder end to end: it encodes interleaved tiles of 1 to 5 channels
 * with 1- or 2-byte samples into a payload, then decodes them into dense or strided output. Tile
 * owns row-padded sample storage and its ImageView. The helpers decode a payload, read its header
 * step, or rebuild channel 0's padded plane from the header and marked coefficient stream through
 * from_subband_order and the plane inverse. The payload layout relied on here is a 10-byte header
 * (padded height, padded width, levels byte, mode, float step), followed for each channel by a
 * 4-byte stream length and the stream.
 */
#include "codec/wavelet_tile_coder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/coefficient_streams.hpp"
#include "codec/subband_order.hpp"
#include "codec/wavelet_plane_transform.hpp"
#include "tile_test_images.hpp"

namespace tesk::v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A tile with its own storage; `padding` extra bytes at the end of every row.
struct Tile {
    // Holds the bytes that view points into.
    Bytes storage;
    ImageView view;

    Tile(std::uint32_t w, std::uint32_t h, std::uint8_t nc, std::uint8_t b, std::uint64_t padding = 0) {
        // Row stride in 64 bits: width x channels x sample size plus the padding, for example 3 x
        // 3 x 2 + 5 = 23 in the 3 x 17 case.
        const std::uint64_t stride = std::uint64_t{w} * nc * b + padding;
        // 0xCD fills the padding and any sample not yet set.
        storage.assign(stride * h, 0xCD);
        view = ImageView{storage.data(), w, h, nc, b, stride};
    }

    void set(std::uint32_t r, std::uint32_t k, std::uint32_t ch, std::uint32_t v) {
        // Sample (r, k, ch) lies at row r's start plus the interleaved index k * channels + ch
        // times the sample size.
        std::uint8_t* p = storage.data() + r * view.row_stride + (std::uint64_t{k} * view.channels + ch) * view.bytes_per_sample;
        p[0] = static_cast<std::uint8_t>(v);
        // Two-byte samples are stored little-endian; one-byte samples keep only the low byte of v.
        if (view.bytes_per_sample == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
    }

    // Calls f(row, column, channel) for every sample, in row-major, channel-interleaved order.
    template <class F>
    void fill(F&& f) {
        for (std::uint32_t r = 0; r < view.height; ++r)
            for (std::uint32_t k = 0; k < view.width; ++k)
                for (std::uint32_t ch = 0; ch < view.channels; ++ch) set(r, k, ch, f(r, k, ch));
    }

    void fill_random(std::uint32_t seed) {
        std::mt19937 rng(seed);
        // Draws are masked to the sample range, one draw per sample in fill's order, so a seed
        // fixes the whole tile.
        const std::uint32_t mask = view.bytes_per_sample == 1 ? 0xFF : 0xFFFF;
        fill([&](auto, auto, auto) { return rng() & mask; });
    }

    // The samples without row padding, as the decoder returns them.
    Bytes dense() const {
        Bytes out;
        // row_bytes excludes the padding, so only each row's sample bytes are copied.
        const std::uint64_t row = view.row_bytes();
        for (std::uint32_t r = 0; r < view.height; ++r)
            out.insert(out.end(), storage.begin() + r * view.row_stride, storage.begin() + r * view.row_stride + row);
        return out;
    }
};

// Decodes to the dense layout, using the view's sides, channel count and sample size.
Bytes decode(const Bytes& payload, const ImageView& v) {
    return decode_wavelet_tile(payload.data(), payload.size(), v.width, v.height, v.channels, v.bytes_per_sample);
}

// testing::decoder_error reports the outcome as text, which DecoderRefusals compares against.
std::string decode_error(const Bytes& payload, std::uint32_t w, std::uint32_t h, std::uint8_t nc, std::uint8_t b) {
    return testing::decoder_error(decode_wavelet_tile, payload, w, h, nc, b);
}

// The step is the float in bytes 6..9, assembled little-endian starting from byte 9.
float header_step(const Bytes& payload) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | payload[6 + i];
    return std::bit_cast<float>(bits);
}

// The full padded plane of channel 0 of a lossless payload, decoded without cropping.
Bytes padded_plane_of(const Bytes& payload, std::uint8_t b) {
    // Header bytes 0..1 hold the padded height and bytes 2..3 the padded width, each
    // little-endian.
    const std::uint32_t ph = payload[0] | (payload[1] << 8);
    const std::uint32_t pw = payload[2] | (payload[3] << 8);
    // The low seven bits of byte 4 are the level count; bit 7 is masked off.
    const std::uint32_t levels = payload[4] & 0x7F;
    std::uint32_t n = 0;
    // The first channel's stream length sits in bytes 10..13, and its marked stream starts at byte
    // 14.
    std::memcpy(&n, payload.data() + 10, 4);
    // The stream decodes to pw x ph coefficients in subband order, which are put back in plane
    // order before the lossless inverse at step 1.
    const auto c = decode_coefficients_marked(payload.data() + 14, n, std::uint64_t{pw} * ph);
    const auto plane = from_subband_order(c, pw, ph, levels);
    return wavelet_inverse_plane(plane.data(), plane.size(), pw, ph, b, true, levels, 1.0);
}

TEST(WaveletTile, LosslessHeaderAndRoundTrip) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t nc, b;
        std::uint64_t padding;
        Bytes header;  // Ph, Pw, levels byte, mode, step 1.0
    };
    // Sides from 1 x 1 to 256 x 256, some with row padding, each with its expected first ten
    // payload bytes.
    const Case cases[] = {
        {1, 1, 1, 1, 0, {0x02, 0x00, 0x02, 0x00, 0x81, 0x01, 0x00, 0x00, 0x80, 0x3F}},
        {3, 17, 3, 2, 5, {0x20, 0x00, 0x04, 0x00, 0x82, 0x01, 0x00, 0x00, 0x80, 0x3F}},
        {17, 3, 1, 1, 0, {0x04, 0x00, 0x20, 0x00, 0x82, 0x01, 0x00, 0x00, 0x80, 0x3F}},
        {16, 16, 4, 1, 3, {0x10, 0x00, 0x10, 0x00, 0x83, 0x01, 0x00, 0x00, 0x80, 0x3F}},
        {256, 256, 3, 1, 0, {0x00, 0x01, 0x00, 0x01, 0x83, 0x01, 0x00, 0x00, 0x80, 0x3F}},
        {200, 9, 2, 2, 0, {0x10, 0x00, 0x00, 0x01, 0x83, 0x01, 0x00, 0x00, 0x80, 0x3F}},
    };
    for (const Case& c : cases) {
        Tile tile(c.w, c.h, c.nc, c.b, c.padding);
        tile.fill_random(c.w * 7 + c.h);
        // Quality 5, lossless, no reconstruction, scale 1.
        const Bytes payload = encode_wavelet_tile(tile.view, 5, true, nullptr, 1.0f);
        ASSERT_GE(payload.size(), 10u);
        // Only the header is pinned; the rest of the payload must decode back to the unpadded
        // samples.
        EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 10), c.header) << c.w << "x" << c.h;
        EXPECT_EQ(decode(payload, tile.view), tile.dense()) << c.w << "x" << c.h;
    }
}

TEST(WaveletTile, DecodeIntoRowsOfALargerBufferLeavesTheGuardBytes) {
    // Every interleave path (the 3- and 4-channel row kernel, channel by channel, 2-byte
    // samples), lossless and lossy.
    const std::uint32_t shapes[][4] = {{5, 4, 3, 1}, {17, 3, 4, 1}, {6, 7, 1, 1}, {9, 5, 5, 1}, {7, 6, 3, 2}};
    for (const auto& shape : shapes) {
        for (const bool lossless : {true, false}) {
            Tile tile(shape[0], shape[1], static_cast<std::uint8_t>(shape[2]), static_cast<std::uint8_t>(shape[3]), 0);
            tile.fill_random(shape[0] + 3 * shape[2]);
            const Bytes payload = encode_wavelet_tile(tile.view, 6, lossless, nullptr, 1.0f);
            const Bytes whole = decode(payload, tile.view);
            // Output rows are 11 bytes longer than the samples, and 16 spare bytes follow the last
            // row, all preset to 0xA5.
            const std::uint64_t row = tile.view.row_bytes(), stride = row + 11;
            Bytes out(stride * shape[1] + 16, 0xA5), expected = out;
            for (std::uint32_t r = 0; r < shape[1]; ++r)
                std::copy_n(whole.begin() + r * row, row, expected.begin() + r * stride);
            decode_wavelet_tile_into(payload.data(), payload.size(), tile.view.width, tile.view.height,
                                     tile.view.channels, tile.view.bytes_per_sample, out.data(), stride);
            EXPECT_EQ(out, expected) << shape[0] << "x" << shape[1] << "x" << shape[2] << " lossless " << lossless;
        }
    }
}

TEST(WaveletTile, LosslessIgnoresQualityAndScale) {
    Tile tile(13, 7, 2, 1);
    tile.fill_random(1);
    const Bytes payload = encode_wavelet_tile(tile.view, 5, true, nullptr, 1.0f);
    // Quality 1 and scale 0.25 yield the same bytes as quality 5 and scale 1 on the lossless path.
    EXPECT_EQ(encode_wavelet_tile(tile.view, 1, true, nullptr, 0.25f), payload);
    Bytes reconstruction{1, 2, 3};
    // A reconstruction buffer that holds other bytes is replaced by the exact dense samples.
    EXPECT_EQ(encode_wavelet_tile(tile.view, 10, true, &reconstruction, 1.0f), payload);
    EXPECT_EQ(reconstruction, tile.dense());
}

TEST(WaveletTile, OnePixelTileFillsThePaddedPlane) {
    Tile tile(1, 1, 1, 2);
    // 0xBEEF is stored as 0xEF, 0xBE; the expected plane is four copies of it.
    tile.set(0, 0, 0, 0xBEEF);
    EXPECT_EQ(padded_plane_of(encode_wavelet_tile(tile.view, 5, true, nullptr, 1.0f), 2),
              (Bytes{0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE}));
}

TEST(WaveletTile, PaddingMirrorsRightAndDown) {
    // 3 wide, 5 high: padded to 4 x 8; column 3 repeats column 2, rows 5, 6, 7 repeat 4, 3, 2.
    Tile tile(3, 5, 1, 1);
    tile.fill([](std::uint32_t r, std::uint32_t k, std::uint32_t) { return 10 * r + k; });
    // 3 x 5 pads to 32 samples, which is checked before indexing.
    const Bytes plane = padded_plane_of(encode_wavelet_tile(tile.view, 5, true, nullptr, 1.0f), 1);
    ASSERT_EQ(plane.size(), 32u);
    // The source row and column of each padded position; the value 10 * r + k identifies which
    // sample landed there.
    const int rows[8] = {0, 1, 2, 3, 4, 4, 3, 2};
    const int cols[4] = {0, 1, 2, 2};
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(plane[j * 4 + k], 10 * rows[j] + cols[k]) << j << "," << k;
}

TEST(WaveletTile, LossyStepFromQualityScaleAndActivity) {
    Tile flat(16, 16, 3, 1);
    flat.fill([](auto, auto, auto) { return 77u; });
    Tile busy(16, 16, 1, 1);
    // Busy: a one-channel checkerboard of 0 and 255.
    busy.fill([](std::uint32_t r, std::uint32_t k, std::uint32_t) { return (r + k) % 2 ? 255u : 0u; });
    // 2 x 1 tile [0, 80]: one difference of 80 over a divisor of 2 grid points:
    // act = sqrt(3200) / 40 = float(1.41421356...).
    Tile ramp(2, 1, 1, 1);
    ramp.set(0, 0, 0, 0);
    ramp.set(0, 1, 0, 80);
    // 64 x 64 with columns alternating 0 / 200: the grid of every second column (m = 2) sees
    // only zeros, so the tile counts as flat.
    Tile striped(64, 64, 1, 1);
    striped.fill([](std::uint32_t, std::uint32_t k, std::uint32_t) { return k % 2 ? 200u : 0u; });

    struct Case {
        const char* name;
        const Tile* tile;
        std::uint8_t quality;
        float scale;
        std::uint32_t step_bits;
    };
    const Case cases[] = {
        {"flat q10", &flat, 10, 1.0f, 0x3F800000},     // max(1, 1.5 x 0.5) = 1
        {"flat q1", &flat, 1, 1.0f, 0x40F00000},       // 15 x 0.5 = 7.5
        {"flat q1 0.9", &flat, 1, 0.9f, 0x40D80000},   // 13.5 x 0.5 = 6.75
        {"busy q1", &busy, 1, 1.0f, 0x41F00000},       // 15 x 2 = 30
        {"busy q10", &busy, 10, 1.0f, 0x40400000},     // 1.5 x 2 = 3
        {"ramp q1", &ramp, 1, 1.0f, 0x41A9B4A4},       // 15 x 1.4142135
        {"striped q1", &striped, 1, 1.0f, 0x40F00000}, // flat on its grid
    };
    // Each case encodes lossily with its quality and scale and compares the header step bit for
    // bit.
    for (const Case& c : cases) {
        Bytes reconstruction;
        const Bytes payload = encode_wavelet_tile(c.tile->view, c.quality, false, &reconstruction, c.scale);
        // Byte 5 is the mode: lossy payloads carry 2, while the lossless headers above carry 1.
        EXPECT_EQ(payload[5], 2) << c.name;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(header_step(payload)), c.step_bits) << c.name;
    }
}

TEST(WaveletTile, LossyReconstructionEqualsDecodedTile) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t nc, b;
    };
    for (const Case c : {Case{1, 1, 1, 1}, Case{13, 7, 3, 1}, Case{32, 32, 1, 2}, Case{3, 17, 4, 2},
                         Case{256, 256, 3, 1}}) {
        // Two padding bytes per row, so the reconstruction has to come out dense.
        Tile tile(c.w, c.h, c.nc, c.b, 2);
        tile.fill_random(c.w + 31 * c.h);
        for (std::uint8_t quality : {1, 5, 10}) {
            // One lifting serves every step tried on the tile.
            const LiftedWaveletTile lifted(tile.view);
            for (float scale : {1.0f, 0.9f}) {
                Bytes reconstruction(5, 0xAA);  // replaced, whatever it held
                const Bytes payload = encode_wavelet_tile(tile.view, quality, false, &reconstruction, scale);
                // The reconstruction is dense: w x h x channels x sample size bytes.
                ASSERT_EQ(reconstruction.size(), std::size_t{c.w} * c.h * c.nc * c.b);
                // The encoder's reconstruction must be exactly what the decoder produces from the
                // payload.
                EXPECT_EQ(decode(payload, tile.view), reconstruction)
                    << c.w << "x" << c.h << " q" << int(quality) << " scale " << scale;
                Bytes shared_reconstruction;
                // Encoding from the precomputed lifting gives the same payload and the same
                // reconstruction as the one-call encoder.
                EXPECT_EQ(encode_lossy_wavelet_tile(lifted, quality, &shared_reconstruction, scale), payload);
                EXPECT_EQ(shared_reconstruction, reconstruction);
            }
        }
    }
}

// A valid one-channel payload for a 4 x 4 tile, for header mutations.
Bytes valid_payload() {
    // 4 x 4, one channel, lossless: the base payload that the refusal tests mutate.
    Tile tile(4, 4, 1, 1);
    tile.fill_random(9);
    return encode_wavelet_tile(tile.view, 5, true, nullptr, 1.0f);
}

Bytes with_step(Bytes p, float step) {
    const auto bits = std::bit_cast<std::uint32_t>(step);
    // Overwrites the header step at bytes 6..9, little-endian.
    for (int i = 0; i < 4; ++i) p[6 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return p;
}

Bytes with_byte(Bytes p, std::size_t at, std::uint8_t value) {
    p[at] = value;
    return p;
}

TEST(WaveletTile, DecoderRefusals) {
    const Bytes good = valid_payload();
    // The unmodified payload must decode for its own sides.
    ASSERT_EQ(decode_error(good, 4, 4, 1, 1), "no error");
    Bytes spare = good;
    // One byte beyond the last channel stream.
    spare.push_back(0);
    Bytes long_length = good;
    // Raises the low byte of the first stream length by one, so the length claims one byte past
    // the end.
    long_length[10] = static_cast<std::uint8_t>(long_length[10] + 1);
    Bytes bad_marker = good;
    // Replaces the first byte of the coefficient stream.
    bad_marker[14] = 0x01;

    struct Case {
        const char* name;
        Bytes payload;
        std::uint32_t w, h;
        std::uint8_t nc;
        const char* error;
    };
    // Ph or Pw of 0x0101 = 257, padded sides below the caller's sides, nine levels, mode 3, and
    // steps that are zero, negative, infinite or NaN all share one message; missing or short
    // length fields give the channel message.
    const Case cases[] = {
        {"nine bytes", Bytes(good.begin(), good.begin() + 9), 4, 4, 1, "truncated wavelet tile"},
        {"Ph 257", with_byte(with_byte(good, 0, 0x01), 1, 0x01), 4, 4, 1, "invalid wavelet dimensions"},
        {"Pw 257", with_byte(with_byte(good, 2, 0x01), 3, 0x01), 4, 4, 1, "invalid wavelet dimensions"},
        {"Pw below width", good, 5, 4, 1, "invalid wavelet dimensions"},
        // Refused before any output of the caller's sides (about 60 GB) is made.
        {"huge sides", good, 0xF5FFFFFFu, 0xF5u, 1, "invalid wavelet dimensions"},
        {"Ph below height", good, 4, 5, 1, "invalid wavelet dimensions"},
        {"nine levels", with_byte(good, 4, 0x89), 4, 4, 1, "invalid wavelet dimensions"},
        {"mode 3", with_byte(good, 5, 3), 4, 4, 1, "invalid wavelet dimensions"},
        {"step 0", with_step(good, 0.0f), 4, 4, 1, "invalid wavelet dimensions"},
        {"step -0", with_step(good, -0.0f), 4, 4, 1, "invalid wavelet dimensions"},
        {"negative step", with_step(good, -1.0f), 4, 4, 1, "invalid wavelet dimensions"},
        {"infinite step", with_step(good, std::numeric_limits<float>::infinity()), 4, 4, 1,
         "invalid wavelet dimensions"},
        {"NaN step", with_step(good, std::numeric_limits<float>::quiet_NaN()), 4, 4, 1, "invalid wavelet dimensions"},
        {"header only", Bytes(good.begin(), good.begin() + 10), 4, 4, 1, "truncated wavelet channel"},
        {"partial length", Bytes(good.begin(), good.begin() + 13), 4, 4, 1, "truncated wavelet channel"},
        {"second channel missing", good, 4, 4, 2, "truncated wavelet channel"},
        {"length past the end", long_length, 4, 4, 1, "truncated wavelet coefficients"},
        {"spare byte", spare, 4, 4, 1, "trailing wavelet tile data"},
        {"no channels, stream left", good, 4, 4, 0, "trailing wavelet tile data"},
        {"stream error passes through", bad_marker, 4, 4, 1, "invalid coefficient marker"},
        {"smaller tile in a larger plane", good, 3, 2, 1, ""},
        {"tiny step accepted", with_step(good, std::numeric_limits<float>::denorm_min()), 4, 4, 1, ""},
    };
    // Every refusal is a runtime_error; an empty text means the payload decodes.
    for (const Case& c : cases) {
        // An empty expected text means the payload must decode; the sample size passed is always
        // 1.
        const std::string expected = *c.error ? std::string("runtime_error: ") + c.error : "no error";
        EXPECT_EQ(decode_error(c.payload, c.w, c.h, c.nc, 1), expected) << c.name;
    }
}

// Builds a payload by hand from one plane of coefficients.
Bytes handmade_payload(std::uint32_t ph, std::uint32_t pw, std::uint8_t levels_byte, std::uint8_t mode, float step,
                       const Bytes& stream) {
    // Header: padded height and width as 16-bit little-endian values, then the levels byte and
    // mode, then the step's float bits little-endian.
    Bytes p{static_cast<std::uint8_t>(ph), static_cast<std::uint8_t>(ph >> 8), static_cast<std::uint8_t>(pw),
            static_cast<std::uint8_t>(pw >> 8), levels_byte, mode};
    const auto bits = std::bit_cast<std::uint32_t>(step);
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    // One channel: the 32-bit stream length, little-endian, followed by the stream.
    const auto n = static_cast<std::uint32_t>(stream.size());
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    p.insert(p.end(), stream.begin(), stream.end());
    return p;
}

TEST(WaveletTile, PlaneOrderNonPowerOfTwoAndLegacyMode) {
    // Bit 7 clear with a 3 x 3 plane: coefficients in plane order, exact with the 5/3 scheme.
    const Bytes samples{9, 200, 31, 4, 77, 128, 255, 0, 60};
    // One 5/3 level at step 1 on a 3 x 3 plane gives the reference coefficients for both the
    // plane-order and the subband-order payloads.
    const auto c53 = wavelet_forward_plane(samples.data(), 3, 3, 1, true, 1, 1.0);
    // Levels byte 0x01 is one level with bit 7 clear, and mode 1 decodes the reversible
    // coefficients back to the samples exactly; the length passed is the whole payload, 14 header
    // and length bytes plus the stream.
    EXPECT_EQ(decode_wavelet_tile(handmade_payload(3, 3, 0x01, 1, 1.0f, encode_coefficients_marked(c53)).data(),
                                  10 + 4 + encode_coefficients_marked(c53).size(), 3, 3, 1, 1),
              samples);
    // Mode 0: the 9/7 inverse fed by a marked stream.
    const auto c97 = wavelet_forward_plane(samples.data(), 3, 3, 1, false, 2, 2.0);
    // Levels byte 0x02 with mode 0: two 9/7 levels at step 2, expected to match the plane inverse
    // of the same coefficients.
    const Bytes legacy = handmade_payload(3, 3, 0x02, 0, 2.0f, encode_coefficients_marked(c97));
    EXPECT_EQ(decode_wavelet_tile(legacy.data(), legacy.size(), 3, 3, 1, 1),
              wavelet_inverse_plane(c97.data(), 9, 3, 3, 1, false, 2, 2.0));
    // Bit 7 set on a 3 x 3 plane: only the 2 x 2 blocks of positions are filled from the stream.
    const Bytes ordered = handmade_payload(3, 3, 0x81, 1, 1.0f, encode_coefficients_marked(c53));
    // The reference treats the stream as subband order and places it with from_subband_order
    // before the inverse.
    auto placed = from_subband_order(c53, 3, 3, 1);
    EXPECT_EQ(decode_wavelet_tile(ordered.data(), ordered.size(), 3, 3, 1, 1),
              wavelet_inverse_plane(placed.data(), 9, 3, 3, 1, true, 1, 1.0));
}

TEST(WaveletTile, DamagedPayloadsFailCleanly) {
    // Truncations and byte changes of real payloads either decode to the right size or throw
    // one of the decoder's errors; they never read past the payload (run under sanitizers).
    std::mt19937 rng(23);
    for (const bool lossless : {true, false}) {
        Tile tile(9, 6, 2, 2);
        tile.fill_random(lossless ? 1 : 2);
        const Bytes good = encode_wavelet_tile(tile.view, 3, lossless, nullptr, 1.0f);
        for (int trial = 0; trial < 2000; ++trial) {
            // A random prefix, anywhere from empty to the whole payload.
            Bytes p(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(rng() % (good.size() + 1)));
            // Even-numbered trials also overwrite one random byte of the prefix.
            if (!p.empty() && trial % 2 == 0) p[rng() % p.size()] = static_cast<std::uint8_t>(rng());
            try {
                // Any successful decode must give the full 9 x 6 x 2 x 2 = 216 bytes; a
                // runtime_error is an accepted outcome, and any other exception fails the test.
                EXPECT_EQ(decode(p, tile.view).size(), 9u * 6 * 2 * 2);
            } catch (const std::runtime_error&) {
            }
        }
    }
}

TEST(WaveletTile, DecoderRefusesSampleSizesItCannotWrite) {
    const Bytes good = valid_payload();
    // A sample size of 3 is a caller error reported as invalid_argument, not one of the payload's
    // runtime_error refusals.
    EXPECT_THROW(decode_wavelet_tile(good.data(), good.size(), 4, 4, 1, 3), std::invalid_argument);
}

}  // namespace
}  // namespace tesk::v2
