#pragma once
// A pipeline's output (decoded pixels, an encoded container) written straight into the bytes
// object that the call returns, instead of into a core buffer that is then copied into one.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "codec/output_storage.hpp"

namespace tesk::v2::module {

// Create and destroy it with the interpreter lock held; `provide` may be called with the lock
// released (it takes the lock to make the object).
class BytesOutputStorage final : public OutputStorage {
public:
    // A bytes object of `size` bytes, or nullptr when the interpreter cannot allocate it (the
    // error is cleared: the pipeline then uses its own buffer, and the copy made from it
    // afterwards reports the failure as before).
    std::uint8_t* provide(std::uint64_t size) noexcept override;

    // A failed call raises instead of returning the bytes, which are then dropped unread.
    bool discarded_on_failure() const noexcept override { return true; }

    // The result bytes: the object made by provide, or else a copy of the n bytes at data (the
    // pipeline's own buffer) made by bytes_copy_of with the call's thread options.
    pybind11::bytes take_or_copy(const std::uint8_t* data, std::uint64_t n, std::uint32_t threads, bool threaded);

private:
    pybind11::object bytes_;
};

}  // namespace tesk::v2::module
