// wavelet_forward and wavelet_inverse: the plane transform of the wavelet tile codec on one
// caller-supplied plane.
#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/wavelet_plane_transform.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace tesk::v2::module {
namespace {

using CoefficientArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Reads the caller's buffer in place: it must be C-contiguous and hold at least the plane's
// width x height samples (one byte each for bytes_per_sample 1, two bytes otherwise).
CoefficientArray wavelet_forward(const py::buffer& samples, std::uint32_t width, std::uint32_t height,
                                 std::uint8_t bytes_per_sample, bool reversible, std::uint32_t levels, double step) {
    const py::buffer_info view = samples.request();
    if (!PyBuffer_IsContiguous(view.view(), 'C')) throw std::invalid_argument("samples must be a contiguous buffer");
    const auto available = static_cast<std::uint64_t>(view.size) * static_cast<std::uint64_t>(view.itemsize);
    // width x height fits in 64 bits, twice that may not: compare whole samples instead.
    const std::uint64_t sample_size = bytes_per_sample == 1 ? 1 : 2;
    if (available / sample_size < std::uint64_t{width} * height)
        throw std::invalid_argument("sample buffer is shorter than the plane");

    const auto* data = static_cast<const std::uint8_t*>(view.ptr);
    std::vector<std::int64_t> coefficients;
    {
        py::gil_scoped_release unlocked;
        coefficients = wavelet_forward_plane(data, width, height, bytes_per_sample, reversible, levels, step);
    }
    CoefficientArray result(static_cast<py::ssize_t>(coefficients.size()));
    if (!coefficients.empty())
        std::memcpy(result.mutable_data(), coefficients.data(), coefficients.size() * sizeof(std::int64_t));
    return result;
}

// The argument conversion has produced a C-contiguous int64 array (the caller's own when it
// already was one). numpy may hand over an unaligned one unchanged; that is read through an
// aligned copy.
py::bytes wavelet_inverse(const CoefficientArray& coefficients, std::uint32_t width, std::uint32_t height,
                          std::uint8_t bytes_per_sample, bool reversible, std::uint32_t levels, double step) {
    const auto count = static_cast<std::uint64_t>(coefficients.size());
    const void* raw = coefficients.data();
    std::vector<std::int64_t> aligned_copy;
    if (reinterpret_cast<std::uintptr_t>(raw) % alignof(std::int64_t) != 0) {
        aligned_copy.resize(static_cast<std::size_t>(count));
        std::memcpy(aligned_copy.data(), raw, aligned_copy.size() * sizeof(std::int64_t));
        raw = aligned_copy.data();
    }
    const auto* values = static_cast<const std::int64_t*>(raw);
    std::vector<std::uint8_t> samples;
    {
        py::gil_scoped_release unlocked;
        samples = wavelet_inverse_plane(values, count, width, height, bytes_per_sample, reversible, levels, step);
    }
    return py::bytes(reinterpret_cast<const char*>(samples.data()), samples.size());
}

}  // namespace

void register_wavelet_forward(py::module_& m) { m.def("wavelet_forward", &wavelet_forward); }

void register_wavelet_inverse(py::module_& m) { m.def("wavelet_inverse", &wavelet_inverse); }

}  // namespace tesk::v2::module
