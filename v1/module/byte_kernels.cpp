// calculate_checksum, block_xor, calculate_frame_diff and parse_header: byte arrays read and
// written as contiguous runs from element 0.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "array_access.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

// Assembles a little-endian 32-bit value with byte 0 lowest: bytes 01 02 00 00 give 0x0201 = 513.
std::uint32_t load_u32_le(UnalignedPtr<const std::uint8_t> p) {
    return static_cast<std::uint32_t>(p.load(0)) | (static_cast<std::uint32_t>(p.load(1)) << 8) |
           (static_cast<std::uint32_t>(p.load(2)) << 16) | (static_cast<std::uint32_t>(p.load(3)) << 24);
}

// Sums every byte into 64 bits and reduces modulo 0xFFFFFFFF, not 2^32, so a sum of exactly
// 0xFFFFFFFF yields 0. first_element with one index raises IndexError for a zero-dimensional array
// or an empty first axis, before contiguity is tested.
std::uint32_t calculate_checksum(ArrayOf<std::uint8_t> data) {
    const std::int64_t n = element_count(data);
    const UnalignedPtr<const std::uint8_t> bytes = first_element(data, 1);
    require_c_contiguous(data, "array must be C-contiguous");
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < n; ++i) sum += bytes.load(i);
    return static_cast<std::uint32_t>(sum % 0xFFFFFFFFu);
}

// XORs b into a in place over a's element count. b may be longer, and its extra bytes are ignored.
void block_xor(ArrayOf<std::uint8_t> a, ArrayOf<std::uint8_t> b) {
    const std::int64_t n = element_count(a);
    const UnalignedPtr<const std::uint8_t> other = first_element(b, 1);
    const UnalignedPtr<std::uint8_t> target = first_element_for_writing(a, 1);
    require_c_contiguous(a, "arrays must be C-contiguous");
    require_c_contiguous(b, "arrays must be C-contiguous");
    // Without this, a longer a would read past the end of b.
    require_elements(b, n, "b must hold at least as many bytes as a");
    for (std::int64_t i = 0; i < n; ++i) target.store(i, static_cast<std::uint8_t>(target.load(i) ^ other.load(i)));
}

// Writes out[i] = b[i] - a[i] as float, so values run from -255 to 255. For example, a = 10 and b
// = 3 give -7.0.
void calculate_frame_diff(ArrayOf<std::uint8_t> a, ArrayOf<std::uint8_t> b, ArrayOf<float> out) {
    const std::int64_t n = element_count(a);
    const UnalignedPtr<float> diff = first_element_for_writing(out, 1);
    const UnalignedPtr<const std::uint8_t> second = first_element(b, 1);
    const UnalignedPtr<const std::uint8_t> first = first_element(a, 1);
    // The contiguous loads below ignore strides, so all three arrays must be one run.
    for (const py::array* array : std::initializer_list<const py::array*>{&a, &b, &out})
        require_c_contiguous(*array, "arrays must be C-contiguous");
    require_elements(b, n, "b must hold at least as many bytes as a");
    require_elements(out, n, "out must hold at least as many values as a has bytes");
    for (std::int64_t i = 0; i < n; ++i)
        diff.store(i, static_cast<float>(second.load(i)) - static_cast<float>(first.load(i)));
}

// The last field read is 4 bytes at offset 13, ending at byte 17. Bytes 0 to 3 are never read.
inline constexpr std::int64_t kHeaderBytes = 17;

// Returns (u32 at 4, u32 at 8, byte 12, u32 at 13).
py::tuple parse_header(ArrayOf<std::uint8_t> data) {
    const UnalignedPtr<const std::uint8_t> header = first_element(data, 1);
    require_c_contiguous(data, "header array must be C-contiguous");
    require_elements(data, kHeaderBytes, "header array must hold at least 17 bytes");
    return py::make_tuple(load_u32_le(header + 4), load_u32_le(header + 8), static_cast<std::uint32_t>(header.load(12)),
                          load_u32_le(header + 13));
}

}  // namespace

void register_calculate_checksum(py::module_& m) { m.def("calculate_checksum", &calculate_checksum); }

void register_block_xor(py::module_& m) { m.def("block_xor", &block_xor); }

void register_calculate_frame_diff(py::module_& m) { m.def("calculate_frame_diff", &calculate_frame_diff); }

void register_parse_header(py::module_& m) { m.def("parse_header", &parse_header); }

}  // namespace tesk::v1::module
