/*
 * Makes the module calls' large copies: into a new uninitialised buffer, into a new bytes object,
 * or, for StableBytes, only when the caller's buffer is not an exact bytes object. Each copy runs
 * copy_bytes with a thread count from copy_thread_count.
 */
#include "large_copies.hpp"

#include "codec/parallel_copy.hpp"

namespace py = pybind11;

namespace tesk::v2::module {

UninitialisedBytes copy_of(const void* data, std::uint64_t n, std::uint32_t threads, bool threaded) {
    UninitialisedBytes copy(static_cast<std::size_t>(n));
    copy_bytes(copy.data(), static_cast<const std::uint8_t*>(data), n, copy_thread_count(threads, threaded, n));
    return copy;
}

StableBytes::StableBytes(const py::handle& owner, const void* data, std::uint64_t n, std::uint32_t threads,
                         bool threaded)
    : data_(static_cast<const std::uint8_t*>(data)) {
    // A subclass of bytes fails this exact-type check and is copied like any other buffer.
    if (PyBytes_CheckExact(owner.ptr())) return;
    copy_ = copy_of(data, n, threads, threaded);
    data_ = copy_.data();
}

py::bytes bytes_copy_of(const std::uint8_t* data, std::uint64_t n, std::uint32_t threads, bool threaded) {
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(n));
    if (object == nullptr) py::pybind11_fail("Could not allocate bytes object!");
    auto bytes = py::reinterpret_steal<py::bytes>(object);
    copy_bytes(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(object)), data, n,
               copy_thread_count(threads, threaded, n));
    return bytes;
}

}  // namespace tesk::v2::module
