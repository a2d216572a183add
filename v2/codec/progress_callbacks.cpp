/*
 * Null-tolerant wrappers around the host's ProgressCallbacks: a missing struct or missing function
 * pointer makes each call a no-op, so callers may pass nullptr when nothing is listening.
 */
#include "codec/progress_callbacks.hpp"

#include "codec/operation_status.hpp"

namespace tesk::v2 {

void check_cancelled(const ProgressCallbacks* callbacks) {
    if (callbacks == nullptr || callbacks->cancelled == nullptr) return;
    // A cancel request surfaces as an exception that unwinds the caller's work.
    if (callbacks->cancelled(callbacks->user)) throw OperationCancelled();
}

void report_progress(const ProgressCallbacks* callbacks, const char* stage, std::uint64_t completed,
                     std::uint64_t total) noexcept {
    if (callbacks == nullptr || callbacks->progress == nullptr) return;
    callbacks->progress(callbacks->user, stage, completed, total);
}

}  // namespace tesk::v2
