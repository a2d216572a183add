#pragma once
// A byte vector whose growth leaves the new bytes unwritten.
//
// For an output that is filled completely, by several threads at once: a plain vector writes
// zeros over the whole buffer first, on one thread, and so also takes every page fault of a
// fresh buffer on that thread. Here each page is first touched by the thread that fills it.
// Whoever grows one of these must write every new byte before reading it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tesk::v2 {

template <class T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    // Value-initialisation (what resize and the size constructor ask for) becomes
    // default-initialisation, which for bytes writes nothing.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using UninitialisedBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// Byte-wise equality with a plain byte vector (found by argument-dependent lookup).
inline bool operator==(const UninitialisedBytes& a, const std::vector<std::uint8_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace tesk::v2
