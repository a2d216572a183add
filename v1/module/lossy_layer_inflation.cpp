#include "lossy_layer_inflation.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "python_bytes.hpp"

namespace tesk::v1::module {
namespace {

// Input is handed to a decompressor in pieces of this size, so that what it keeps of a piece
// (its unused data at a stream's end, or the input it holds back when its output is capped)
// stays small. No call is asked for more output than kOutputPiece bytes, the decompressor's
// first output block: it then writes a result straight into the object it returns, where a
// larger one would be gathered from several fresh blocks and copied into a new object; each
// result is then copied once, into the kept chunks.
constexpr std::size_t kInputPiece = 64 * 1024;
constexpr std::uint64_t kOutputPiece = 32 * 1024;

// A layer is read to its end while it inflates to at most kBudgetFactor * needed +
// kBudgetAllowance bytes.
constexpr std::uint64_t kBudgetFactor = 16;
constexpr std::uint64_t kBudgetAllowance = 1024 * 1024;

constexpr const char* kCutShort = "Compressed data ended before the end-of-stream marker was reached";

// One byte past the budget: inflating this much stops a layer. Saturates rather than wraps
// (needed < 2^63, so 16 * needed could).
std::uint64_t inflation_limit(std::uint64_t needed) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (needed > (most - kBudgetAllowance - 1) / kBudgetFactor) return most;
    return kBudgetFactor * needed + kBudgetAllowance + 1;
}

// What the streams of one layer give: the first `keep` bytes kept, all of it counted against
// the inflation limit.
class LayerOutput {
public:
    explicit LayerOutput(std::uint64_t keep) : keep_(keep), limit_(inflation_limit(keep)) {}

    // The most output the next call may give.
    std::uint64_t room() const { return std::min(kOutputPiece, limit_ - inflated_); }
    bool exhausted() const { return inflated_ == limit_; }

    // `piece` is at most room() bytes, unless a substituted decompressor gave more: the count
    // then stops at the limit, so that it never passes it.
    void take(const pybind11::bytes& piece) {
        const std::size_t size = bytes_size(piece);
        inflated_ += std::min<std::uint64_t>(size, limit_ - inflated_);
        const std::uint64_t wanted = keep_ - kept_.size();
        kept_.append(bytes_data(piece), static_cast<std::size_t>(std::min<std::uint64_t>(size, wanted)));
    }

    // What a stream that fails later gave is dropped from the kept bytes.
    std::size_t mark() const { return kept_.size(); }
    void drop_from(std::size_t mark) { kept_.truncate(mark); }

    ChunkedBytes release() { return std::move(kept_); }

private:
    std::uint64_t keep_;
    std::uint64_t limit_;
    std::uint64_t inflated_ = 0;
    ChunkedBytes kept_;
};

enum class StreamEnd { ended, cut_short, exhausted };

// [start, stop) as a Python slice; both are below 2^31 (the stream's length bound).
pybind11::slice slice_of(std::size_t start, std::size_t stop) {
    return pybind11::slice(static_cast<pybind11::ssize_t>(start), static_cast<pybind11::ssize_t>(stop), 1);
}

// Inflates one stream of a layer through a new LZMADecompressor into `out`.
class StreamInflation {
public:
    StreamInflation(const pybind11::object& decompressor_type, LayerOutput& out)
        : decompressor_(decompressor_type()), decompress_(decompressor_.attr("decompress")), out_(out) {}

    // Feeds the layer's bytes from `at` on until the stream ends (`at` is then just past it),
    // the bytes run out, or the layer's inflation limit is reached. The pieces are slices of a
    // view of the stream object, so a decompressor that kept one would keep the object alive.
    StreamEnd run(const pybind11::memoryview& layer, std::size_t length, std::size_t& at) {
        while (true) {
            const std::size_t piece = std::min(kInputPiece, length - at);
            feed(layer[slice_of(at, at + piece)]);
            at += piece;
            // A capped call may leave output behind: it is drawn with empty input.
            bool eof = flag("eof");
            while (!eof && !out_.exhausted() && !flag("needs_input")) {
                feed(pybind11::bytes());
                eof = flag("eof");
            }
            if (out_.exhausted()) return StreamEnd::exhausted;
            if (eof) {
                at -= pybind11::len(decompressor_.attr("unused_data"));  // the next stream's first bytes
                return StreamEnd::ended;
            }
            if (at == length) return StreamEnd::cut_short;
        }
    }

private:
    bool flag(const char* name) const { return decompressor_.attr(name).cast<bool>(); }

    void feed(const pybind11::object& input) {
        const auto room = static_cast<pybind11::ssize_t>(out_.room());
        out_.take(require_bytes(decompress_(input, pybind11::arg("max_length") = room),
                                "decompressed lossy layer is not bytes"));
    }

    pybind11::object decompressor_;
    pybind11::object decompress_;
    LayerOutput& out_;
};

}  // namespace

ChunkedBytes inflate_layer(const pybind11::bytes& stream, std::size_t offset, std::size_t length,
                           std::uint64_t needed, const pybind11::object& lzma) {
    const pybind11::memoryview layer = pybind11::memoryview(stream)[slice_of(offset, offset + length)];
    const pybind11::object decompressor_type = lzma.attr("LZMADecompressor");
    const pybind11::object lzma_error = lzma.attr("LZMAError");
    LayerOutput out(needed);
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const std::size_t stream_start = out.mark();
        // Made outside the try: as in lzma.decompress, a decompressor that cannot be made is an
        // error for every stream.
        StreamInflation stream(decompressor_type, out);
        StreamEnd end;
        try {
            end = stream.run(layer, length, at);
        } catch (pybind11::error_already_set& e) {
            // As in lzma.decompress: a failing first stream is an error, a failing later one is
            // taken for trailing bytes.
            if (first || !e.matches(lzma_error)) throw;
            out.drop_from(stream_start);
            break;
        }
        if (end == StreamEnd::exhausted) break;
        if (end == StreamEnd::cut_short) {
            PyErr_SetString(lzma_error.ptr(), kCutShort);
            throw pybind11::error_already_set();
        }
        if (at == length) break;
    }
    return out.release();
}

}  // namespace tesk::v1::module
