#pragma once

#include <cstdint>

namespace tesk::v2 {

// The core's only way to call back into its host. Both functions may be called from several
// threads at once, without any interpreter lock; `progress` must not throw.
struct ProgressCallbacks {
    void* user = nullptr;
    bool (*cancelled)(void* user) = nullptr;
    void (*progress)(void* user, const char* stage, std::uint64_t completed, std::uint64_t total) = nullptr;
};

// Throws OperationCancelled when the callbacks exist and their query answers true.
void check_cancelled(const ProgressCallbacks* callbacks);

// Forwards a report when the callbacks have a progress function. `stage` must live for the
// whole process ("encode", "container", "decode").
void report_progress(const ProgressCallbacks* callbacks, const char* stage, std::uint64_t completed,
                     std::uint64_t total) noexcept;

}  // namespace tesk::v2
