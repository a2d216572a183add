#pragma once
// bytes objects made and taken by tesk_cpp's functions.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <stdexcept>

namespace tesk::v1::module {

namespace py = pybind11;

// A new bytes object of `size` bytes for the caller to fill before handing it on
// (RuntimeError "Could not allocate bytes object!" when it cannot be made).
inline py::bytes new_bytes(std::size_t size) { return py::bytes(static_cast<const char*>(nullptr), size); }

inline char* bytes_data(const py::bytes& b) { return PyBytes_AS_STRING(b.ptr()); }
inline std::size_t bytes_size(const py::bytes& b) { return static_cast<std::size_t>(PyBytes_GET_SIZE(b.ptr())); }

// `result` of a Python call that must be bytes (or a bytes subclass): ValueError otherwise,
// before anything reads it as bytes.
inline py::bytes require_bytes(py::object result, const char* message) {
    if (!PyBytes_Check(result.ptr())) throw std::invalid_argument(message);
    return py::reinterpret_steal<py::bytes>(result.release());
}

}  // namespace tesk::v1::module
