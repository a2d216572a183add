/*
 * Checks three shared pieces of the codec. ImageView::validate accepts or rejects a view's fields
 * with one of two messages. run_pipeline turns each kind of exception into a status code that
 * depends on the pipeline, keeping the exception's message. check_cancelled and report_progress
 * forward to the host's function pointers through the void* user field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/image_view.hpp"
#include "codec/operation_status.hpp"
#include "codec/progress_callbacks.hpp"

namespace tesk::v2 {
namespace {

// Success maps to the empty string and std::invalid_argument to its message; any other exception
// escapes and fails the test.
std::string validate_message(const ImageView& v) {
    try {
        v.validate();
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

TEST(ImageView, Validation) {
    // One byte is enough because these cases pass with it even for a 0xFFFFFFFF-pixel row, so
    // validate judges the fields and not the buffer's size.
    const std::uint8_t byte = 0;
    struct Case {
        const std::uint8_t* data;
        std::uint32_t w, h;
        std::uint8_t ch, bps;
        std::uint64_t stride;
        const char* expected;
    };
    // The minimum stride is width × channels × bytes per sample: 100 × 3 × 2 = 600, so 600 and 601
    // pass and 599 fails. In the last two cases 0xFFFFFFFF × 16 × 2 overflows 32 bits, so that
    // product must be formed in 64 bits. Channels must lie in 1..16, bytes per sample must be 1 or
    // 2, and data must not be null.
    const Case cases[] = {
        {&byte, 100, 1, 3, 2, 600, ""},
        {&byte, 100, 1, 3, 2, 601, ""},
        {&byte, 100, 1, 3, 2, 599, "row stride is too small"},
        {nullptr, 0, 1, 3, 2, 600, "invalid image view"},
        {nullptr, 1, 1, 1, 1, 1, "invalid image view"},
        {&byte, 0, 1, 1, 1, 1, "invalid image view"},
        {&byte, 1, 0, 1, 1, 1, "invalid image view"},
        {&byte, 1, 1, 0, 1, 1, "invalid image view"},
        {&byte, 1, 1, 17, 1, 17, "invalid image view"},
        {&byte, 1, 1, 16, 1, 16, ""},
        {&byte, 1, 1, 1, 0, 1, "invalid image view"},
        {&byte, 1, 1, 1, 3, 3, "invalid image view"},
        {&byte, 0xFFFFFFFFu, 1, 16, 2, 0xFFFFFFFFull * 32 - 1, "row stride is too small"},
        {&byte, 0xFFFFFFFFu, 1, 16, 2, 0xFFFFFFFFull * 32, ""},
    };
    for (const Case& c : cases) {
        const ImageView v{c.data, c.w, c.h, c.ch, c.bps, c.stride};
        EXPECT_EQ(validate_message(v), c.expected) << c.w << "x" << c.h << " ch " << int(c.ch) << " bps "
                                                  << int(c.bps) << " stride " << c.stride;
    }
}

// Per pipeline, the columns give the codes for cancellation, std::invalid_argument, allocation
// failure and any other std::runtime_error. Success is always code 0 with an empty message.
TEST(OperationStatus, TableByPipeline) {
    struct Row {
        Pipeline pipeline;
        std::uint8_t cancelled, invalid, alloc, other;
    };
    const Row rows[] = {{Pipeline::encode, 5, 1, 3, 4},
                        {Pipeline::decode, 5, 1, 3, 2},
                        {Pipeline::compare, 4, 1, 3, 4},
                        {Pipeline::rewrite_metadata, 2, 1, 3, 2}};
    for (const Row& r : rows) {
        auto st = run_pipeline(r.pipeline, [] { throw OperationCancelled(); });
        EXPECT_EQ(st.code, r.cancelled);
        EXPECT_EQ(st.message, "operation cancelled");
        st = run_pipeline(r.pipeline, [] { throw std::invalid_argument("bad options"); });
        EXPECT_EQ(st.code, r.invalid);
        EXPECT_EQ(st.message, "bad options");
        st = run_pipeline(r.pipeline, [] { throw BadAllocation(); });
        EXPECT_EQ(st.code, r.alloc);
        EXPECT_EQ(st.message, "bad allocation");
        // A plain std::bad_alloc gets the same code and message as BadAllocation.
        st = run_pipeline(r.pipeline, [] { throw std::bad_alloc(); });
        EXPECT_EQ(st.code, r.alloc);
        EXPECT_EQ(st.message, "bad allocation");
        st = run_pipeline(r.pipeline, [] { throw std::runtime_error("invalid palette payload"); });
        EXPECT_EQ(st.code, r.other);
        EXPECT_EQ(st.message, "invalid palette payload");
        // std::overflow_error derives from std::runtime_error, so it takes the "other" code.
        st = run_pipeline(r.pipeline, [] { throw std::overflow_error("overflow"); });
        EXPECT_EQ(st.code, r.other);
        st = run_pipeline(r.pipeline, [] {});
        EXPECT_EQ(st.code, 0);
        EXPECT_EQ(st.message, "");
    }
}

// OperationCancelled keeps its message through a copy and is reachable as std::runtime_error.
// BadAllocation is caught by std::bad_alloc handlers.
TEST(OperationStatus, CancelledIsARuntimeErrorAndCopyable) {
    const OperationCancelled a;
    const OperationCancelled b = a;
    const std::runtime_error& base = b;
    EXPECT_STREQ(base.what(), "operation cancelled");
    const BadAllocation alloc;
    const std::bad_alloc& alloc_base = alloc;
    EXPECT_STREQ(alloc_base.what(), "bad allocation");
}

// Host state that the callbacks reach through the void* user pointer.
struct Recorder {
    bool cancel = false;
    int queries = 0;
    std::vector<std::string> reports;
};

TEST(ProgressCallbacks, NullAndEmptyRecordsDoNothing) {
    EXPECT_NO_THROW(check_cancelled(nullptr));
    report_progress(nullptr, "encode", 0, 1);
    const ProgressCallbacks empty{};
    EXPECT_NO_THROW(check_cancelled(&empty));
    report_progress(&empty, "encode", 0, 1);
}

// Each check_cancelled call queries the host once and throws OperationCancelled when the query
// answers true. That is why queries is 2 after the two checks.
TEST(ProgressCallbacks, QueryAndReportReachTheHost) {
    Recorder rec;
    ProgressCallbacks cb;
    cb.user = &rec;
    cb.cancelled = [](void* u) {
        auto* r = static_cast<Recorder*>(u);
        ++r->queries;
        return r->cancel;
    };
    cb.progress = [](void* u, const char* stage, std::uint64_t done, std::uint64_t total) {
        static_cast<Recorder*>(u)->reports.push_back(std::string(stage) + " " + std::to_string(done) + "/" +
                                                     std::to_string(total));
    };
    EXPECT_NO_THROW(check_cancelled(&cb));
    rec.cancel = true;
    EXPECT_THROW(check_cancelled(&cb), OperationCancelled);
    EXPECT_EQ(rec.queries, 2);
    report_progress(&cb, "decode", 3, 7);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0], "decode 3/7");
}

}  // namespace
}  // namespace tesk::v2
