#pragma once
// One compressed layer of a lossy stream inflated through the interpreter's lzma module,
// checked as lzma.decompress checks it but kept only as far as the decoder needs.
//
// The layer's bytes are read as lzma.decompress reads them: stream after stream (XZ, or the
// legacy LZMA format) while bytes remain, each read to its end with every check (block
// checks, index and footer, the legacy end marker), a stream cut short an error, a failing
// first stream an error, and a failing later stream taken for trailing bytes that add
// nothing. Of what comes out, only the first `needed` bytes are kept (chunked_bytes.hpp); the
// rest is discarded as it comes, in pieces of at most 32 KiB. Memory is the needed bytes plus a
// chunk and a piece of 32 KiB each, besides what a decompressor holds itself (up to 64 KiB of
// input, and the dictionary that its stream declares).
//
// Time is bounded by a budget: a layer may inflate to 16 * needed + 1 MiB bytes, counting all
// that its streams inflate to, also a later stream that fails and so adds nothing. Reading
// stops as soon as the layer has inflated one byte more (the call that gives that byte may
// still check what directly follows it); the rest of the layer is neither inflated nor
// checked, and what was kept stands. Every layer within the budget (every encoder-made layer
// decoded with any dimensions that need at least a sixteenth of its samples) therefore gives
// exactly what a decoder built on lzma.decompress gives: the same bytes or the same error.
//
// Errors: the lzma module's own for damaged data (LZMAError, propagated unchanged), LZMAError
// "Compressed data ended before the end-of-stream marker was reached" (the text of
// lzma.decompress) for a stream cut short, ValueError "decompressed lossy layer is not bytes"
// when the decompressor returns anything else, MemoryError when no chunk can be had.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "chunked_bytes.hpp"

namespace tesk::v1::module {

// The first `needed` inflated bytes of the `length` bytes at `offset` in `stream` (a range
// inside it), or all of them when the layer gives fewer. `needed` is below 2^63.
ChunkedBytes inflate_layer(const pybind11::bytes& stream, std::size_t offset, std::size_t length,
                           std::uint64_t needed, const pybind11::object& lzma);

}  // namespace tesk::v1::module
