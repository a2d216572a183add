/*
 * Encodes one tile of an image by copying its rectangle out of the source rows, optionally
 * colour-transforming it, and choosing candidate codecs from the codec option, preset and content
 * class. TileScorer scores each candidate's payload and keeps the cheapest: its cost is its stored
 * size, plus, for lossy encoding, a quality-weighted squared error of wavelet reconstructions. The
 * winner's frame is reused when it was compressed at the real preset and is recompressed
 * otherwise. The entry at the job's index then gets the tile's geometry, codec, payload and
 * checksum, and the shared completed counter drives progress reports.
 */
#include "codec/tile_encoder.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "codec/colour_transform.hpp"
#include "codec/content_classifier.hpp"
#include "codec/crc32.hpp"
#include "codec/palette_coder.hpp"
#include "codec/predictive_coder.hpp"
#include "codec/progress_callbacks.hpp"
#include "codec/wavelet_tile_coder.hpp"
#include "codec/tile_compression.hpp"

namespace tesk::v2 {
namespace {

// The running best of one tile.
struct BestCandidate {
    // Starts at infinity, so the first candidate scored with a finite cost replaces it.
    double cost = std::numeric_limits<double>::infinity();
    std::uint64_t size = std::numeric_limits<std::uint64_t>::max();
    std::uint8_t codec = kCodecRaw;
    std::vector<std::uint8_t> payload;
    // The frame that was measured, kept when it was compressed at the real preset, so that it
    // need not be compressed again.
    std::optional<std::vector<std::uint8_t>> frame;
};

// The sum of squared sample differences as an integer, for 1- or 2-byte samples.
template <std::uint32_t bytes>
std::uint64_t integer_squared_error(const std::uint8_t* a, const std::uint8_t* r, std::uint64_t samples) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < samples; ++i) {
        // Each difference fits in int64 and its square in uint64, at most 65535^2; two-byte
        // samples are read little-endian.
        std::int64_t d;
        if constexpr (bytes == 1)
            d = std::int64_t{a[i]} - r[i];
        else
            d = std::int64_t{a[2 * i] | (a[2 * i + 1] << 8)} - (r[2 * i] | (r[2 * i + 1] << 8));
        sum += static_cast<std::uint64_t>(d * d);
    }
    return sum;
}

// Mean squared error between the tile copy and a reconstruction of the same layout, in sample
// order, in double precision.
double mean_squared_error(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& reconstruction,
                          std::uint8_t bytes_per_sample) {
    // Both vectors must hold the same layout; TileScorer checks that their sizes match before
    // calling.
    const std::uint64_t samples = original.size() / bytes_per_sample;
    // Each squared difference is an integer, so while every partial sum stays below 2^53 the
    // double sum in sample order is exact: it equals the integer sum, which needs no ordered
    // chain of floating-point additions. (A 256 x 256 tile of 16 2-byte channels stays below.)
    const std::uint64_t largest_square = bytes_per_sample == 1 ? 255u * 255u : 65535ull * 65535ull;
    // For 2-byte samples the bound is 2^53 / 65535^2, about 2.1 million samples; for 1-byte
    // samples it is about 138 billion.
    if (samples <= (std::uint64_t{1} << 53) / largest_square) {
        const std::uint64_t sum = bytes_per_sample == 1
                                      ? integer_squared_error<1>(original.data(), reconstruction.data(), samples)
                                      : integer_squared_error<2>(original.data(), reconstruction.data(), samples);
        return static_cast<double>(sum) / static_cast<double>(samples);
    }
    // Past the bound the sum is accumulated in doubles in sample order and may round.
    double sum = 0.0;
    for (std::uint64_t i = 0; i < samples; ++i) {
        double a, r;
        if (bytes_per_sample == 1) {
            a = original[i];
            r = reconstruction[i];
        } else {
            a = original[2 * i] | (original[2 * i + 1] << 8);
            r = reconstruction[2 * i] | (reconstruction[2 * i + 1] << 8);
        }
        const double d = a - r;
        sum += d * d;
    }
    return sum / static_cast<double>(samples);
}

// Scores one tile's candidates one at a time and keeps the best. It holds references to the
// options, tile copy and view, so those must outlive it, and the copy must still be intact
// whenever a wavelet reconstruction is scored.
class TileScorer {
public:
    TileScorer(const EncodeOptions& options, const std::vector<std::uint8_t>& tile, const ImageView& tile_view)
        : options_(options), tile_(tile), tile_view_(tile_view), evaluation_preset_(evaluation_preset(options)) {}

    // Raw payloads are measured at their own size and never compressed; all others are compressed
    // at the evaluation preset and measured by frame size. The lossy cost adds
    // pixels*channels*mse/divisor, with divisor 16*(11-quality)^2 floored at 1. At quality 7 the
    // divisor is 256, so a 64x64 three-channel tile with mse 2 adds 12288*2/256 = 96. Only wavelet
    // candidates given a reconstruction carry an error term.
    void score(std::uint8_t codec, std::vector<std::uint8_t> payload, const std::vector<std::uint8_t>* reconstruction) {
        std::optional<std::vector<std::uint8_t>> frame;
        std::uint64_t size;
        if (codec == kCodecRaw) {
            size = payload.size();
        } else {
            frame = compress_tile(payload, evaluation_preset_);
            size = frame->size();
        }
        double cost = static_cast<double>(size);
        if (!options_.lossless) {
            double mse = 0.0;
            if (codec == kCodecWavelet && reconstruction != nullptr) {
                if (reconstruction->size() != tile_.size()) throw std::logic_error("reconstruction size mismatch");
                mse = mean_squared_error(tile_, *reconstruction, tile_view_.bytes_per_sample);
            }
            const double inverse_quality = 11.0 - options_.quality;
            const double divisor = std::max(16.0 * inverse_quality * inverse_quality, 1.0);
            const double pixels = static_cast<double>(std::uint64_t{tile_view_.height} * tile_view_.width);
            cost = ((pixels * tile_view_.channels) * mse) / divisor + static_cast<double>(size);
        }
        // Equal costs go to the smaller size, then to the lower codec number; between two
        // candidates of one codec with equal cost and size, the first one stays.
        const bool better = cost < best_.cost || (cost == best_.cost && size < best_.size) ||
                            (cost == best_.cost && size == best_.size && codec < best_.codec);
        if (!better) return;
        best_.cost = cost;
        best_.size = size;
        best_.codec = codec;
        best_.payload = std::move(payload);
        // A frame compressed at another preset is not the one to store, so it is dropped and
        // encode_tile compresses the payload again.
        if (evaluation_preset_ == options_.preset)
            best_.frame = std::move(frame);
        else
            best_.frame.reset();
    }

    BestCandidate& best() { return best_; }

private:
    const EncodeOptions& options_;
    const std::vector<std::uint8_t>& tile_;
    const ImageView& tile_view_;
    const std::uint8_t evaluation_preset_;
    BestCandidate best_;
};

}  // namespace

// A forced codec option tries that codec and then raw, and an unknown option gives raw alone.
// Under auto, Fast tries only the classified codec and Extreme tries all three. Other presets pair
// the classified codec with predictive, or try predictive and wavelet when the class is neither
// palette nor wavelet. Raw is last in every list, which encode_tile relies on when it moves the
// tile copy away.
CandidateList tile_candidates(std::uint8_t codec_option, std::uint8_t preset, std::uint8_t classified) {
    auto list = [](std::initializer_list<std::uint8_t> codecs) {
        CandidateList l;
        for (std::uint8_t c : codecs) l.codecs[l.size++] = c;
        return l;
    };
    switch (codec_option) {
        case kCodecOptionPredictive: return list({kCodecPredictive, kCodecRaw});
        case kCodecOptionPalette: return list({kCodecPalette, kCodecRaw});
        case kCodecOptionWavelet: return list({kCodecWavelet, kCodecRaw});
        case kCodecOptionAuto: break;
        default: return list({kCodecRaw});
    }
    if (preset == kPresetFast) return list({classified, kCodecRaw});
    if (preset == kPresetExtreme) return list({kCodecPalette, kCodecPredictive, kCodecWavelet, kCodecRaw});
    switch (classified) {
        case kCodecPalette: return list({kCodecPalette, kCodecPredictive, kCodecRaw});
        case kCodecWavelet: return list({kCodecWavelet, kCodecPredictive, kCodecRaw});
        default: return list({kCodecPredictive, kCodecWavelet, kCodecRaw});
    }
}

// Under auto Fast only the classified codec is tried, so an empty palette payload falls back to
// predictive instead of leaving raw alone.
bool predicts_after_palette_miss(const EncodeOptions& options) {
    return options.codec == kCodecOptionAuto && options.preset == kPresetFast;
}

// Lossy Extreme scores candidates with frames made at Balanced, so its winner is recompressed at
// Extreme afterwards.
std::uint8_t evaluation_preset(const EncodeOptions& options) {
    if (!options.lossless && options.preset == kPresetExtreme) return kPresetBalanced;
    return options.preset;
}

void encode_tile(const TileEncodeJob& job, std::uint64_t index) {
    const EncodeOptions& options = job.options;
    check_cancelled(options.callbacks);

    const ImageView& image = job.image;
    // Tiles are numbered row-major: with 5 columns and tile size 256, index 7 is column 2, row 1,
    // so x = 512 and y = 256.
    const std::uint32_t x = static_cast<std::uint32_t>(index % job.columns) * options.tile_size;
    const std::uint32_t y = static_cast<std::uint32_t>(index / job.columns) * options.tile_size;
    // Edge tiles are clipped to the image, so w and h can be smaller than tile_size.
    const std::uint32_t w = std::min<std::uint32_t>(options.tile_size, image.width - x);
    const std::uint32_t h = std::min<std::uint32_t>(options.tile_size, image.height - y);
    const std::uint64_t pixel_bytes = std::uint64_t{image.channels} * image.bytes_per_sample;
    const std::uint64_t row_bytes = w * pixel_bytes;

    // Appended row by row into reserved storage: the copy is written once, not cleared first.
    std::vector<std::uint8_t> tile;
    tile.reserve(row_bytes * h);
    for (std::uint32_t r = 0; r < h; ++r) {
        // row_stride is in bytes, and only the tile's width of each row is copied, so the copy's
        // stride is row_bytes.
        const std::uint8_t* row = image.data + (y + r) * image.row_stride + x * pixel_bytes;
        tile.insert(tile.end(), row, row + row_bytes);
    }
    // Applied to the copy before classification, so the classifier and every candidate see the
    // transformed samples.
    if (job.colour_transform) forward_colour_transform(tile.data(), tile.size(), image.channels);
    const ImageView tile_view{tile.data(), w, h, image.channels, image.bytes_per_sample, row_bytes};

    // Classification runs only under auto; otherwise 0 is passed, and tile_candidates does not
    // read it.
    const std::uint8_t classified = options.codec == kCodecOptionAuto ? classify_view(tile_view) : 0;
    const CandidateList candidates = tile_candidates(options.codec, options.preset, classified);

    TileScorer scorer(options, tile, tile_view);
    for (std::uint8_t i = 0; i < candidates.size; ++i) {
        switch (candidates.codecs[i]) {
            case kCodecRaw:
                // Every candidate list ends with raw (tile_candidates), after which neither the
                // tile copy nor its view is read again: the copy itself becomes the payload.
                scorer.score(kCodecRaw, std::move(tile), nullptr);
                break;
            case kCodecPredictive:
                scorer.score(kCodecPredictive, predictive_encode(tile_view), nullptr);
                break;
            // An empty payload means palette coding produced nothing for this tile, so it is
            // scored only when non-empty.
            case kCodecPalette: {
                std::vector<std::uint8_t> payload = palette_encode(tile_view);
                if (!payload.empty())
                    scorer.score(kCodecPalette, std::move(payload), nullptr);
                else if (predicts_after_palette_miss(options))
                    scorer.score(kCodecPredictive, predictive_encode(tile_view), nullptr);
                break;
            }
            case kCodecWavelet:
                // Lossless cost is size alone, so no reconstruction is asked for.
                if (options.lossless) {
                    scorer.score(kCodecWavelet, encode_wavelet_tile(tile_view, options.quality, true, nullptr, 1.0f),
                                 nullptr);
                } else {
                    // Both steps quantise the same lifted planes.
                    const LiftedWaveletTile lifted(tile_view);
                    // Two scale factors, 1.0 and 0.9, are scored as separate candidates, each with
                    // its own reconstruction for the error term.
                    for (const float scale : {1.0f, 0.9f}) {
                        std::vector<std::uint8_t> reconstruction;
                        std::vector<std::uint8_t> payload =
                            encode_lossy_wavelet_tile(lifted, options.quality, &reconstruction, scale);
                        scorer.score(kCodecWavelet, std::move(payload), &reconstruction);
                    }
                }
                break;
        }
    }

    BestCandidate& best = scorer.best();
    // Each call writes only its own entry; the coordinates and sizes are narrowed to 16 bits.
    TileEntry& entry = job.info.entries[index];
    entry.x = static_cast<std::uint16_t>(x);
    entry.y = static_cast<std::uint16_t>(y);
    entry.width = static_cast<std::uint16_t>(w);
    entry.height = static_cast<std::uint16_t>(h);
    entry.codec = best.codec;
    entry.format = kTileFormat;
    // Taken before the payload is moved: the uncompressed size of the chosen codec's payload.
    entry.raw_length = static_cast<std::uint32_t>(best.payload.size());
    if (best.codec == kCodecRaw) {
        // Raw tiles are stored uncompressed with compression 0; every other codec stores a zstd
        // frame made at the real preset.
        entry.compression = 0;
        entry.payload = std::move(best.payload);
    } else {
        entry.compression = 1;
        entry.payload = best.frame ? std::move(*best.frame) : compress_tile(best.payload, options.preset);
    }
    // Checksummed here, on the tile's worker, while the payload is still in its cache: the
    // container writer takes the recorded value instead of checksumming every payload on the
    // calling thread.
    entry.crc32 = crc32_payload(entry.payload.data(), entry.payload.size());

    // fetch_add returns the previous count, so adding 1 gives this tile's completion number, from
    // 1 up to total.
    const std::uint64_t done = job.completed.fetch_add(1) + 1;
    report_progress(options.callbacks, "encode", done, job.total);
}

}  // namespace tesk::v2
