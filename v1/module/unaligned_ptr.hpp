#pragma once
// A pointer to elements of type T that may sit at any byte address. numpy lets an array of
// the exact element type start anywhere (np.frombuffer(buf, np.int32, offset=1)), and the
// kernels work on such arrays in place, so no caller's element is ever read or written
// through a T lvalue: each load and store copies the element's bytes, which is well defined
// at any address and compiles to the same instructions as a plain access on x86.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tesk::v1 {

template <typename T>
class UnalignedPtr {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using Value = std::remove_const_t<T>;
    using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;

    UnalignedPtr() = default;
    explicit UnalignedPtr(Byte* bytes) : bytes_(bytes) {}
    // Memory this program allocated for T (a vector's data), which is aligned anyway.
    UnalignedPtr(T* elements) : bytes_(reinterpret_cast<Byte*>(elements)) {}
    // A read-only pointer from a writable one.
    template <typename U>
        requires(std::is_const_v<T> && std::is_same_v<const U, T>)
    UnalignedPtr(UnalignedPtr<U> other) : bytes_(other.bytes()) {}

    Byte* bytes() const { return bytes_; }

    Value load(std::int64_t index = 0) const {
        Value value;
        std::memcpy(&value, bytes_ + index * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
        return value;
    }

    void store(std::int64_t index, Value value) const
        requires(!std::is_const_v<T>)
    {
        std::memcpy(bytes_ + index * static_cast<std::int64_t>(sizeof(T)), &value, sizeof(T));
    }

    // The element `count` elements further on.
    UnalignedPtr operator+(std::int64_t count) const {
        return UnalignedPtr(bytes_ + count * static_cast<std::int64_t>(sizeof(T)));
    }

    // The element `offset` bytes further on (for strided arrays).
    UnalignedPtr at_byte_offset(std::int64_t offset) const { return UnalignedPtr(bytes_ + offset); }

private:
    Byte* bytes_ = nullptr;
};

}  // namespace tesk::v1
