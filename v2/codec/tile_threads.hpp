#pragma once
// How many threads a pipeline call codes its tiles on, and the loop that runs a tile body over
// every tile index on the calling thread or on worker threads started for the call.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "codec/worker_thread.hpp"

namespace tesk::v2 {

// 1 when not threaded or with fewer than 2 items; otherwise the request (0: the hardware
// concurrency clamped to 1..8; any other request is used unchanged, even above the hardware
// count), capped at the number of items. Always at least 1.
std::uint32_t effective_thread_count(std::uint32_t requested, bool threaded, std::uint64_t items);

// A borrowed reference to a tile body, a callable taking a tile index. It does not own the
// callable, which must outlive every call through the reference.
class TileBody {
public:
    template <class Body>
        requires(!std::is_same_v<std::remove_cvref_t<Body>, TileBody> &&
                 std::is_invocable_v<Body&, std::uint64_t>)
    TileBody(Body&& body) noexcept  // NOLINT: converts implicitly from any tile body
        : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(body)))),
          call_([](void* callable, std::uint64_t index) {
              (*static_cast<std::remove_reference_t<Body>*>(callable))(index);
          }) {}

    void operator()(std::uint64_t index) const { call_(callable_, index); }

private:
    void* callable_;
    void (*call_)(void*, std::uint64_t);
};

// Runs body(i) once for every i in 0..count-1, or throws the first error of a body.
//
// threads 0 or 1: the indices run in order on the calling thread; an error leaves the loop at
// once (later indices are not run) and propagates unchanged.
//
// threads > 1: exactly `threads` worker threads are started for this call, one after the other,
// and take indices from a shared atomic counter; the calling thread codes no tile and joins the
// workers in start order. The first error of a body is kept (later ones are dropped), the counter
// is pushed to its end so the other workers stop after their current tile, and the error is
// rethrown, with its own type and message, once every worker has been joined.
//
// A worker that cannot be started is handled like a failing body: no further worker is started
// and no further index is handed out, the workers already started are joined, and the start
// error is thrown (unless a body failed first, whose error then wins). The start error is the
// std::system_error that WorkerThread throws, as std::thread would
// (errc::resource_unavailable_try_again from the platform): an "other" error, so status 4 in
// an encode and 2 in a decode (std::bad_alloc, status 3, if the memory for the thread itself
// cannot be had). No thread is ever left running or unjoined, and the process is never
// terminated.
//
// Body errors may be of any type; they reach the caller unchanged. The counter can run past
// count by at most the number of workers (count is at most 2^24 in every pipeline use).
void parallel_for_tiles(std::uint64_t count, std::uint32_t threads, TileBody body);

namespace detail {

// Starts one worker thread running `work`; throws when the thread cannot be started. The
// default starts a WorkerThread; tests substitute one that fails.
using WorkerStarter = std::function<WorkerThread(std::uint32_t worker, std::function<void()> work)>;

void parallel_for_tiles(std::uint64_t count, std::uint32_t threads, TileBody body,
                        const WorkerStarter& start_worker);

}  // namespace detail
}  // namespace tesk::v2
