#include "codec/coefficient_streams.hpp"

#include <cstddef>
#include <stdexcept>

namespace tesk::v2 {
namespace {

std::vector<std::uint8_t> encode_stream(const std::vector<std::int64_t>& coefficients, bool marked) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t run = 0;
    for (const std::int64_t c : coefficients) {
        if (c == 0) {
            ++run;
            continue;
        }
        if (marked) bytes.push_back(0x00);
        write_varint(bytes, run);
        write_varint(bytes, zigzag_encode(c));
        run = 0;
    }
    return bytes;
}

class StreamReader {
public:
    StreamReader(const std::uint8_t* data, std::uint64_t length) : data_(data), length_(length) {}

    bool at_end() const { return pos_ == length_; }

    std::uint8_t next_byte() { return data_[pos_++]; }

    // Bits beyond bit 63 are dropped; the tenth byte counts only with its lowest bit.
    std::uint64_t read_varint() {
        std::uint64_t value = 0;
        for (unsigned k = 0;; ++k) {
            if (k == 10) throw std::runtime_error("oversized coefficient varint");
            if (at_end()) throw std::runtime_error("truncated coefficient varint");
            const std::uint8_t b = next_byte();
            value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
            if ((b & 0x80) == 0) return value;
        }
    }

private:
    const std::uint8_t* data_;
    std::uint64_t length_;
    std::uint64_t pos_ = 0;
};

std::vector<std::int64_t> decode_stream(const std::uint8_t* data, std::uint64_t length, std::uint64_t count,
                                        bool marked) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(count));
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
    return out;
}

}  // namespace

void write_varint(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    while (value >= 128) {
        bytes.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> encode_coefficients_marked(const std::vector<std::int64_t>& coefficients) {
    return encode_stream(coefficients, true);
}

std::vector<std::uint8_t> encode_coefficients(const std::vector<std::int64_t>& coefficients) {
    return encode_stream(coefficients, false);
}

std::vector<std::int64_t> decode_coefficients_marked(const std::uint8_t* data, std::uint64_t length,
                                                     std::uint64_t count) {
    return decode_stream(data, length, count, true);
}

std::vector<std::int64_t> decode_coefficients(const std::uint8_t* data, std::uint64_t length, std::uint64_t count) {
    return decode_stream(data, length, count, false);
}

}  // namespace tesk::v2
