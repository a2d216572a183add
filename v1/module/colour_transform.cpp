// ycocg_forward and ycocg_inverse: the reversible YCoCg-R transform, in place, on contiguous
// runs of (R, G, B) / (Y, Co, Cg) triples.
#include <cmath>
#include <cstdint>
#include <bit>
#include <stdexcept>
#include <string>

#include "array_access.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

// Signed 32-bit arithmetic that wraps: done in unsigned, converted back modulo 2^32.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    // Adding in unsigned avoids signed-overflow undefined behaviour. The conversion back wraps
    // modulo 2^32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Replaces each (R, G, B) with (Y, Co, Cg). Tracing R=10, G=20, B=4: co = 6, t = 4 + 3 = 7, cg =
// 13, and y = 7 + 6 = 13, giving (13, 6, 13). The >> on a negative int32 is an arithmetic shift,
// so it rounds down.
void ycocg_forward(ArrayOf<std::int32_t> pixels) {
    const auto view = write_view<3>(pixels);
    if (view.extent[2] != 3) throw std::invalid_argument("pixel array must have 3 values per pixel");
    require_c_contiguous(pixels, "pixel array must be C-contiguous");
    UnalignedPtr<std::int32_t> triple = view.data;
    // The triples are walked as one run, stepping 3 values at a time with no strides. That is why
    // the layout check above is needed.
    const std::int64_t count = view.extent[0] * view.extent[1];
    for (std::int64_t j = 0; j < count; ++j, triple = triple + 3) {
        const std::int32_t r = triple.load(0), g = triple.load(1), b = triple.load(2);
        const std::int32_t co = wrapping_sub(r, b);
        const std::int32_t t = wrapping_add(b, co >> 1);
        const std::int32_t cg = wrapping_sub(g, t);
        triple.store(0, wrapping_add(t, cg >> 1));
        triple.store(1, co);
        triple.store(2, cg);
    }
}

// Accepts only format codes that mean a 4-byte float in native byte order, including an explicit
// '<' or '>' that matches the host.
bool holds_native_floats(const py::buffer_info& info) {
    if (info.itemsize != static_cast<py::ssize_t>(sizeof(float))) return false;
    const std::string& f = info.format;
    return f == "f" || f == "@f" || f == "=f" || f == (std::endian::native == std::endian::little ? "<f" : ">f");
}

// Takes any writable buffer, not only an ndarray, and undoes ycocg_forward on float values.
// std::floor plays the part of >> 1. Tracing (13, 6, 13): t = 13 - 6 = 7, g = 20, b = 7 - 3 = 4, r
// = 10.
void ycocg_inverse(py::buffer pixels) {
    const py::buffer_info info = pixels.request(/*writable=*/true);
    if (!PyBuffer_IsContiguous(info.view(), 'C')) throw std::invalid_argument("pixel buffer must be C-contiguous");
    if (!holds_native_floats(info)) throw std::invalid_argument("pixel buffer must hold 4-byte floats");
    std::int64_t values = 1;
    // The value count is the product of the shape, and a zero-dimensional buffer counts as 1. When
    // the count is not a multiple of 3, the trailing values are left untouched.
    for (const py::ssize_t extent : info.shape) values *= extent;
    UnalignedPtr<float> triple(static_cast<std::byte*>(info.ptr));
    for (std::int64_t i = 0; i < values / 3; ++i, triple = triple + 3) {
        const float y = triple.load(0), co = triple.load(1), cg = triple.load(2);
        const float t = y - std::floor(cg * 0.5f);
        const float g = t + cg;
        const float b = t - std::floor(co * 0.5f);
        triple.store(0, b + co);
        triple.store(1, g);
        triple.store(2, b);
    }
}

}  // namespace

void register_ycocg_forward(py::module_& m) { m.def("ycocg_forward", &ycocg_forward); }

void register_ycocg_inverse(py::module_& m) { m.def("ycocg_inverse", &ycocg_inverse); }

}  // namespace tesk::v1::module
