/*
 * Makes the bytes object the pipeline writes into, under the interpreter lock, then returns it as
 * the call's result, or copies the pipeline's own buffer into new bytes when provide never
 * succeeded.
 */
#include "bytes_output_storage.hpp"

#include "large_copies.hpp"

namespace py = pybind11;

namespace tesk::v2::module {

std::uint8_t* BytesOutputStorage::provide(std::uint64_t size) noexcept {
    const py::gil_scoped_acquire locked;
    if (size > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return nullptr;
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size));
    if (object == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    bytes_ = py::reinterpret_steal<py::object>(object);
    return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(object));
}

py::bytes BytesOutputStorage::take_or_copy(const std::uint8_t* data, std::uint64_t n, std::uint32_t threads,
                                           bool threaded) {
    if (!bytes_) return bytes_copy_of(data, n, threads, threaded);
    // release hands over the only reference, so bytes_ is empty afterwards and a second call would
    // copy instead.
    return py::reinterpret_steal<py::bytes>(bytes_.release());
}

}  // namespace tesk::v2::module
