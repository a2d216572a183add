/*
 * Tests that each thread keeps its own pair of zstd contexts, and that a PerThreadContext slot
 * creates its object on the first get and releases it when its thread ends. Also tests that
 * compress_tile maps presets to levels and matches zstd's one-shot output byte for byte, and that
 * decompress_tile insists on the exact length. The PerThreadContext tests share global counters
 * guarded by a mutex, reset them at the start, and read them only after joining the thread that
 * used the slot.
 */
#include "codec/zstd_contexts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec/operation_status.hpp"
#include "codec/per_thread_context.hpp"
#include "codec/tile_compression.hpp"
#include "codec/tile_threads.hpp"

namespace tesk::v2 {
namespace {

// Calling compress_tile in between checks that tile compression reuses the thread's context rather
// than replacing it.
TEST(ZstdContexts, KeptByTheCallingThread) {
    ZSTD_CCtx* const compress = tls_compress_context();
    ZSTD_DCtx* const decompress = tls_decompress_context();
    ASSERT_NE(compress, nullptr);
    ASSERT_NE(decompress, nullptr);
    EXPECT_EQ(tls_compress_context(), compress);
    EXPECT_EQ(tls_decompress_context(), decompress);
    compress_tile(std::vector<std::uint8_t>(100, 7), 1);
    EXPECT_EQ(tls_compress_context(), compress);
}

// The expected count is 10: the calling thread's two contexts plus two for each of the four tile
// calls, all different.
TEST(ZstdContexts, OnePairPerWorkerThread) {
    struct Seen {
        ZSTD_CCtx* compress;
        ZSTD_DCtx* decompress;
        bool stable;
    };
    std::set<const void*> distinct{tls_compress_context(), tls_decompress_context()};
    std::mutex mutex;
    std::vector<Seen> seen;
    // Counted to 4 for the 4 tiles, so no call returns until all four have arrived. That forces
    // four threads to hold their contexts at once, so an address freed by one thread cannot turn
    // up again in another's slot.
    std::latch all_busy(4);
    parallel_for_tiles(4, 4, [&](std::uint64_t) {
        ZSTD_CCtx* const compress = tls_compress_context();
        ZSTD_DCtx* const decompress = tls_decompress_context();
        const bool stable = tls_compress_context() == compress && tls_decompress_context() == decompress;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({compress, decompress, stable});
        }
        all_busy.arrive_and_wait();  // all four threads and their contexts are alive together
    });
    for (const Seen& s : seen) {
        EXPECT_NE(s.compress, nullptr);
        EXPECT_NE(s.decompress, nullptr);
        EXPECT_TRUE(s.stable);
        distinct.insert(s.compress);
        distinct.insert(s.decompress);
    }
    EXPECT_EQ(distinct.size(), 10u);
}

// A stand-in library context that counts creations and releases.
struct FakeContext {};
// Shared by every thread in these tests and guarded by fake_mutex; each PerThreadContext test
// resets the counters first.
int creations = 0;
int releases = 0;
bool creation_fails = false;
FakeContext the_context;
std::mutex fake_mutex;

// Counts every attempt, failed ones included, and hands out the single static object unless
// creation_fails is set.
FakeContext* create_fake() {
    const std::lock_guard<std::mutex> lock(fake_mutex);
    ++creations;
    return creation_fails ? nullptr : &the_context;
}
// Fails the test if given anything but the object create_fake hands out, so releasing a null
// result would show up here.
std::size_t release_fake(FakeContext* context) {
    const std::lock_guard<std::mutex> lock(fake_mutex);
    EXPECT_EQ(context, &the_context);
    ++releases;
    return 0;
}
using FakeSlot = PerThreadContext<FakeContext, &create_fake, &release_fake>;

// Joining before returning means the thread's thread_local slot has already been destroyed when
// the caller checks the counters.
void run_on_new_thread(void (*use)()) { std::thread(use).join(); }

// Creation waits for the first get, the second get reuses the object, and the release comes at
// thread exit; a thread that only declares a slot neither creates nor releases.
TEST(PerThreadContext, CreatedOnFirstUseAndReleasedAtThreadEnd) {
    creations = releases = 0;
    creation_fails = false;
    run_on_new_thread([] {
        thread_local FakeSlot slot;
        EXPECT_EQ(creations, 0);
        EXPECT_EQ(slot.get(), &the_context);
        EXPECT_EQ(slot.get(), &the_context);
        EXPECT_EQ(creations, 1);
        EXPECT_EQ(releases, 0);
    });
    EXPECT_EQ(releases, 1);
    run_on_new_thread([] {
        thread_local FakeSlot slot;  // a thread that never asks creates nothing
    });
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(releases, 1);
}

// With creation failing, both gets return null after a single attempt, and nothing is released
// since nothing was made. A second thread makes its own attempt, bringing creations to 2. The flag
// is cleared at the end so later tests get working creation.
TEST(PerThreadContext, FailedCreationIsNotRetried) {
    creations = releases = 0;
    creation_fails = true;
    run_on_new_thread([] {
        thread_local FakeSlot slot;
        EXPECT_EQ(slot.get(), nullptr);
        EXPECT_EQ(slot.get(), nullptr);
        EXPECT_EQ(creations, 1);
    });
    EXPECT_EQ(releases, 0);
    run_on_new_thread([] {  // a new thread tries afresh
        thread_local FakeSlot slot;
        EXPECT_EQ(slot.get(), nullptr);
    });
    EXPECT_EQ(creations, 2);
    creation_fails = false;
}

// Text-like bytes: compressible, and different at each level.
std::vector<std::uint8_t> sample_payload() {
    // The fixed seed makes the payload identical on every run, so the byte-for-byte frame
    // comparisons below are reproducible.
    static const char* const words[] = {"tile ", "wavelet ", "palette ", "raw ", "predictive ", "zstd ", "\n"};
    std::mt19937 rng(11);
    std::vector<std::uint8_t> out;
    // Stops once past 200000 bytes, so the payload is that size plus at most one word and one
    // extra byte.
    while (out.size() < 200000) {
        const std::string w = words[rng() % 7];
        out.insert(out.end(), w.begin(), w.end());
        if (rng() % 3 == 0) out.push_back(static_cast<std::uint8_t>(rng()));
    }
    return out;
}

// zstd's one-shot compression at an explicit level, which compress_tile must reproduce byte for
// byte.
std::vector<std::uint8_t> reference_frame(const std::vector<std::uint8_t>& payload, int level) {
    std::vector<std::uint8_t> frame(ZSTD_compressBound(payload.size()));
    const std::size_t n = ZSTD_compress(frame.data(), frame.size(), payload.data(), payload.size(), level);
    EXPECT_FALSE(ZSTD_isError(n));
    frame.resize(n);
    return frame;
}

// Decompresses with the calling thread's context and checks that the frame inflates to exactly
// size bytes.
std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& frame, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    const std::size_t n = ZSTD_decompressDCtx(tls_decompress_context(), out.data(), out.size(), frame.data(), frame.size());
    EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    EXPECT_EQ(n, size);
    return out;
}

// The three reference frames must differ, or matching one would not show which level was used.
// Presets 7 and 255 check that unknown presets fall back to level 9, like preset 1.
TEST(CompressTile, PresetLevelsAndRoundTrip) {
    const std::vector<std::uint8_t> payload = sample_payload();
    const std::vector<std::uint8_t> at3 = reference_frame(payload, 3);
    const std::vector<std::uint8_t> at9 = reference_frame(payload, 9);
    const std::vector<std::uint8_t> at19 = reference_frame(payload, 19);
    ASSERT_NE(at3, at9);
    ASSERT_NE(at9, at19);
    struct Case {
        std::uint8_t preset;
        int level;
        const std::vector<std::uint8_t>* expected;
    };
    for (const Case& c : {Case{0, 3, &at3}, Case{1, 9, &at9}, Case{2, 19, &at19}, Case{7, 9, &at9}, Case{255, 9, &at9}}) {
        EXPECT_EQ(zstd_level(c.preset), c.level);
        const std::vector<std::uint8_t> frame = compress_tile(payload, c.preset);
        EXPECT_EQ(frame, *c.expected) << "preset " << int(c.preset);
        EXPECT_EQ(inflate(frame, payload.size()), payload);
        EXPECT_EQ(decompress_tile(frame.data(), frame.size(), static_cast<std::uint32_t>(payload.size())), payload);
    }
}

// Payload i is 1000 + 997*i bytes drawn from i + 2 values; for example, tile 3 is 3991 bytes of
// values 0 to 4. It uses preset i % 3, so all three levels run on the four workers, and each call
// writes only restored[i], so no lock is needed.
TEST(CompressTile, RoundTripOnWorkerThreads) {
    std::vector<std::vector<std::uint8_t>> payloads(24);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        std::mt19937 rng(static_cast<std::uint32_t>(i));
        payloads[i].resize(1000 + 997 * i);
        for (auto& b : payloads[i]) b = static_cast<std::uint8_t>(rng() % (i + 2));
    }
    std::vector<std::vector<std::uint8_t>> restored(payloads.size());
    parallel_for_tiles(payloads.size(), 4, [&](std::uint64_t i) {
        const std::vector<std::uint8_t> frame = compress_tile(payloads[i], static_cast<std::uint8_t>(i % 3));
        const UninitialisedBytes inflated =
            decompress_tile(frame.data(), frame.size(), static_cast<std::uint32_t>(payloads[i].size()));
        restored[i].assign(inflated.begin(), inflated.end());
    });
    EXPECT_EQ(restored, payloads);
}

// Even an empty payload yields a non-empty zstd frame, and decompressing it with raw_length 0
// gives an empty result.
TEST(CompressTile, EmptyPayload) {
    const std::vector<std::uint8_t> frame = compress_tile({}, 0);
    EXPECT_FALSE(frame.empty());
    EXPECT_TRUE(decompress_tile(frame.data(), frame.size(), 0).empty());
}

// Returns the exception text, or the empty string when decompression succeeds.
std::string decompress_error(const std::vector<std::uint8_t>& stored, std::uint32_t raw_length) {
    try {
        decompress_tile(stored.data(), stored.size(), raw_length);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// A frame must inflate to exactly the recorded length. One byte short, one byte long, a truncated
// frame, and eight bytes that form no frame all give the same message.
TEST(DecompressTile, RefusesFramesOfAnotherLengthAndGarbage) {
    const std::vector<std::uint8_t> payload(5000, 42);
    const std::vector<std::uint8_t> frame = compress_tile(payload, 1);
    EXPECT_EQ(decompress_error(frame, 5000), "");
    EXPECT_EQ(decompress_error(frame, 4999), "invalid zstd tile payload");
    EXPECT_EQ(decompress_error(frame, 5001), "invalid zstd tile payload");
    EXPECT_EQ(decompress_error(std::vector<std::uint8_t>(frame.begin(), frame.end() - 1), 5000),
              "invalid zstd tile payload");
    EXPECT_EQ(decompress_error({1, 2, 3, 4, 5, 6, 7, 8}, 5000), "invalid zstd tile payload");
}

}  // namespace
}  // namespace tesk::v2
