#pragma once
// The calling thread's zstd contexts. Each thread that compresses or inflates tile payloads
// keeps one context of that kind, created the first time it asks for one and freed when the
// thread ends, so zstd's working memory is allocated once per thread rather than per tile.

#include <zstd.h>

namespace tesk::v2 {

// Null when the creation failed; a failed creation is not retried on that thread, so every
// later request there answers null too (callers throw BadAllocation, "bad allocation").
ZSTD_CCtx* tls_compress_context() noexcept;
ZSTD_DCtx* tls_decompress_context() noexcept;

}  // namespace tesk::v2
