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

// A bytes object holding the n bytes at data. When the interpreter cannot allocate it:
// RuntimeError "Could not allocate bytes object!", as pybind11's own bytes constructor.
pybind11::bytes bytes_copy_of(const std::uint8_t* data, std::uint64_t n, std::uint32_t threads, bool threaded);

}  // namespace tesk::v2::module
