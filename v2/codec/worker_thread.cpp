/*
 * Starts a pthread with a fixed-size stack that runs a heap-held std::function, and joins it at
 * most once. The function is handed to the new thread only after pthread_create succeeds. A move
 * passes the handle on and clears the source's joinable flag, so exactly one object joins each
 * thread.
 */
#include "codec/worker_thread.hpp"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace tesk::v2 {
namespace {

// The entry point takes ownership of the heap function, so it is freed when the thread ends; an
// exception escaping it terminates the process, as with std::thread.
void* run_work(void* argument) {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
    try {
        (*work)();
    } catch (...) {
        std::terminate();
    }
    return nullptr;
}

// Thread attributes with the worker stack size; destroyed with the object.
class StackAttributes {
public:
    StackAttributes() {
        if (const int error = pthread_attr_init(&attributes_); error != 0)
            throw std::system_error(error, std::generic_category());
        // A constructor that throws never runs its destructor, so the attributes already
        // initialised are destroyed here before throwing.
        if (const int error = pthread_attr_setstacksize(&attributes_, WorkerThread::kStackBytes); error != 0) {
            pthread_attr_destroy(&attributes_);
            throw std::system_error(error, std::generic_category());
        }
    }
    StackAttributes(const StackAttributes&) = delete;
    StackAttributes& operator=(const StackAttributes&) = delete;
    ~StackAttributes() { pthread_attr_destroy(&attributes_); }

    const pthread_attr_t* get() const { return &attributes_; }

private:
    pthread_attr_t attributes_;
};

}  // namespace

WorkerThread::WorkerThread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    // The attributes only need to outlive pthread_create; if the create fails, `owned` still frees
    // the function.
    const StackAttributes attributes;
    // The same error std::thread reports: the platform's code in the generic category.
    if (const int error = pthread_create(&handle_, attributes.get(), run_work, owned.get()); error != 0)
        throw std::system_error(error, std::generic_category());
    owned.release();  // the thread owns it now
    joinable_ = true;
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // Joins any thread this object already runs before taking over the other one, so no thread
        // is left unjoined.
        join();
        handle_ = other.handle_;
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

WorkerThread::~WorkerThread() { join(); }

void WorkerThread::join() noexcept {
    if (!joinable_) return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
}

}  // namespace tesk::v2
