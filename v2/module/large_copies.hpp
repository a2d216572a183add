#pragma once
// The copies a call makes of a large caller buffer and into a large result bytes object,
// spread over the call's threads (codec/parallel_copy.hpp): `threads` and `threaded` are the
// call's own options (0 automatic; threaded false keeps the copy on the calling thread). Both
// run with the interpreter lock held; the helper threads only copy bytes.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "codec/uninitialised_bytes.hpp"

namespace tesk::v2::module {

// A copy of n bytes at data.
UninitialisedBytes copy_of(const void* data, std::uint64_t n, std::uint32_t threads, bool threaded);

// The bytes of a caller's buffer that stay unchanged while the call runs without the
// interpreter lock: the buffer itself when it belongs to a bytes object (which nothing can
// change; the call holds a reference to it through its buffer request), else a copy.
class StableBytes {
public:
    StableBytes(const pybind11::handle& owner, const void* data, std::uint64_t n, std::uint32_t threads,
                bool threaded);
    const std::uint8_t* data() const { return data_; }
    // Frees the copy, if there is one.
    void release() { UninitialisedBytes().swap(copy_); }

private:
    UninitialisedBytes copy_;
    const std::uint8_t* data_;
};

// A bytes object holding the n bytes at data. When the interpreter cannot allocate it:
// RuntimeError "Could not allocate bytes object!", as pybind11's own bytes constructor.
pybind11::bytes bytes_copy_of(const std::uint8_t* data, std::uint64_t n, std::uint32_t threads, bool threaded);

}  // namespace tesk::v2::module
