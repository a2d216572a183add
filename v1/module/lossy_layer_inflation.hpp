#pragma once
// One compressed layer of a lossy stream inflated through the interpreter's lzma module, but
// no further than the decoder needs.
//
// The layer's bytes are read as lzma.decompress reads them: stream after stream (XZ, or the
// legacy LZMA format) while bytes remain, each stream required to reach its end, a later
// stream that fails adding nothing. Unlike lzma.decompress, inflation stops as soon as one
// byte more than `needed` has come out: the decoder never reads surplus samples, so they must
// cost neither memory nor time, whatever the compressed bytes expand to. A layer of at most
// `needed` bytes is therefore read to its end and checked whole; of a layer with surplus, the
// part after the first needed + 1 bytes is neither inflated nor checked, in whichever stream
// it lies: damage there goes unseen, also in a later stream that supplied needed bytes.
//
// Errors: the lzma module's own for damaged data (LZMAError, propagated unchanged), LZMAError
// "Compressed data ended before the end-of-stream marker was reached" (the text of
// lzma.decompress) for a stream cut short, ValueError "decompressed lossy layer is not bytes"
// when the decompressor returns anything else.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tesk::v1::module {

// The inflated bytes of the `length` bytes at `offset` in `stream` (a range inside it): all of
// them when they come to at most `needed` bytes, else their first needed + 1 bytes. `needed` is
// below 2^63.
std::string inflate_layer(const pybind11::bytes& stream, std::size_t offset, std::size_t length, std::uint64_t needed,
                          const pybind11::object& lzma);

}  // namespace tesk::v1::module
