#include "codec/predictive_coder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/cpu_features.hpp"
#include "codec/predictive_rows.hpp"
#include "tile_test_images.hpp"

namespace tesk::v2 {
namespace {

using testing::TestImage;
using Bytes = std::vector<std::uint8_t>;

// Straightforward encoder that reads every neighbour through the view's addressing and tries
// the predictors one after another: an oracle for the optimised one.
Bytes reference_encode(const ImageView& v) {
    const std::int64_t modulus = v.bytes_per_sample == 1 ? 256 : 65536;
    auto sample = [&](std::int64_t x, std::int64_t y, unsigned k) -> std::int64_t {
        if (x < 0 || y < 0) return 0;
        const std::uint8_t* p = v.data + y * v.row_stride + (x * v.channels + k) * v.bytes_per_sample;
        return v.bytes_per_sample == 1 ? p[0] : (p[0] | (p[1] << 8));
    };
    auto predict = [&](int id, std::int64_t x, std::int64_t y, unsigned k) -> std::int64_t {
        const std::int64_t a = sample(x - 1, y, k), b = sample(x, y - 1, k), c = sample(x - 1, y - 1, k);
        if (id == 0) return 0;
        if (id == 1) return a;
        if (id == 2) return b;
        const std::int64_t pa = std::llabs(b - c), pb = std::llabs(a - c), pc = std::llabs(a + b - 2 * c);
        return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    };
    Bytes out;
    for (unsigned k = 0; k < v.channels; ++k) {
        for (std::int64_t y = 0; y < v.height; ++y) {
            int best = 0;
            std::int64_t best_cost = -1;
            for (int id = 0; id < 4; ++id) {
                std::int64_t cost = 0;
                for (std::int64_t x = 0; x < v.width; ++x) {
                    const std::int64_t r = ((sample(x, y, k) - predict(id, x, y, k)) % modulus + modulus) % modulus;
                    cost += std::min(r, modulus - r);
                }
                if (best_cost < 0 || cost < best_cost) best = id, best_cost = cost;
            }
            out.push_back(static_cast<std::uint8_t>(best));
            for (std::int64_t x = 0; x < v.width; ++x) {
                const std::int64_t r = ((sample(x, y, k) - predict(best, x, y, k)) % modulus + modulus) % modulus;
                out.push_back(static_cast<std::uint8_t>(r));
                if (v.bytes_per_sample == 2) out.push_back(static_cast<std::uint8_t>(r >> 8));
            }
        }
    }
    return out;
}

Bytes decode(const Bytes& payload, std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint8_t bps) {
    return predictive_decode(payload.data(), payload.size(), w, h, ch, bps);
}

std::string decode_error(const Bytes& payload, std::uint32_t w, std::uint32_t h, std::uint8_t ch, std::uint8_t bps) {
    return testing::decoder_error(predictive_decode, payload, w, h, ch, bps);
}

bool avx2_available() { return detect_cpu_features().avx2; }

TEST(PredictiveEncode, PredictorTiesAndWrapping) {
    struct Case {
        const char* what;
        std::uint32_t w, h;
        std::uint8_t bps;
        std::vector<std::uint32_t> samples;  // one channel, raster order
        Bytes payload;
    };
    const Case cases[] = {
        // All four costs are min(200, 56) = 56: the lowest identifier wins.
        {"1x1 value 200", 1, 1, 1, {200}, {0, 200}},
        // First row: Paeth predicts a, so left (1) beats Paeth (3) on equal cost, none (0) beats up (2).
        {"first row ramp", 3, 1, 1, {10, 20, 30}, {1, 10, 10, 10}},
        {"first row flat", 3, 1, 1, {0, 0, 0}, {0, 0, 0, 0}},
        // First column: Paeth predicts b for b > 0, so up (2) ties Paeth and wins.
        {"first column ramp", 1, 3, 1, {10, 20, 30}, {0, 10, 2, 10, 2, 10}},
        // 255 under prediction 0 is stored as 255 (cost 1).
        {"wrap 255", 1, 1, 1, {255}, {0, 255}},
        // 0 under prediction 255 is stored as 1 (left costs 128 + 0 + 127 + 1, none 257).
        {"wrap left", 4, 1, 1, {128, 128, 255, 0}, {1, 128, 0, 127, 1}},
        // A 2-byte residual 0x0102 is stored low byte first.
        {"two bytes", 1, 1, 2, {0x0102}, {0, 0x02, 0x01}},
        // Second row: Paeth costs 200 (its last prediction is c = 100), the others 256 or 300.
        {"paeth", 3, 2, 1, {0, 100, 0, 100, 200, 100}, {0, 0, 100, 0, 3, 100, 100, 0}},
    };
    for (const Case& c : cases) {
        TestImage image(c.w, c.h, 1, c.bps);
        for (std::uint32_t i = 0; i < c.samples.size(); ++i) image.set(i % c.w, i / c.w, 0, c.samples[i]);
        EXPECT_EQ(predictive_encode(image.view()), c.payload) << c.what;
        EXPECT_EQ(predictive_encode(image.view(), RowKernels::portable), c.payload) << c.what;
        EXPECT_EQ(reference_encode(image.view()), c.payload) << c.what << " (oracle)";
        EXPECT_EQ(decode(c.payload, c.w, c.h, 1, c.bps), image.dense()) << c.what;
    }
}

TEST(PredictiveEncode, AllZeroViewUsesPredictorZero) {
    TestImage image(5, 4, 3, 2);
    const Bytes payload = predictive_encode(image.view());
    ASSERT_EQ(payload.size(), 3u * 4u * (1u + 5u * 2u));
    for (std::uint8_t b : payload) EXPECT_EQ(b, 0);
}

TEST(PredictiveEncode, InvalidViewIsRefused) {
    TestImage image(4, 4, 1, 1);
    ImageView bad = image.view();
    bad.channels = 17;
    EXPECT_THROW(predictive_encode(bad), std::invalid_argument);
    ImageView short_stride = image.view();
    short_stride.row_stride = 3;
    try {
        predictive_encode(short_stride);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "row stride is too small");
    }
}

// Every combination of sample size, channel count, odd sizes and row padding: the payload
// equals the oracle's, is the same on both kernel paths, and decodes to the dense samples.
TEST(PredictiveCoder, RoundTripsMatchOracle) {
    struct Size {
        std::uint32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {7, 5}, {33, 17}, {65, 3}, {1, 9}, {100, 2}};
    std::uint32_t seed = 1;
    for (std::uint8_t bps : {1, 2}) {
        for (std::uint8_t ch : {1, 2, 3, 4, 5, 16}) {
            for (const Size& s : sizes) {
                for (std::uint64_t padding : {0, 7}) {
                    for (bool smooth : {false, true}) {
                        TestImage image(s.w, s.h, ch, bps, padding);
                        smooth ? image.fill_smooth(seed) : image.fill_noise(seed);
                        ++seed;
                        SCOPED_TRACE(::testing::Message() << "bps " << int(bps) << " ch " << int(ch) << " " << s.w
                                                          << "x" << s.h << " pad " << padding << " smooth " << smooth);
                        const Bytes payload = predictive_encode(image.view());
                        ASSERT_EQ(payload.size(), std::uint64_t{ch} * s.h * (1 + std::uint64_t{s.w} * bps));
                        EXPECT_EQ(payload, reference_encode(image.view()));
                        EXPECT_EQ(payload, predictive_encode(image.view(), RowKernels::portable));
                        EXPECT_EQ(decode(payload, s.w, s.h, ch, bps), image.dense());
                    }
                }
            }
        }
    }
}

TEST(PredictiveCoder, SmoothContentUsesEveryPredictor) {
    // Guards the oracle comparison above against content where one predictor always wins.
    TestImage image(64, 64, 3, 1);
    image.fill_smooth(9);
    bool seen[4] = {};
    std::mt19937 rng(3);
    // Below row 40 of channel 0: a zero row (none wins), then noise rows each followed by a
    // copy of itself (up wins). The smooth rows above favour Paeth; the first row favours left.
    for (std::uint32_t y = 40; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            image.set(x, y, 0, y == 40 ? 0u : (y % 2) ? static_cast<std::uint32_t>(rng()) : image.get(x, y - 1, 0));
    const Bytes payload = predictive_encode(image.view());
    for (std::size_t i = 0; i < payload.size(); i += 1 + 64) seen[payload[i]] = true;
    EXPECT_EQ(payload, reference_encode(image.view()));
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

TEST(PredictiveDecode, Errors) {
    const Bytes good = predictive_encode(TestImage(3, 2, 2, 2).view());  // 2 * 2 * 7 = 28 bytes
    ASSERT_EQ(good.size(), 28u);
    Bytes longer = good, shorter = good, bad_predictor = good;
    longer.push_back(0);
    shorter.pop_back();
    bad_predictor[7] = 4;  // the second row's predictor byte
    Bytes bad_rgb_predictor(3 * 2 * 3, 3);  // 2 x 2 pixels of three 1-byte channels, all Paeth
    bad_rgb_predictor[15] = 4;               // the last row of the last channel
    struct Case {
        const char* what;
        Bytes payload;
        std::uint32_t w, h;
        std::uint8_t ch, bps;
        std::string expected;
    };
    const std::string payload_error = "runtime_error: invalid predictive payload";
    const std::string shape_error = "invalid_argument: invalid image view";
    const Case cases[] = {
        {"one byte long", longer, 3, 2, 2, 2, payload_error},
        {"one byte short", shorter, 3, 2, 2, 2, payload_error},
        {"empty", {}, 3, 2, 2, 2, payload_error},
        {"predictor 4", bad_predictor, 3, 2, 2, 2, "runtime_error: invalid predictor"},
        {"predictor 4, three 1-byte channels", bad_rgb_predictor, 2, 2, 3, 1, "runtime_error: invalid predictor"},
        {"width 0", {}, 0, 2, 2, 2, shape_error},
        {"height 0", {}, 3, 0, 2, 2, shape_error},
        {"channels 0", {}, 3, 2, 0, 2, shape_error},
        {"channels 17", good, 3, 2, 17, 2, shape_error},
        {"bytes per sample 0", good, 3, 2, 2, 0, shape_error},
        {"bytes per sample 3", good, 3, 2, 2, 3, shape_error},
        // 16 * 2^28 * (2^31 * 2 + 1) does not fit 64 bits.
        {"size beyond 64 bits", good, 1u << 31, 1u << 28, 16, 2, payload_error},
        // 16 * 2^30 * ((2^30 - 1) + 1) = 2^64 would wrap to 0 and match the empty payload.
        {"size wrapping to zero", {}, (1u << 30) - 1, 1u << 30, 16, 1, payload_error},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.payload, c.w, c.h, c.ch, c.bps), c.expected) << c.what;
    EXPECT_EQ(decode(good, 3, 2, 2, 2), Bytes(24, 0));
}

// Payloads of random residuals under random predictors (in half the cases every row of every
// channel uses Paeth, the pixel-order path of 3- and 4-channel tiles), decoded against a
// sample-by-sample reference.
TEST(PredictiveDecode, RandomPayloadsMatchReference) {
    std::mt19937 rng(11);
    for (std::uint8_t bps : {1, 2}) {
        for (std::uint8_t ch : {1, 3, 4, 5}) {
            // Widths and heights around the four-row wavefront of Paeth rows (its first and last
            // three steps, strips broken by other predictors, rows left over after strips).
            for (std::uint32_t w : {1u, 2u, 3u, 4u, 17u, 64u}) {
                for (std::uint32_t h : {1u, 2u, 5u, 9u, 13u}) {
                    for (int paeth_rows : {0, 1, 2}) {  // none forced, every row, all but some rows
                        const std::uint64_t row = 1 + std::uint64_t{w} * bps;
                        Bytes payload(std::uint64_t{ch} * h * row);
                        for (std::uint64_t i = 0; i < payload.size(); ++i) {
                            const bool paeth = paeth_rows == 1 || (paeth_rows == 2 && rng() % 7 != 0);
                            payload[i] = i % row == 0 ? (paeth ? 3 : rng() % 4) : static_cast<std::uint8_t>(rng());
                        }
                        const std::int64_t modulus = bps == 1 ? 256 : 65536;
                        Bytes expected(std::uint64_t{w} * h * ch * bps);
                        auto at = [&](std::int64_t x, std::int64_t y, unsigned k) -> std::int64_t {
                            if (x < 0 || y < 0) return 0;
                            const std::uint8_t* p = expected.data() + ((y * w + x) * ch + k) * bps;
                            return bps == 1 ? p[0] : (p[0] | (p[1] << 8));
                        };
                        for (unsigned k = 0; k < ch; ++k) {
                            for (std::int64_t y = 0; y < h; ++y) {
                                const std::uint8_t* r = payload.data() + (k * h + y) * row;
                                for (std::int64_t x = 0; x < w; ++x) {
                                    const std::int64_t a = at(x - 1, y, k), b = at(x, y - 1, k), c = at(x - 1, y - 1, k);
                                    const std::int64_t pa = std::llabs(b - c), pb = std::llabs(a - c),
                                                       pc = std::llabs(a + b - 2 * c);
                                    const std::int64_t predictions[4] = {
                                        0, a, b, (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)};
                                    const std::int64_t residual =
                                        bps == 1 ? r[1 + x] : (r[1 + 2 * x] | (r[2 + 2 * x] << 8));
                                    const std::int64_t v = (predictions[r[0]] + residual) % modulus;
                                    std::uint8_t* p = expected.data() + ((y * w + x) * ch + k) * bps;
                                    p[0] = static_cast<std::uint8_t>(v);
                                    if (bps == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
                                }
                            }
                        }
                        EXPECT_EQ(decode(payload, w, h, ch, bps), expected)
                            << "bps " << int(bps) << " ch " << int(ch) << " " << w << "x" << h << " paeth " << paeth_rows;
                        EXPECT_EQ(predictive_decode_using(payload.data(), payload.size(), w, h, ch, bps,
                                                          RowKernels::portable),
                                  expected);
                    }
                }
            }
        }
    }
}

TEST(PredictiveDecode, IntoRowsOfALargerBufferLeavesTheGuardBytes) {
    // The 3- and 4-channel paths (AVX2 row strips where available, rows of Paeth), the plane
    // path for other channel counts and 2-byte samples: each reads the row above through the
    // stride and writes no byte outside the tile's rows.
    const std::uint32_t shapes[][4] = {{37, 9, 3, 1}, {16, 6, 4, 1}, {1, 5, 3, 1}, {9, 7, 1, 1}, {5, 4, 5, 1}, {6, 5, 3, 2}};
    std::uint32_t seed = 3;
    for (const auto& shape : shapes) {
        TestImage image(shape[0], shape[1], static_cast<std::uint8_t>(shape[2]), static_cast<std::uint8_t>(shape[3]));
        image.fill_smooth(seed++);
        const Bytes payload = predictive_encode(image.view());
        const std::uint64_t row = image.view().row_bytes(), stride = row + 13;
        Bytes out(stride * shape[1] + 32, 0xA5), expected = out;
        for (std::uint32_t r = 0; r < shape[1]; ++r)
            std::copy_n(image.dense().begin() + r * row, row, expected.begin() + r * stride);
        predictive_decode_into(payload.data(), payload.size(), shape[0], shape[1], static_cast<std::uint8_t>(shape[2]),
                               static_cast<std::uint8_t>(shape[3]), out.data(), stride);
        EXPECT_EQ(out, expected) << shape[0] << "x" << shape[1] << "x" << shape[2] << " bps " << shape[3];
    }
}

TEST(PredictiveDecode, ResidualsWrap) {
    // Left predictor: 255, then 255 + 1 = 0 (mod 256), then 0 + 255 = 255.
    EXPECT_EQ(decode({1, 255, 1, 255}, 3, 1, 1, 1), (Bytes{255, 0, 255}));
    // Two bytes: 0xFFFF + 0x0002 = 0x0001 (mod 65536).
    EXPECT_EQ(decode({1, 0xFF, 0xFF, 0x02, 0x00}, 2, 1, 1, 2), (Bytes{0xFF, 0xFF, 0x01, 0x00}));
}

// The AVX2 row kernels against their portable twins on every length class (empty, below one
// vector, around one and two vectors, long), every start alignment and several contents.
TEST(PredictiveRowKernels, Avx2MatchesPortable) {
    if (!avx2_available()) GTEST_SKIP() << "no AVX2";
    const std::uint64_t lengths[] = {0, 1, 2, 7, 8, 9, 31, 32, 33, 40, 63, 64, 65, 97, 256, 1000, 4103};
    std::mt19937 rng(7);
    Bytes noise(4200 + 8), alternating(noise.size()), halves(noise.size());
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>(rng());
        alternating[i] = (i % 2) ? 255 : 0;
        halves[i] = static_cast<std::uint8_t>(128 * (i % 3));  // differences of exactly 128
    }
    for (const Bytes* source : {&noise, &alternating, &halves}) {
        for (std::uint64_t length : lengths) {
            for (std::size_t offset = 0; offset < 4; ++offset) {
                const std::uint8_t* row = source->data() + offset;
                SCOPED_TRACE(::testing::Message() << "length " << length << " offset " << offset);
                EXPECT_EQ(left_row_cost_avx2(row, length), left_row_cost_portable(row, length));
                Bytes fast(length + 2, 0x5A), portable(length + 2, 0x5A);
                left_filter_avx2(row, fast.data() + 1, length);
                left_filter_portable(row, portable.data() + 1, length);
                EXPECT_EQ(fast, portable);  // including the untouched guard bytes
                // Rows above from every source, so that all Paeth branches and ties occur.
                for (const Bytes* above : {&noise, &alternating, &halves}) {
                    const std::uint8_t* up = above->data() + 3 - offset;
                    std::int64_t fast_costs[4] = {1, 2, 3, 4}, portable_costs[4] = {1, 2, 3, 4};
                    row_costs_avx2(row, up, length, fast_costs);
                    row_costs_portable(row, up, length, portable_costs);
                    EXPECT_EQ(std::vector<std::int64_t>(fast_costs, fast_costs + 4),
                              std::vector<std::int64_t>(portable_costs, portable_costs + 4));
                    EXPECT_EQ(portable_costs[1], 2 + left_row_cost_portable(row, length));
                    up_filter_avx2(row, up, fast.data() + 1, length);
                    up_filter_portable(row, up, portable.data() + 1, length);
                    EXPECT_EQ(fast, portable);
                    paeth_filter_avx2(row, up, fast.data() + 1, length);
                    paeth_filter_portable(row, up, portable.data() + 1, length);
                    EXPECT_EQ(fast, portable);
                }
            }
        }
    }
}

TEST(PredictiveRowKernels, PixelSplitAndMergeAvx2MatchPortable) {
    if (!avx2_available()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(5);
    for (const unsigned channels : {3u, 4u}) {
        for (const std::uint64_t width : {1, 2, 15, 16, 17, 31, 32, 33, 47, 100, 256}) {
            Bytes pixels(width * channels);
            for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
            // Each channel row with a guard byte on either side, which must stay untouched.
            std::vector<Bytes> fast(channels, Bytes(width + 2, 0xA5)), portable = fast;
            std::uint8_t* fast_rows[4];
            std::uint8_t* portable_rows[4];
            for (unsigned k = 0; k < channels; ++k) {
                fast_rows[k] = fast[k].data() + 1;
                portable_rows[k] = portable[k].data() + 1;
            }
            split_pixels_avx2(pixels.data(), width, channels, fast_rows);
            split_pixels_portable(pixels.data(), width, channels, portable_rows);
            EXPECT_EQ(fast, portable) << channels << " channels, width " << width;
            EXPECT_EQ(portable[channels - 1][width], pixels[width * channels - 1]);
            // And back, into pixels with a guard byte on either side.
            const std::uint8_t* const split_rows[4] = {portable_rows[0], portable_rows[1], portable_rows[2],
                                                       channels == 4 ? portable_rows[3] : nullptr};
            Bytes fast_pixels(pixels.size() + 2, 0x5A), portable_pixels = fast_pixels;
            merge_pixels_avx2(split_rows, width, channels, fast_pixels.data() + 1);
            merge_pixels_portable(split_rows, width, channels, portable_pixels.data() + 1);
            EXPECT_EQ(fast_pixels, portable_pixels) << channels << " channels, width " << width;
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), portable_pixels.begin() + 1));
        }
    }
}

// Every (a, b, c) triple, 65536 to a row (one row per c): both kernel sets' Paeth filter
// against paeth_prediction, and their costs against the definition.
TEST(PredictiveRowKernels, PaethOverEveryNeighbourTriple) {
    // Row x holds a at x - 1 and the sample at x; the row above holds c at x - 1 and b at x.
    Bytes row(2 * 65536 + 1), up(row.size()), expected(row.size()), filtered(row.size());
    auto cost = [](int r) { r &= 0xFF; return std::min(r, 256 - r); };
    for (std::uint32_t c = 0; c < 256; ++c) {
        std::int64_t expected_costs[4] = {};
        for (std::uint32_t i = 0; i < 65536 * 2; i += 2) {
            const std::uint32_t t = i / 2;
            row[i + 1] = static_cast<std::uint8_t>(t);                  // a
            row[i + 2] = static_cast<std::uint8_t>(t * 7 + 3 + c);      // the sample
            up[i + 1] = static_cast<std::uint8_t>(c);                   // c
            up[i + 2] = static_cast<std::uint8_t>(t >> 8);              // b
        }
        for (std::uint32_t x = 0; x < row.size(); ++x) {
            const std::uint32_t a = x ? row[x - 1] : 0, cx = x ? up[x - 1] : 0;
            expected[x] = static_cast<std::uint8_t>(row[x] - paeth_prediction(a, up[x], cx));
            expected_costs[0] += cost(row[x]);
            expected_costs[1] += cost(row[x] - a);
            expected_costs[2] += cost(row[x] - up[x]);
            expected_costs[3] += cost(expected[x]);
        }
        for (const RowKernels choice : {RowKernels::portable, RowKernels::automatic}) {
            const ByteRowKernels kernels = select_byte_row_kernels(choice);
            kernels.paeth_filter(row.data(), up.data(), filtered.data(), row.size());
            ASSERT_EQ(filtered, expected) << "c " << c;
            std::int64_t costs[4] = {};
            kernels.costs(row.data(), up.data(), row.size(), costs);
            ASSERT_EQ(std::vector<std::int64_t>(costs, costs + 4),
                      std::vector<std::int64_t>(expected_costs, expected_costs + 4))
                << "c " << c;
        }
    }
}

TEST(PredictiveRowKernels, PortableValues) {
    const Bytes row = {200, 72, 0, 255, 127};
    // Differences 200, 128, 184, 255, 128 -> costs 56, 128, 72, 1, 128.
    EXPECT_EQ(left_row_cost_portable(row.data(), row.size()), 56 + 128 + 72 + 1 + 128);
    EXPECT_EQ(left_row_cost_portable(row.data(), 0), 0);
    Bytes filtered(row.size());
    left_filter_portable(row.data(), filtered.data(), row.size());
    EXPECT_EQ(filtered, (Bytes{200, 128, 184, 255, 128}));
}

TEST(PredictiveRowKernels, SelectionFollowsRequestAndProcessor) {
    const ByteRowKernels portable = select_byte_row_kernels(RowKernels::portable);
    EXPECT_EQ(portable.costs, &row_costs_portable);
    EXPECT_EQ(portable.left_filter, &left_filter_portable);
    EXPECT_EQ(portable.up_filter, &up_filter_portable);
    EXPECT_EQ(portable.paeth_filter, &paeth_filter_portable);
    const bool avx2 = avx2_available();
    const ByteRowKernels automatic = select_byte_row_kernels(RowKernels::automatic);
    EXPECT_EQ(automatic.costs, avx2 ? &row_costs_avx2 : &row_costs_portable);
    EXPECT_EQ(automatic.left_filter, avx2 ? &left_filter_avx2 : &left_filter_portable);
    EXPECT_EQ(automatic.up_filter, avx2 ? &up_filter_avx2 : &up_filter_portable);
    EXPECT_EQ(automatic.paeth_filter, avx2 ? &paeth_filter_avx2 : &paeth_filter_portable);
}

// Whole payloads of 1-byte tiles, large enough for the vector loops, with the AVX2 path
// forced off.
TEST(PredictiveCoder, PayloadIndependentOfKernels) {
    for (std::uint8_t ch : {1, 3, 4}) {
        for (std::uint32_t w : {31u, 32u, 33u, 256u}) {
            TestImage image(w, 40, ch, 1, 3);
            image.fill_smooth(w + ch);
            const Bytes fast = predictive_encode(image.view(), RowKernels::automatic);
            EXPECT_EQ(fast, predictive_encode(image.view(), RowKernels::portable)) << int(ch) << " " << w;
            EXPECT_EQ(decode(fast, w, 40, ch, 1), image.dense());
        }
    }
}

}  // namespace
}  // namespace tesk::v2
