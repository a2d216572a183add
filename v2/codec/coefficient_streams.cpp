#include "codec/coefficient_streams.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "codec/cpu_features.hpp"

namespace tesk::v2 {
namespace {

std::uint8_t* put_varint(std::uint8_t* p, std::uint64_t value) {
    while (value >= 128) {
        *p++ = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(value);
    return p;
}

// Most entries have a run and a value below 128, one byte each: such an entry is stored
// whether or not its coefficient is zero and kept only when it is not, so the common case has
// no branch on the data.
template <bool marked>
std::size_t write_entries(const std::int64_t* coefficients, std::size_t count, std::uint64_t& run,
                          std::uint8_t* const out) {
    constexpr std::size_t short_entry = marked ? 3 : 2;
    std::uint64_t r = run;
    std::uint8_t* p = out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t c = coefficients[i];
        const std::uint64_t z = zigzag_encode(c);
        if ((r | z) < 128) {
            if constexpr (marked) {
                p[0] = 0x00;
                p[1] = static_cast<std::uint8_t>(r);
                p[2] = static_cast<std::uint8_t>(z);
            } else {
                p[0] = static_cast<std::uint8_t>(r);
                p[1] = static_cast<std::uint8_t>(z);
            }
            const std::uint64_t kept = c != 0;
            p += kept * short_entry;
            r = (r + 1) & (kept - 1);  // 0 after an entry, one longer after a zero
        } else if (c == 0) {
            ++r;
        } else {
            if constexpr (marked) *p++ = 0x00;
            p = put_varint(p, r);
            p = put_varint(p, z);
            r = 0;
        }
    }
    run = r;
    return static_cast<std::size_t>(p - out);
}

std::vector<std::uint8_t> encode_stream(const std::vector<std::int64_t>& coefficients, bool marked) {
    UninitialisedBytes bytes;
    CoefficientStreamWriter writer(bytes, marked);
    writer.append(coefficients.data(), coefficients.size());
    writer.finish();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class StreamReader {
public:
    StreamReader(const std::uint8_t* data, std::uint64_t length) : data_(data), length_(length) {}

    bool at_end() const { return pos_ == length_; }
    std::uint64_t left() const { return length_ - pos_; }
    const std::uint8_t* here() const { return data_ + pos_; }
    void skip(std::uint64_t n) { pos_ += n; }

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
// far less than writing each zero run on its own, most runs being short). An entry whose
// marker is 0 and whose run and value are one byte each (most entries) is read in one step;
// any other goes through the general reader, which also reports the errors.
template <bool marked>
void decode_entries(const std::uint8_t* data, std::uint64_t length, std::uint64_t count,
                    std::vector<std::int64_t>& values) {
    constexpr unsigned m = marked ? 1 : 0;
    values.assign(static_cast<std::size_t>(count), 0);
    std::int64_t* const out = values.data();
    StreamReader in(data, length);
    std::uint64_t n = 0;
    while (n != count && !in.at_end()) {
        if (in.left() >= m + 2) {
            const std::uint8_t* p = in.here();
            const std::uint8_t run = p[m], value = p[m + 1];
            if ((!marked || p[0] == 0x00) && (run | value) < 128) {
                if (run > count - n) throw std::runtime_error("coefficient zero run exceeds tile");
                n += run;
                if (n == count) {  // terminator entry: its run only
                    in.skip(m + 1);
                    break;
                }
                out[static_cast<std::size_t>(n)] = zigzag_decode(value);
                ++n;
                in.skip(m + 2);
                continue;
            }
        }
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

void decode_stream(const std::uint8_t* data, std::uint64_t length, std::uint64_t count, bool marked,
                   std::vector<std::int64_t>& values) {
    if (marked)
        decode_entries<true>(data, length, count, values);
    else
        decode_entries<false>(data, length, count, values);
}

}  // namespace

void write_varint(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    std::uint8_t encoded[10];
    bytes.insert(bytes.end(), encoded, put_varint(encoded, value));
}

CoefficientStreamWriter::CoefficientStreamWriter(UninitialisedBytes& bytes, bool marked)
    : bytes_(bytes), used_(bytes.size()), marked_(marked) {}

std::size_t write_coefficient_entries_portable(const std::int64_t* coefficients, std::size_t count, bool marked,
                                               std::uint64_t& run, std::uint8_t* out) {
    return marked ? write_entries<true>(coefficients, count, run, out)
                  : write_entries<false>(coefficients, count, run, out);
}

// The coefficients go in chunks, each with room for its longest output made first, so the
// kernels check no space.
void CoefficientStreamWriter::append(const std::int64_t* coefficients, std::size_t count) {
    constexpr std::size_t chunk = 256;
    const bool avx2 = detect_cpu_features().avx2;
    for (std::size_t start = 0; start < count; start += chunk) {
        const std::size_t n = std::min(chunk, count - start);
        if (bytes_.size() - used_ < n * longest_coefficient_entry)
            bytes_.resize(std::max(2 * bytes_.size(), used_ + chunk * longest_coefficient_entry));
        std::uint8_t* const at = bytes_.data() + used_;
        used_ += avx2 ? write_coefficient_entries_avx2(coefficients + start, n, marked_, run_, at)
                      : write_coefficient_entries_portable(coefficients + start, n, marked_, run_, at);
    }
}

void CoefficientStreamWriter::finish() { bytes_.resize(used_); }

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
