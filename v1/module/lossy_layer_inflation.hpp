#pragma once
// One compressed layer of a lossy stream inflated through the interpreter's lzma module,
// checked as lzma.decompress checks it but kept only as far as the decoder needs.
//
// The layer's bytes are read as lzma.decompress reads them: stream after stream (XZ, or the
// legacy LZMA format) while bytes remain, each read to its end with every check (block
// checks, index and footer, the legacy end marker), a stream cut short an error, a failing
// first stream an error, and a failing later stream taken for trailing bytes that add
// nothing. Of what comes out, only the first `needed` bytes are kept, in the pieces the
// decompressor returned (layer_pieces.hpp); the rest is discarded piece by piece as it comes,
// so memory is the needed bytes plus a piece of 32 KiB.
//
// Time is bounded by a budget: a layer may inflate to 16 * needed + 1 MiB bytes. Reading stops
// as soon as it has inflated one byte more; the rest of such a layer is neither inflated nor
// checked, and what was kept stands. Every layer within the budget (every encoder-made layer
// decoded with any dimensions that need at least a sixteenth of its samples) therefore gives
// exactly what a decoder built on lzma.decompress gives: the same bytes or the same error.
//
// Errors: the lzma module's own for damaged data (LZMAError, propagated unchanged), LZMAError
// "Compressed data ended before the end-of-stream marker was reached" (the text of
// lzma.decompress) for a stream cut short, ValueError "decompressed lossy layer is not bytes"
// when the decompressor returns anything else, MemoryError when the kept bytes cannot grow.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "layer_pieces.hpp"

namespace tesk::v1::module {

// The first `needed` inflated bytes of the `length` bytes at `offset` in `stream` (a range
// inside it), or all of them when the layer gives fewer. `needed` is below 2^63.
LayerPieces inflate_layer(const pybind11::bytes& stream, std::size_t offset, std::size_t length,
                          std::uint64_t needed, const pybind11::object& lzma);

}  // namespace tesk::v1::module
