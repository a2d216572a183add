// Where the encode and decode pipelines ask their cancellation query, and what an error thrown
// by the query becomes.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/decode_pipeline.hpp"
#include "codec/encode_pipeline.hpp"
#include "pipeline_test_support.hpp"

namespace tesk::v2 {
namespace {

using test_images::Content;
using test_images::Image;

// Counts the queries and, from call number `fail_at` on (1-based; 0 never), throws.
struct Query {
    // Atomic because with four threads the query is called from several workers at once.
    std::atomic<int> calls{0};
    int fail_at = 0;
    bool invalid_argument = false;

    // user points at this Query, so the Query must outlive any pipeline call that uses the
    // returned callbacks.
    ProgressCallbacks callbacks() {
        ProgressCallbacks cb;
        cb.user = this;
        cb.cancelled = [](void* u) {
            auto* q = static_cast<Query*>(u);
            const int call = ++q->calls;
            // fail_at 0 never throws; otherwise every call from fail_at on throws, so checks that
            // other threads make later fail too.
            if (q->fail_at != 0 && call >= q->fail_at) {
                if (q->invalid_argument) throw std::invalid_argument("query refused");
                throw std::runtime_error("query failed");
            }
            return false;
        };
        return cb;
    }
};

// 100 x 40 with tiles of 32: 8 tiles.
const Image& image() {
    // Built once and shared. Tiles of 32 give ceil(100/32) = 4 columns and ceil(40/32) = 2 rows, 8
    // tiles in all.
    static const Image img = test_images::make(100, 40, 3, 8, Content::gradient);
    return img;
}

OperationStatus encode(Query& query, std::uint32_t threads, std::vector<std::uint8_t>& out) {
    const ProgressCallbacks cb = query.callbacks();
    EncodeOptions o;
    o.bit_depth = 8;
    o.tile_size = 32;
    o.threads = threads;
    o.threaded = threads != 1;
    // Points at the local cb, which is valid only for this call.
    o.callbacks = &cb;
    return encode_image_core(image().view(), o, out, nullptr);
}

OperationStatus decode(Query& query, std::uint32_t threads, const std::vector<std::uint8_t>& container,
                       const DecodeOptions& base = DecodeOptions{}) {
    const ProgressCallbacks cb = query.callbacks();
    DecodeOptions o = base;
    // A limit large enough that only the query can stop the decode.
    o.max_output_bytes = 1u << 30;
    o.threads = threads;
    o.threaded = threads != 1;
    o.callbacks = &cb;
    DecodedImage out;
    return decode_image_core(container.data(), container.size(), o, out);
}

std::vector<std::uint8_t> container() {
    Query none;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encode(none, 1, out).code, 0);
    return out;
}

TEST(PipelineCancellationChecks, AskedBeforeTheTilesAtEachTileAndBeforeTheContainer) {
    const std::vector<std::uint8_t> bytes = container();
    for (const std::uint32_t threads : {1u, 4u}) {
        Query encoding;
        std::vector<std::uint8_t> out;
        ASSERT_EQ(encode(encoding, threads, out).code, 0);
        // One check before the tiles, one per tile (8) and one before the container: 10.
        EXPECT_EQ(encoding.calls, 1 + 8 + 1) << threads;

        // Decoding asks once after the parse and once per tile that meets the region; never after.
        Query decoding;
        ASSERT_EQ(decode(decoding, threads, bytes).code, 0);
        EXPECT_EQ(decoding.calls, 1 + 8) << threads;
        Query region;
        DecodeOptions o;
        o.has_roi = true;
        // Columns 90..99 meet tile columns 2 and 3, and rows 30..39 meet tile rows 0 and 1, so 4
        // tiles plus the check after the parse gives 5.
        o.roi_x = 90, o.roi_y = 30, o.roi_width = o.roi_height = 10;
        ASSERT_EQ(decode(region, threads, bytes, o).code, 0);
        EXPECT_EQ(region.calls, 1 + 4) << threads;
    }
}

TEST(PipelineCancellationChecks, AnErrorFromTheQueryBecomesTheStatusOfItsKind) {
    const std::vector<std::uint8_t> bytes = container();
    struct Case {
        int fail_at;  // 1: the first check; 4: the check of the third tile
        bool invalid_argument;
        std::uint8_t encode_code, decode_code;
        const char* message;
    };
    // The codes match run_pipeline's table: a runtime_error is "other" (4 for encode, 2 for
    // decode), and an invalid_argument is 1 for both.
    const Case cases[] = {{1, false, 4, 2, "query failed"},
                          {4, false, 4, 2, "query failed"},
                          {4, true, 1, 1, "query refused"}};
    for (const Case& c : cases)
        for (const std::uint32_t threads : {1u, 4u}) {
            Query encoding;
            encoding.fail_at = c.fail_at;
            encoding.invalid_argument = c.invalid_argument;
            // The marker byte shows that a failed encode leaves the caller's vector untouched.
            std::vector<std::uint8_t> out = {7};
            OperationStatus st = encode(encoding, threads, out);
            EXPECT_EQ(st.code, c.encode_code) << c.fail_at << " on " << threads;
            EXPECT_EQ(st.message, c.message);
            EXPECT_EQ(out, std::vector<std::uint8_t>{7});

            Query decoding;
            decoding.fail_at = c.fail_at;
            decoding.invalid_argument = c.invalid_argument;
            st = decode(decoding, threads, bytes);
            EXPECT_EQ(st.code, c.decode_code) << c.fail_at << " on " << threads;
            EXPECT_EQ(st.message, c.message);
        }
    // The check after the last tile, before the container is written.
    Query last;
    // Call 10 is the check after all 8 tiles, so nothing may be written to out.
    last.fail_at = 10;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encode(last, 1, out).message, "query failed");
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tesk::v2
