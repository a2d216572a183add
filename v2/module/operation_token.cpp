/*
 * Implements the token's reset, stage copy, cancellation query and progress report. The flag and
 * both counts are atomics read without a lock; the stage string is only touched under stage_mutex,
 * which also serialises reports.
 */
#include "operation_token.hpp"

#include <string_view>

namespace tesk::v2::module {

void token_reset(PyOperationToken& token) {
    token.cancelled.store(false);
    token.completed.store(0);
    token.total.store(0);
    // The counts are cleared before the lock is taken, so a report running at that moment can
    // refill them.
    const std::lock_guard<std::mutex> lock(token.stage_mutex);
    token.stage.clear();
}

std::string token_stage(PyOperationToken& token) {
    const std::lock_guard<std::mutex> lock(token.stage_mutex);
    return token.stage;
}

bool token_is_cancelled(void* user) noexcept { return static_cast<PyOperationToken*>(user)->cancelled.load(); }

void token_report_progress(void* user, const char* stage, std::uint64_t completed, std::uint64_t total) noexcept {
    auto& token = *static_cast<PyOperationToken*>(user);
    try {
        const std::lock_guard<std::mutex> lock(token.stage_mutex);
        const std::string_view reported(stage);
        if (reported == token.stage) {
            // `reset` stores 0 without the mutex, so raise by compare-and-exchange.
            std::uint64_t current = token.completed.load();
            while (completed > current && !token.completed.compare_exchange_weak(current, completed)) {
            }
        } else {
            token.stage.assign(reported);  // on failure the stage is unchanged
            // A new stage takes the reported count even when it is lower than the previous one.
            token.completed.exchange(completed);
        }
        token.total.exchange(total);
    } catch (...) {
        // A report that cannot be stored is dropped.
    }
}

}  // namespace tesk::v2::module
