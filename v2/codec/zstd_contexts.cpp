/*
 * Each accessor keeps one thread_local slot built from zstd's create and free functions and
 * returns that slot's context.
 */
#include "codec/zstd_contexts.hpp"

#include "codec/per_thread_context.hpp"

namespace tesk::v2 {

ZSTD_CCtx* tls_compress_context() noexcept {
    thread_local PerThreadContext<ZSTD_CCtx, &ZSTD_createCCtx, &ZSTD_freeCCtx> slot;
    return slot.get();
}

ZSTD_DCtx* tls_decompress_context() noexcept {
    thread_local PerThreadContext<ZSTD_DCtx, &ZSTD_createDCtx, &ZSTD_freeDCtx> slot;
    return slot.get();
}

}  // namespace tesk::v2
