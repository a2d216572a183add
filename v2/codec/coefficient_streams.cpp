#include "codec/coefficient_streams.hpp"

#include <cstddef>
#include <stdexcept>

namespace tesk::v2 {
namespace {

// The longest entry: a marker byte and two ten-byte varints.
constexpr std::size_t max_entry_bytes = 21;

std::uint8_t* put_varint(std::uint8_t* p, std::uint64_t value) {
    while (value >= 128) {
        *p++ = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(value);
    return p;
}

// Appends the stream to `bytes`. The vector is grown in large steps and written through a
// pointer, so an entry costs a few stores rather than a capacity check per byte.
void append_stream(std::vector<std::uint8_t>& bytes, const std::int64_t* coefficients, std::size_t count,
                   bool marked) {
    std::size_t used = bytes.size();
    std::uint64_t run = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t c = coefficients[i];
        if (c == 0) {
            ++run;
            continue;
        }
        if (bytes.size() - used < max_entry_bytes) bytes.resize(std::max(2 * bytes.size(), used + 4096));
        std::uint8_t* p = bytes.data() + used;
        if (marked) *p++ = 0x00;
        p = put_varint(p, run);
        p = put_varint(p, zigzag_encode(c));
        used = static_cast<std::size_t>(p - bytes.data());
        run = 0;
    }
    bytes.resize(used);
}

std::vector<std::uint8_t> encode_stream(const std::vector<std::int64_t>& coefficients, bool marked) {
    std::vector<std::uint8_t> bytes;
    append_stream(bytes, coefficients.data(), coefficients.size(), marked);
    return bytes;
}

class StreamReader {
public:
    StreamReader(const std::uint8_t* data, std::uint64_t length) : data_(data), length_(length) {}

    bool at_end() const { return pos_ == length_; }

    std::uint8_t next_byte() { return data_[pos_++]; }

    // Bits beyond bit 63 are dropped; the tenth byte counts only with its lowest bit. At most
    // ten bytes are read, and no more than are left: a varint still open after ten bytes is
    // oversized, one the end cuts short is truncated.
    std::uint64_t read_varint() {
        const std::uint64_t left = length_ - pos_;
        const unsigned limit = left < 10 ? static_cast<unsigned>(left) : 10u;
        std::uint64_t value = 0;
        for (unsigned k = 0; k < limit; ++k) {
            const std::uint8_t b = data_[pos_++];
            value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
            if ((b & 0x80) == 0) return value;
        }
        throw std::runtime_error(limit == 10 ? "oversized coefficient varint" : "truncated coefficient varint");
    }

private:
    const std::uint8_t* data_;
    std::uint64_t length_;
    std::uint64_t pos_ = 0;
};

// `values` may come in holding anything: it is cleared in one pass first (one bulk clear costs
// far less than writing each zero run on its own, most runs being short).
void decode_stream(const std::uint8_t* data, std::uint64_t length, std::uint64_t count, bool marked,
                   std::vector<std::int64_t>& values) {
    values.assign(static_cast<std::size_t>(count), 0);
    std::int64_t* const out = values.data();
    StreamReader in(data, length);
    std::uint64_t n = 0;
    while (n != count && !in.at_end()) {
        if (marked && in.next_byte() != 0x00) throw std::runtime_error("invalid coefficient marker");
        const std::uint64_t run = in.read_varint();
        if (run > count - n) throw std::runtime_error("coefficient zero run exceeds tile");
        n += run;
        if (n == count) break;  // terminator entry: no value follows
        out[static_cast<std::size_t>(n)] = zigzag_decode(in.read_varint());
        ++n;
    }
    if (!in.at_end()) throw std::runtime_error("trailing coefficient data");
}

}  // namespace

void write_varint(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    std::uint8_t encoded[10];
    bytes.insert(bytes.end(), encoded, put_varint(encoded, value));
}

void append_coefficients_marked(std::vector<std::uint8_t>& bytes, const std::vector<std::int64_t>& coefficients) {
    append_stream(bytes, coefficients.data(), coefficients.size(), true);
}

void append_coefficients(std::vector<std::uint8_t>& bytes, const std::vector<std::int64_t>& coefficients) {
    append_stream(bytes, coefficients.data(), coefficients.size(), false);
}

std::vector<std::uint8_t> encode_coefficients_marked(const std::vector<std::int64_t>& coefficients) {
    return encode_stream(coefficients, true);
}

std::vector<std::uint8_t> encode_coefficients(const std::vector<std::int64_t>& coefficients) {
    return encode_stream(coefficients, false);
}

std::vector<std::int64_t> decode_coefficients_marked(const std::uint8_t* data, std::uint64_t length,
                                                     std::uint64_t count) {
    std::vector<std::int64_t> values;
    decode_stream(data, length, count, true, values);
    return values;
}

std::vector<std::int64_t> decode_coefficients(const std::uint8_t* data, std::uint64_t length, std::uint64_t count) {
    std::vector<std::int64_t> values;
    decode_stream(data, length, count, false, values);
    return values;
}

void decode_coefficients_into(const std::uint8_t* data, std::uint64_t length, std::uint64_t count, bool marked,
                              std::vector<std::int64_t>& values) {
    decode_stream(data, length, count, marked, values);
}

}  // namespace tesk::v2
