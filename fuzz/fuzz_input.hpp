#pragma once
// Helpers shared by the fuzz targets: a reader that takes fixed-size fields from the front of
// the input (zeros once it runs out) and a check that an error is one the decoder documents.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string_view>
#include <typeinfo>

namespace tesk::fuzz {

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (std::uint32_t{u16()} << 16);
    }

    // The bytes not taken yet.
    const std::uint8_t* rest() const { return data_ + pos_; }
    std::size_t rest_size() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Stops the run (a finding) with a message.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// One documented error: its exact type and message.
struct ExpectedError {
    const std::type_info& type;
    std::string_view message;
};

// Anything thrown that is not one of `expected` is a finding.
inline void expect_error(const std::exception& error, std::initializer_list<ExpectedError> expected) {
    for (const ExpectedError& e : expected)
        if (typeid(error) == e.type && e.message == error.what()) return;
    std::fprintf(stderr, "fuzz check failed: unexpected %s\n", typeid(error).name());
    fail("unexpected error", error.what());
}

}  // namespace tesk::fuzz
