#pragma once
// One library context per thread: created on the thread's first request, kept for the life of
// the thread and released when the thread ends.

#include <cstddef>

namespace tesk::v2 {

// The slot is meant to be a thread_local object. The first get() marks the slot before it
// calls create(), so a creation that returned null is not retried: every later get() on that
// thread answers null as well. At thread end a context that exists is released; a null one is
// skipped.
template <class Context, Context* (*create)(), std::size_t (*release)(Context*)>
class PerThreadContext {
public:
    PerThreadContext() = default;
    PerThreadContext(const PerThreadContext&) = delete;
    PerThreadContext& operator=(const PerThreadContext&) = delete;
    ~PerThreadContext() {
        if (context_ != nullptr) release(context_);
    }

    Context* get() noexcept {
        if (!attempted_) {
            attempted_ = true;
            context_ = create();
        }
        return context_;
    }

private:
    bool attempted_ = false;
    Context* context_ = nullptr;
};

}  // namespace tesk::v2
