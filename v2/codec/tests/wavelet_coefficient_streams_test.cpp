/*
 * Tests the coefficient stream format and its readers and writers. Varints store seven bits per
 * byte, low group first, with the high bit set while more bytes follow. Zigzag maps signed values
 * to unsigned ones. A stream is a list of entries, each a varint zero-run length and then a
 * zigzag-coded value, with an optional 0x00 marker byte in front. The decode helper and the
 * plainly written references (reference_stream, reference_decode) let the fast writer, the AVX2
 * entry kernel and the one-step decoder be compared against the layout byte for byte. This
 * includes comparing the error text on damaged input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/coefficient_streams.hpp"
#include "codec/cpu_features.hpp"

namespace tesk::v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Coefficients = std::vector<std::int64_t>;

// Outcome of one decode. values stays empty on failure, so comparing two Decoded results compares
// both the data and the error text.
struct Decoded {
    Coefficients values;
    std::string error;  // empty on success
};

// Chooses the marked or plain decoder and turns a std::runtime_error into its message; any other
// exception type still propagates out of the test.
Decoded decode(bool marked, const Bytes& bytes, std::uint64_t count) {
    try {
        return {marked ? decode_coefficients_marked(bytes.data(), bytes.size(), count)
                       : decode_coefficients(bytes.data(), bytes.size(), count),
                ""};
    } catch (const std::runtime_error& e) {
        return {{}, e.what()};
    }
}

// 300 is 0b100101100: its low seven bits 0x2C get the continuation bit (0xAC), then 300 >> 7 = 2
// ends the varint as 0x02. The uint64 maximum needs ten bytes: nine full groups of seven bits,
// then 0x01 for bit 63.
TEST(Varint, Encoding) {
    struct Case {
        std::uint64_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {std::numeric_limits<std::uint64_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        // The leading 0xEE must survive, which shows write_varint appends to the vector rather
        // than replacing its contents.
        Bytes out{0xEE};
        write_varint(out, c.value);
        Bytes expected{0xEE};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(out, expected) << c.value;
    }
}

// Non-negative v maps to 2v and negative v to -2v - 1, so small magnitudes get small codes. int64
// max maps to 2^64 - 2 and int64 min to 2^64 - 1.
TEST(Zigzag, BothWays) {
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::pair<std::int64_t, std::uint64_t> table[] = {
        {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {2, 4}, {max, 0xFFFFFFFFFFFFFFFEull}, {min, 0xFFFFFFFFFFFFFFFFull}};
    for (const auto& [v, u] : table) {
        EXPECT_EQ(zigzag_encode(v), u) << v;
        EXPECT_EQ(zigzag_decode(u), v) << u;
    }
}

// The first entry is run 2 with value 5, zigzag 10 = 0x0A. The second is run 1 with value -1,
// zigzag 1. The two trailing zeros produce no entry and are restored from count 7. The marked form
// puts 0x00 before each entry.
TEST(CoefficientStreams, WorkedExample) {
    const Coefficients c{0, 0, 5, 0, -1, 0, 0};
    EXPECT_EQ(encode_coefficients_marked(c), (Bytes{0x00, 0x02, 0x0A, 0x00, 0x01, 0x01}));
    EXPECT_EQ(encode_coefficients(c), (Bytes{0x02, 0x0A, 0x01, 0x01}));
    EXPECT_EQ(decode(true, encode_coefficients_marked(c), 7).values, c);
    EXPECT_EQ(decode(false, encode_coefficients(c), 7).values, c);
    // A plane of only zeros has no entries, so its stream is empty.
    EXPECT_TRUE(encode_coefficients_marked(Coefficients(9, 0)).empty());
}

TEST(CoefficientStreams, RandomRoundTrips) {
    std::mt19937_64 rng(17);
    for (int trial = 0; trial < 50; ++trial) {
        // Lengths 0 to 299. About a quarter of the values are full-range 64-bit values, a quarter
        // are small values from -4 to 4, and the rest are zero.
        Coefficients c(rng() % 300);
        for (auto& v : c) {
            const auto r = rng();
            v = r % 4 == 0 ? static_cast<std::int64_t>(rng()) : (r % 4 == 1 ? static_cast<std::int64_t>(r % 9) - 4 : 0);
        }
        EXPECT_EQ(decode(true, encode_coefficients_marked(c), c.size()).values, c);
        EXPECT_EQ(decode(false, encode_coefficients(c), c.size()).values, c);
        // Into a reused buffer, longer or shorter and full of other values: every value is
        // written, the zero runs and the zeros after the last entry included.
        for (const std::size_t held : {c.size() / 2, c.size() + 7}) {
            // Starting from -5 in a buffer half as long or seven longer, equality with c needs
            // decode_coefficients_into both to size the buffer to count and to write every
            // position.
            Coefficients reused(held, -5);
            const Bytes marked = encode_coefficients_marked(c);
            decode_coefficients_into(marked.data(), marked.size(), c.size(), true, reused);
            EXPECT_EQ(reused, c);
            // Refilled with 9 so the plain decode cannot pass by leaving the marked decode's
            // result in place.
            std::fill(reused.begin(), reused.end(), 9);
            const Bytes plain = encode_coefficients(c);
            decode_coefficients_into(plain.data(), plain.size(), c.size(), false, reused);
            EXPECT_EQ(reused, c);
        }
    }
}

// The entry layout written out plainly: the reference for the writer's one-byte fast path.
Bytes reference_stream(const Coefficients& c, bool marked) {
    Bytes out;
    // Zeros seen since the last nonzero value. An entry is only emitted at a nonzero value, so a
    // trailing run is never written.
    std::uint64_t run = 0;
    for (const std::int64_t v : c) {
        if (v == 0) {
            ++run;
            continue;
        }
        if (marked) out.push_back(0x00);
        write_varint(out, run);
        write_varint(out, zigzag_encode(v));
        run = 0;
    }
    return out;
}

// Values around the one-byte limit of the zigzag form (-64 .. 63) and the extremes, runs
// around 124 .. 128 and longer ones; with trailing zeros when asked.
Coefficients stream_test_values(std::mt19937_64& rng, bool trailing_zeros) {
    // 63 and -64 are the largest magnitudes whose zigzag codes (126, 127) fit one byte; 64 and -65
    // (128, 129) need two.
    const std::int64_t edges[] = {63, 64, -64, -65, 1, -1, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()};
    Coefficients c;
    // Stops at the first entry that brings the length to 3000 or more.
    while (c.size() < 3000) {
        const auto r = rng() % 8;
        // Leading zeros per entry: none in 3 of 8 cases, 0 to 3 in 2, 122 to 129 in 2 (runs across
        // the one-byte varint limit of 127), and 0 to 599 in 1.
        const std::size_t zeros = r < 3 ? 0 : r < 5 ? rng() % 4 : r < 7 ? 122 + rng() % 8 : rng() % 600;
        c.insert(c.end(), zeros, 0);
        // Values are otherwise drawn from -64 to 64, inside and just past the one-byte zigzag
        // range.
        c.push_back(rng() % 3 == 0 ? edges[rng() % std::size(edges)] : static_cast<std::int64_t>(rng() % 129) - 64);
    }
    if (trailing_zeros) c.insert(c.end(), rng() % 300, 0);
    return c;
}

TEST(CoefficientStreams, EntryKernelsAgree) {
    // The AVX2 kernel cannot run on a CPU without AVX2, so the comparison is skipped there.
    if (!detect_cpu_features().avx2) GTEST_SKIP() << "no AVX2";
    std::mt19937_64 rng(29);
    for (int trial = 0; trial < 40; ++trial) {
        const Coefficients c = stream_test_values(rng, trial % 2 == 1);
        for (const bool marked : {true, false}) {
            // The kernels write through raw pointers without growing a buffer, so each buffer is
            // sized for the longest possible entry per coefficient. Each kernel returns the number
            // of bytes it wrote.
            Bytes fast(c.size() * longest_coefficient_entry), portable(fast.size());
            // The zero run is passed by reference and carried from one call to the next, so a run
            // can span pieces.
            std::uint64_t fast_run = 0, portable_run = 0;
            std::size_t fast_used = 0, portable_used = 0;
            // In pieces of random lengths, so that groups of four start anywhere and runs carry.
            for (std::size_t at = 0; at < c.size();) {
                // rng() % 70 can be 0, so calls with no coefficients are exercised too.
                const std::size_t piece = std::min<std::size_t>(c.size() - at, rng() % 70);
                fast_used += write_coefficient_entries_avx2(c.data() + at, piece, marked, fast_run, fast.data() + fast_used);
                portable_used += write_coefficient_entries_portable(c.data() + at, piece, marked, portable_run,
                                                                    portable.data() + portable_used);
                // The carried run must agree after every piece, not only at the end.
                ASSERT_EQ(fast_run, portable_run);
                at += piece;
            }
            ASSERT_EQ(fast_used, portable_used);
            fast.resize(fast_used);
            portable.resize(portable_used);
            EXPECT_EQ(fast, portable) << "trial " << trial << (marked ? " marked" : " plain");
        }
    }
}

TEST(CoefficientStreams, WriterFedInPiecesMatchesTheEntryLayout) {
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 40; ++trial) {
        const Coefficients c = stream_test_values(rng, trial % 2 == 1);  // trailing zeros are not written
        for (const bool marked : {true, false}) {
            // The initial byte 0xAB is expected in front of the stream, so the writer must append
            // after existing content.
            UninitialisedBytes got{0xAB};  // the stream goes behind what the vector holds
            CoefficientStreamWriter writer(got, marked);
            for (std::size_t at = 0; at < c.size();) {
                // Pieces of 0 to 199 values, so a zero run often crosses from one append call into
                // the next.
                const std::size_t piece = std::min<std::size_t>(c.size() - at, rng() % 200);
                writer.append(c.data() + at, piece);
                at += piece;
            }
            // The comparison is made only after finish, against the reference layout, which has no
            // entry for trailing zeros.
            writer.finish();
            Bytes expected{0xAB};
            const Bytes stream = reference_stream(c, marked);
            expected.insert(expected.end(), stream.begin(), stream.end());
            EXPECT_EQ(got, expected) << "trial " << trial << (marked ? " marked" : " plain");
        }
    }
}

// The stream format read entry by entry, each byte checked as it is read: the reference for
// the decoder's one-step path.
Decoded reference_decode(bool marked, const Bytes& bytes, std::uint64_t count) {
    // Starts all zero, so zero runs and a stream that ends early need no writes.
    Coefficients values(count, 0);
    std::size_t pos = 0;
    // Reads at most ten bytes. At the tenth byte the shift is 63, so only its lowest bit lands in
    // v and higher bits are dropped. A tenth byte that still has its continuation bit set makes
    // the varint oversized.
    const auto varint = [&](std::uint64_t& v) -> std::string {
        v = 0;
        for (unsigned k = 0; k < 10; ++k) {
            if (pos == bytes.size()) return "truncated coefficient varint";
            const std::uint8_t b = bytes[pos++];
            v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
            if ((b & 0x80) == 0) return "";
        }
        return "oversized coefficient varint";
    };
    std::uint64_t n = 0;
    // The stream may end before count values are filled; the remaining values stay zero, so an
    // empty stream is a valid all-zero plane.
    while (n != count && pos != bytes.size()) {
        // In the marked form the marker comes before the run of every entry, including the
        // terminating one.
        if (marked && bytes[pos++] != 0x00) return {{}, "invalid coefficient marker"};
        std::uint64_t run = 0, value = 0;
        if (std::string e = varint(run); !e.empty()) return {{}, e};
        // n never exceeds count, so count - n cannot wrap; a run that fits exactly is allowed.
        if (run > count - n) return {{}, "coefficient zero run exceeds tile"};
        n += run;
        // A run that reaches count ends the plane without a value; this is the terminator entry.
        // Any byte after it is trailing data.
        if (n == count) break;
        if (std::string e = varint(value); !e.empty()) return {{}, e};
        values[n++] = zigzag_decode(value);
    }
    // Bytes left after count values are filled, or after the terminator, are an error even if they
    // would form valid entries.
    if (pos != bytes.size()) return {{}, "trailing coefficient data"};
    return {values, ""};
}

TEST(CoefficientStreams, DamagedLongStreamsDecodeAsTheCheckedReference) {
    // Long streams of one-byte and multi-byte entries, each damaged at one byte, near its end
    // or deep inside it.
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 400; ++trial) {
        const bool marked = trial % 2 == 0;
        const Coefficients c = stream_test_values(rng, trial % 3 == 0);
        Bytes bytes = marked ? encode_coefficients_marked(c) : encode_coefficients(c);
        // Every fourth trial damages one of the last 24 bytes, where truncation and trailing-data
        // errors arise. The other trials damage any byte.
        const std::size_t at = trial % 4 == 0 ? bytes.size() - 1 - rng() % std::min<std::size_t>(24, bytes.size())
                                              : rng() % bytes.size();
        // 0x00, 0x01, 0x7E and 0x7F end a varint; 0x80 and 0xFF continue one. A random byte is
        // included too.
        const std::uint8_t damage[] = {0x00, 0x01, 0x7E, 0x7F, 0x80, 0xFF, static_cast<std::uint8_t>(rng())};
        bytes[at] = damage[rng() % std::size(damage)];
        // count is sometimes up to two larger than the values encoded, so a stream that ends early
        // must decode with zero padding.
        const std::uint64_t count = c.size() + (trial % 5 == 0 ? 0 : rng() % 3);
        const Decoded got = decode(marked, bytes, count), want = reference_decode(marked, bytes, count);
        // The decoder must fail with the same message as the checked reference, or succeed with
        // the same values.
        EXPECT_EQ(got.error, want.error) << "trial " << trial;
        EXPECT_EQ(got.values, want.values) << "trial " << trial;
    }
}

TEST(CoefficientStreams, DecoderCases) {
    Bytes run0_oversized(11, 0xFF);  // plain: run 0, then a value whose tenth byte continues
    run0_oversized[0] = 0x00;
    // Run 0, then a value of ten bytes that all continue, ended only by an eleventh byte, 0x01.
    Bytes run0_eleven(12, 0xFF);
    run0_eleven[0] = 0x00;
    run0_eleven[11] = 0x01;
    // Run 0, then nine 0xFF bytes and 0x01, which is 2^64 - 1: the zigzag code of int64 min.
    Bytes min_value{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};

    struct Case {
        const char* name;
        bool marked;
        Bytes bytes;
        std::uint64_t count;
        Coefficients expected;
        std::string error;
    };
    // Reading "value missing": run 3 is less than count 5, so a value must follow, and the stream
    // ends. In "plain terminator", run 0 with value 2 decodes to 1, then run 1 reaches count 2. In
    // "run to the end then bytes", run 3 fills the plane, so 0x02 is trailing.
    const Case cases[] = {
        {"empty stream", true, {}, 4, {0, 0, 0, 0}, ""},
        {"empty plain stream", false, {}, 2, {0, 0}, ""},
        {"empty plane", true, {}, 0, {}, ""},
        {"byte for an empty plane", true, {0x00}, 0, {}, "trailing coefficient data"},
        {"byte for an empty plain plane", false, {0x00}, 0, {}, "trailing coefficient data"},
        {"terminator", true, {0x00, 0x03}, 3, {0, 0, 0}, ""},
        {"plain terminator", false, {0x00, 0x02, 0x01}, 2, {1, 0}, ""},
        {"value missing", true, {0x00, 0x03}, 5, {}, "truncated coefficient varint"},
        {"run too long", true, {0x00, 0x04}, 3, {}, "coefficient zero run exceeds tile"},
        {"plain run too long", false, {0x04}, 3, {}, "coefficient zero run exceeds tile"},
        {"run too long, value after it", true, {0x00, 0x04, 0x02}, 3, {}, "coefficient zero run exceeds tile"},
        {"run to the end then bytes", false, {0x03, 0x02}, 3, {}, "trailing coefficient data"},
        {"bad marker", true, {0x01, 0x00, 0x02}, 3, {}, "invalid coefficient marker"},
        {"bad second marker", true, {0x00, 0x00, 0x02, 0x07}, 3, {}, "invalid coefficient marker"},
        {"end after marker", true, {0x00}, 3, {}, "truncated coefficient varint"},
        {"end inside run", true, {0x00, 0x80}, 3, {}, "truncated coefficient varint"},
        {"end inside value", false, {0x00, 0x80}, 3, {}, "truncated coefficient varint"},
        {"full plane then bytes", true, {0x00, 0x00, 0x02, 0x00}, 1, {}, "trailing coefficient data"},
        {"terminator then bytes", true, {0x00, 0x01, 0x00}, 1, {}, "trailing coefficient data"},
        {"ten-byte value", false, min_value, 1, {std::numeric_limits<std::int64_t>::min()}, ""},
        {"tenth byte continues, no eleventh", false, run0_oversized, 1, {}, "oversized coefficient varint"},
        {"eleven bytes", false, run0_eleven, 1, {}, "oversized coefficient varint"},
        {"oversized run", true, [] { Bytes b(12, 0x80); b[0] = 0x00; return b; }(), 5, {},
         "oversized coefficient varint"},
        // Bits above bit 63 are dropped: a tenth byte of 0x7E counts as 0 -> run 0.
        {"dropped high bits", false, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7E, 0x04}, 2, {2, 0},
         ""},
    };
    // The values are checked only on success, since a failed decode returns no values.
    for (const Case& c : cases) {
        const Decoded d = decode(c.marked, c.bytes, c.count);
        EXPECT_EQ(d.error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(d.values, c.expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace tesk::v2
