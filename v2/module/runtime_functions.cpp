// runtime_info and crc32.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "codec/cpu_features.hpp"
#include "codec/crc32.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace tesk::v2::module {
namespace {

py::dict runtime_info() {
    const CpuFeatures& features = detect_cpu_features();
    const unsigned hardware_threads = std::max(1u, std::thread::hardware_concurrency());
    py::dict info;
    info["architecture"] = "x86_64";
    info["simd"] = features.avx2 ? "avx2" : "scalar";
    info["hardware_threads"] = hardware_threads;
    info["codec_version"] = "2.2";
    info["native_orchestration"] = true;
    info["execution_policies"] = py::make_tuple("synchronous", "threaded");
    info["zstandard_version"] = "1.5.7";
    return info;
}

// Checksums every byte of a C-contiguous buffer in order; any other layout is refused before
// anything is read, since its item count says nothing about where its bytes lie.
std::uint32_t crc32(const py::buffer& data) {
    const py::buffer_info view = data.request();
    if (!PyBuffer_IsContiguous(view.view(), 'C'))
        throw std::invalid_argument("data must be a contiguous buffer");
    const auto* bytes = static_cast<const std::uint8_t*>(view.ptr);
    const auto length = static_cast<std::uint64_t>(view.size) * static_cast<std::uint64_t>(view.itemsize);
    py::gil_scoped_release unlocked;
    return crc32_payload(bytes, length);
}

}  // namespace

void register_runtime_info(py::module_& m) { m.def("runtime_info", &runtime_info); }

void register_crc32(py::module_& m) { m.def("crc32", &crc32); }

}  // namespace tesk::v2::module
