#include "lossy_layer_inflation.hpp"

#include <algorithm>

#include "python_bytes.hpp"

namespace tesk::v1::module {
namespace {

// Input is handed to a decompressor in pieces of this size, so that what it keeps of a piece
// (its unused data at a stream's end, or the input it holds back when its output is capped)
// stays small; and no call is asked for more output than kOutputPiece bytes, so that no result
// object is larger.
constexpr std::size_t kInputPiece = 64 * 1024;
constexpr std::uint64_t kOutputPiece = 1024 * 1024;

constexpr const char* kCutShort = "Compressed data ended before the end-of-stream marker was reached";

enum class StreamEnd { ended, cut_short, filled };

// [start, stop) as a Python slice; both are below 2^31 (the stream's length bound).
pybind11::slice slice_of(std::size_t start, std::size_t stop) {
    return pybind11::slice(static_cast<pybind11::ssize_t>(start), static_cast<pybind11::ssize_t>(stop), 1);
}

// Inflates one stream of a layer through a new LZMADecompressor into `out`.
class StreamInflation {
public:
    StreamInflation(const pybind11::object& decompressor_type, std::string& out, std::uint64_t target)
        : decompressor_(decompressor_type()),
          decompress_(decompressor_.attr("decompress")),
          out_(out),
          target_(target) {}

    // Feeds the layer's bytes from `at` on until the stream ends (`at` is then just past it),
    // the bytes run out, or `out` holds `target` bytes. The pieces are slices of a view of the
    // stream object, so a decompressor that kept one would keep the object alive with it.
    StreamEnd run(const pybind11::memoryview& layer, std::size_t length, std::size_t& at) {
        while (true) {
            const std::size_t piece = std::min(kInputPiece, length - at);
            append(layer[slice_of(at, at + piece)]);
            at += piece;
            // A capped call may leave output behind: it is drawn with empty input.
            while (!flag("eof") && !flag("needs_input") && out_.size() < target_) append(pybind11::bytes());
            if (out_.size() >= target_) return StreamEnd::filled;
            if (flag("eof")) {
                at -= pybind11::len(decompressor_.attr("unused_data"));  // the next stream's first bytes
                return StreamEnd::ended;
            }
            if (at == length) return StreamEnd::cut_short;
        }
    }

private:
    bool flag(const char* name) const { return decompressor_.attr(name).cast<bool>(); }

    void append(const pybind11::object& input) {
        const std::uint64_t wanted = std::min<std::uint64_t>(target_ - out_.size(), kOutputPiece);
        const pybind11::bytes piece =
            require_bytes(decompress_(input, pybind11::arg("max_length") = static_cast<pybind11::ssize_t>(wanted)),
                          "decompressed lossy layer is not bytes");
        out_.append(bytes_data(piece), bytes_size(piece));
    }

    pybind11::object decompressor_;
    pybind11::object decompress_;
    std::string& out_;
    std::uint64_t target_;
};

}  // namespace

std::string inflate_layer(const pybind11::bytes& stream, std::size_t offset, std::size_t length, std::uint64_t needed,
                          const pybind11::object& lzma) {
    const pybind11::memoryview layer = pybind11::memoryview(stream)[slice_of(offset, offset + length)];
    const pybind11::object decompressor_type = lzma.attr("LZMADecompressor");
    const pybind11::object lzma_error = lzma.attr("LZMAError");
    // One byte past the need proves a surplus; needed < 2^63, so this does not wrap.
    const std::uint64_t target = needed + 1;
    std::string out;
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const std::size_t stream_start = out.size();
        // Made outside the try: as in lzma.decompress, a decompressor that cannot be made is an
        // error for every stream.
        StreamInflation stream(decompressor_type, out, target);
        StreamEnd end;
        try {
            end = stream.run(layer, length, at);
        } catch (pybind11::error_already_set& e) {
            // As in lzma.decompress: a failing first stream is an error, a failing later one is
            // taken for trailing bytes.
            if (first || !e.matches(lzma_error)) throw;
            out.resize(stream_start);
            break;
        }
        if (end == StreamEnd::filled) break;
        if (end == StreamEnd::cut_short) {
            PyErr_SetString(lzma_error.ptr(), kCutShort);
            throw pybind11::error_already_set();
        }
        if (at == length) break;
    }
    return out;
}

}  // namespace tesk::v1::module
