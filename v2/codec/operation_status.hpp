#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace tesk::v2 {

// Result of a whole-image pipeline: 0 success, 1 invalid argument, 2 invalid data,
// 3 out of memory, 4 other failure, 5 cancelled.
struct OperationStatus {
    std::uint8_t code = 0;
    std::string message;
};

// Thrown by a cancellation check when the caller's query answers true.
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("operation cancelled") {}
};

// The core's one allocation-failure type: caught as std::bad_alloc, message "bad allocation".
// Thrown where a pipeline refuses an output that is too large or whose size would overflow.
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

OperationStatus status_from_exception(std::uint8_t code, const std::exception& error);

// The four whole-image pipelines; each names its column of the error-to-status table.
enum class Pipeline { encode, decode, compare, rewrite_metadata };

// Runs a pipeline body and turns whatever it throws into a status by the pipeline's column:
//   OperationCancelled      -> 5 (encode, decode; the others treat it as any other error)
//   std::invalid_argument   -> 1
//   std::bad_alloc          -> 3, message "bad allocation"
//   any other std::exception-> 4 (encode, compare) or 2 (decode, metadata rewrite)
template <class Body>
OperationStatus run_pipeline(Pipeline pipeline, Body&& body) noexcept;

namespace detail {
std::uint8_t other_failure_code(Pipeline pipeline);
bool handles_cancellation(Pipeline pipeline);
}  // namespace detail

template <class Body>
OperationStatus run_pipeline(Pipeline pipeline, Body&& body) noexcept {
    try {
        try {
            body();
            return OperationStatus{};
        } catch (const OperationCancelled& e) {
            return status_from_exception(
                detail::handles_cancellation(pipeline) ? 5 : detail::other_failure_code(pipeline), e);
        } catch (const std::invalid_argument& e) {
            return status_from_exception(1, e);
        } catch (const std::bad_alloc&) {
            return OperationStatus{3, "bad allocation"};
        } catch (const std::exception& e) {
            return status_from_exception(detail::other_failure_code(pipeline), e);
        } catch (...) {
            return OperationStatus{detail::other_failure_code(pipeline), "unknown error"};
        }
    } catch (...) {
        // Building the status itself failed (no memory for the message).
        OperationStatus status;
        status.code = 3;
        return status;
    }
}

}  // namespace tesk::v2
