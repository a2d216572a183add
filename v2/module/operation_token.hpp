#pragma once
// The shared state behind a Python OperationToken, and the two functions through which the
// codec core reaches it (the cancellation query and the progress report of a
// ProgressCallbacks record). Nothing here touches the interpreter: the core calls both
// functions from its worker threads with the interpreter lock released.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tesk::v2::module {

struct PyOperationToken {
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> completed{0};
    std::atomic<std::uint64_t> total{0};
    std::mutex stage_mutex;
    std::string stage;  // guarded by stage_mutex; empty until the first report
};

// The token's `reset`: clears the flag, the two counts and (under stage_mutex) the stage.
void token_reset(PyOperationToken& token);

// A copy of the stage, taken under stage_mutex.
std::string token_stage(PyOperationToken& token);

// `user` is the PyOperationToken. One atomic load, no lock.
bool token_is_cancelled(void* user) noexcept;

// `user` is the PyOperationToken. Under stage_mutex: a report of the stored stage only raises
// `completed` (never lowers it, so out-of-order reports from several threads end at the
// largest count); a report of another stage replaces the stage and the count. `total` is
// always replaced. Never throws: a report that cannot be stored is dropped whole.
void token_report_progress(void* user, const char* stage, std::uint64_t completed, std::uint64_t total) noexcept;

}  // namespace tesk::v2::module
