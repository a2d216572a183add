#pragma once
// Decoded pixels written straight into the bytes object that the call returns, instead of
// into a core buffer that is then copied into one.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "codec/decode_pipeline.hpp"

namespace tesk::v2::module {

// Create and destroy it with the interpreter lock held; `provide` may be called with the lock
// released (it takes the lock to make the object).
class BytesPixelStorage final : public PixelStorage {
public:
    // A bytes object of `size` bytes, or nullptr when the interpreter cannot allocate it (the
    // error is cleared: the decode then uses its own buffer, and the copy made from it
    // afterwards reports the failure as before).
    std::uint8_t* provide(std::uint64_t size) noexcept override;

    // The object made by provide, or none.
    pybind11::object take() { return std::move(bytes_); }

private:
    pybind11::object bytes_;
};

}  // namespace tesk::v2::module
