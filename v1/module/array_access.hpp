#pragma once
// Validated access to the numpy arrays that tesk_cpp's functions take. Every function body
// reaches array memory only through these helpers: the views and first-element addresses
// carry the binding layer's own messages, and the layout and size checks below refuse an
// array before a kernel could read or write outside it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "unaligned_ptr.hpp"

namespace tesk::v1::module {

namespace py = pybind11;

// An array parameter: any object numpy can turn into an array of T (lossy casts allowed); an
// ndarray of exactly T in native byte order is used in place, whatever its strides.
template <typename T>
using ArrayOf = py::array_t<T, py::array::forcecast>;

// Data address, extents and strides (in bytes) of an array of N axes. Element access does no
// bounds test: callers index only inside the extents. Elements are reached through
// UnalignedPtr, since numpy allows an array of the exact type at any address.
template <typename T, std::size_t N>
struct View {
    UnalignedPtr<T> data;
    std::array<std::int64_t, N> extent;
    std::array<std::int64_t, N> stride;

    // The element at the given indices (all N of them).
    template <typename... Index>
    UnalignedPtr<T> at(Index... index) const {
        static_assert(sizeof...(Index) == N);
        const std::array<std::int64_t, N> indices{static_cast<std::int64_t>(index)...};
        std::int64_t offset = 0;
        for (std::size_t axis = 0; axis < N; ++axis) offset += indices[axis] * stride[axis];
        return data.at_byte_offset(offset);
    }

    template <typename... Index>
    std::remove_const_t<T> load(Index... index) const {
        return at(index...).load();
    }

    template <typename... Index>
    void store(std::remove_const_t<T> value, Index... index) const
        requires(!std::is_const_v<T>)
    {
        at(index...).store(0, value);
    }
};

namespace detail {

[[noreturn]] inline void fail_dim_check(const py::array& a, std::int64_t value, const char* what) {
    throw py::index_error(std::string(what) + ": " + std::to_string(value) +
                          " (ndim = " + std::to_string(a.ndim()) + ")");
}

inline void check_dimensions(const py::array& a, std::size_t expected) {
    if (a.ndim() != static_cast<py::ssize_t>(expected))
        throw std::domain_error("array has incorrect number of dimensions: " + std::to_string(a.ndim()) +
                                "; expected " + std::to_string(expected));
}

inline void check_writeable(const py::array& a) {
    if (!a.writeable()) throw std::domain_error("array is not writeable");
}

// The tests of a first-element address with `indices` zero indices.
inline void check_first_element(const py::array& a, int indices) {
    if (indices > a.ndim()) fail_dim_check(a, indices, "too many indices for an array");
    for (int axis = 0; axis < indices; ++axis) {
        if (a.shape()[axis] <= 0)
            throw py::index_error("index 0 is out of bounds for axis " + std::to_string(axis) + " with size " +
                                  std::to_string(a.shape()[axis]));
    }
}

// The array's data address as bytes: array_t's own accessors hand out a T*, which need not be
// aligned for T.
inline const std::byte* element_bytes(const py::array& a) { return static_cast<const std::byte*>(a.data()); }
inline std::byte* mutable_element_bytes(py::array& a) { return static_cast<std::byte*>(a.mutable_data()); }

template <typename T, std::size_t N>
View<T, N> make_view(const py::array& a, UnalignedPtr<T> data) {
    View<T, N> view{data, {}, {}};
    for (std::size_t axis = 0; axis < N; ++axis) {
        view.extent[axis] = a.shape()[axis];
        view.stride[axis] = a.strides()[axis];
    }
    return view;
}

}  // namespace detail

// Read view of N axes: ValueError unless the array has exactly N dimensions.
template <std::size_t N, typename T>
View<const T, N> read_view(const ArrayOf<T>& a) {
    detail::check_dimensions(a, N);
    return detail::make_view<const T, N>(a, UnalignedPtr<const T>(detail::element_bytes(a)));
}

// Write view of N axes: ValueError unless the array has exactly N dimensions, then unless it
// is writeable.
template <std::size_t N, typename T>
View<T, N> write_view(ArrayOf<T>& a) {
    detail::check_dimensions(a, N);
    detail::check_writeable(a);
    return detail::make_view<T, N>(a, UnalignedPtr<T>(detail::mutable_element_bytes(a)));
}

// Address of element (0, ..., 0) with `indices` indices: IndexError when there are more
// indices than dimensions or one of those axes is empty.
template <typename T>
UnalignedPtr<const T> first_element(const ArrayOf<T>& a, int indices) {
    detail::check_first_element(a, indices);
    return UnalignedPtr<const T>(detail::element_bytes(a));
}

// As first_element, after ValueError when the array is not writeable.
template <typename T>
UnalignedPtr<T> first_element_for_writing(ArrayOf<T>& a, int indices) {
    detail::check_writeable(a);
    detail::check_first_element(a, indices);
    return UnalignedPtr<T>(detail::mutable_element_bytes(a));
}

// Extent of one axis: IndexError when the array has no such axis.
inline std::int64_t axis_extent(const py::array& a, int axis) {
    if (axis >= a.ndim()) detail::fail_dim_check(a, axis, "invalid axis");
    return a.shape()[axis];
}

// Product of all extents (1 for a zero-dimensional array).
inline std::int64_t element_count(const py::array& a) { return static_cast<std::int64_t>(a.size()); }

// ---- Layout and size checks that keep contiguous kernels inside their arrays ----

inline bool same_shape(const py::array& a, const py::array& b) {
    return a.ndim() == b.ndim() && std::equal(a.shape(), a.shape() + a.ndim(), b.shape());
}

// True when the whole array is one row-major run from its first element.
inline bool is_c_contiguous(const py::array& a) { return (a.flags() & py::array::c_style) != 0; }

inline void require_c_contiguous(const py::array& a, const std::string& message) {
    if (!is_c_contiguous(a)) throw std::invalid_argument(message);
}

inline void require_elements(const py::array& a, std::int64_t needed, const std::string& message) {
    if (element_count(a) < needed) throw std::invalid_argument(message);
}

// Planes, rows and streams are indexed with signed 32-bit positions in the data model: a count
// of 2^31 or more is refused instead of being wrapped.
inline constexpr std::int64_t kIndexLimit = std::int64_t{1} << 31;

inline void require_below_index_limit(std::int64_t count, const std::string& message) {
    if (count < 0 || count >= kIndexLimit) throw std::overflow_error(message);
}

// The same for a rows x cols plane, without overflowing while multiplying.
inline void require_plane_below_index_limit(std::int64_t rows, std::int64_t cols, const std::string& message) {
    std::int64_t count = 0;
    if (__builtin_mul_overflow(rows, cols, &count)) throw std::overflow_error(message);
    require_below_index_limit(count, message);
}

}  // namespace tesk::v1::module
