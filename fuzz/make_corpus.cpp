// Writes the seed corpus of every fuzz target, made with the codec's own encoders, into
// DIR/<target>/ (the committed one is fuzz/corpus):
//
//   tesk_fuzz_make_corpus DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/coefficient_streams.hpp"
#include "codec/little_endian.hpp"
#include "codec/encode_pipeline.hpp"
#include "codec/palette_coder.hpp"
#include "codec/predictive_coder.hpp"
#include "codec/wavelet_tile_coder.hpp"

using namespace tesk::v2;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Selects the sample pattern in make_image.
enum class Content { noise, gradient, flat };

// Owns its samples. view() only points into `bytes`, so the Image must outlive any view taken from
// it.
struct Image {
    Bytes bytes;
    std::uint32_t width, height;
    std::uint8_t channels, bytes_per_sample;

    ImageView view() const {
        return ImageView{bytes.data(), width, height, channels, bytes_per_sample,
                         std::uint64_t{width} * channels * bytes_per_sample};
    }
};

// Samples of `bits` significant bits: noise, a smooth ramp, or a few flat blocks.
Image make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t bits,
                 Content content) {
    // Eight-bit images use one byte per sample, and any other depth uses two. `max` is the largest
    // `bits`-bit value; for example, 10 bits gives 1023.
    Image image{{}, width, height, channels, static_cast<std::uint8_t>(bits == 8 ? 1 : 2)};
    const std::uint32_t max = (1u << bits) - 1;
    // The seed depends only on the size, so two images of equal size get the same noise.
    std::mt19937 rng(width * 31 + height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t c = 0; c < channels; ++c) {
                std::uint32_t v = 0;
                switch (content) {
                    case Content::noise: v = rng() & max; break;
                    // The ramp is shifted left by bits - 8 to scale it to the depth (8 bits shifts
                    // by 0, 16 bits by 8), then masked to `bits` bits.
                    case Content::gradient: v = ((x * 5 + y * 3 + c * 40) << (bits - 8)) & max; break;
                    // Blocks 6 wide and 5 tall cycle through levels 0, 90 and 180, plus 20 per
                    // channel. At most 180 + 3 * 20 = 240 before scaling, so no mask is needed.
                    case Content::flat: v = (((x / 6 + y / 5) % 3) * 90 + c * 20) << (bits - 8); break;
                }
                // Two-byte samples are stored low byte first.
                image.bytes.push_back(static_cast<std::uint8_t>(v));
                if (image.bytes_per_sample == 2) image.bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            }
    return image;
}


// `head` is taken by value and returned with `tail` appended, which builds the prefix-plus-payload
// inputs the targets expect.
Bytes joined(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Writes each seed to top/target/name, creating the target directory when needed. An existing file
// of the same name is truncated and replaced.
class CorpusWriter {
public:
    explicit CorpusWriter(std::filesystem::path top) : top_(std::move(top)) {}

    void write(const std::string& target, const std::string& name, const Bytes& bytes) {
        const std::filesystem::path dir = top_ / target;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path top_;
};

// `name` becomes the file name of this seed in every target directory it feeds.
struct ContainerSeed {
    const char* name;
    Image image;
    EncodeOptions options;
};

// Quality is fixed at 6 and the metadata is "seed", so every container carries non-empty metadata.
EncodeOptions encode_options(std::uint8_t bits, bool lossless, std::uint8_t codec, std::uint16_t tile_size,
                             std::uint8_t preset = kPresetFast) {
    EncodeOptions options;
    options.bit_depth = bits;
    options.lossless = lossless;
    options.codec = codec;
    options.tile_size = tile_size;
    options.preset = preset;
    options.quality = 6;
    options.metadata = "seed";
    return options;
}

void write_containers(CorpusWriter& out) {
    const ContainerSeed seeds[] = {
        {"rgb8-auto", make_image(20, 12, 3, 8, Content::gradient), encode_options(8, true, 0, 16)},
        {"rgba8-palette", make_image(18, 18, 4, 8, Content::flat), encode_options(8, true, 3, 16)},
        {"gray16-lossy-wavelet", make_image(17, 9, 1, 16, Content::gradient), encode_options(16, false, 4, 16)},
        {"two10-predictive", make_image(24, 6, 2, 10, Content::noise), encode_options(10, true, 2, 16)},
        {"gray8-raw", make_image(5, 5, 1, 8, Content::noise), encode_options(8, true, 1, 16)},
        {"rgb8-lossy-auto", make_image(16, 16, 3, 8, Content::noise), encode_options(8, false, 0, 32)},
    };
    // decode_image_core's leading bytes: flags, threads, region x, y, width, height.
    const Bytes prefixes[] = {
        {4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {7, 2, 2, 0, 3, 0, 9, 0, 4, 0},
        {1, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    };
    // `k` selects the prefix (k % 3) and the metadata prefix (k % 2), so the six seeds cover every
    // combination of the shown prefixes.
    int k = 0;
    for (const ContainerSeed& seed : seeds) {
        Bytes container;
        // A failed encode throws with the seed's name, which ends the program. Files written
        // before the failure remain.
        if (encode_image_core(seed.image.view(), seed.options, container, nullptr).code != 0)
            throw std::runtime_error(std::string("encode failed: ") + seed.name);
        out.write("parse_container", seed.name, container);
        // Seeds 0 and 3 get flags 4 (checksums fixed, whole image). Seeds 1 and 4 get flags 7 with
        // 2 threads and the region x 2, y 3, 9 x 4, read from little-endian pairs such as {9, 0} =
        // 9. Seeds 2 and 5 get a 1 x 1 region at the origin.
        out.write("decode_image_core", seed.name, joined(prefixes[k % 3], container));
        // rewrite_metadata's leading bytes: the new metadata's length, then the metadata.
        out.write("rewrite_metadata", seed.name, joined(k % 2 == 0 ? Bytes{0} : Bytes{3, 'n', 'e', 'w'}, container));
        ++k;
    }
}

// width, height (u32 each), channels, bytes per sample, then the payload.
Bytes tile_header32(const Image& image) {
    // The 10-byte header read by the predictive_decode and palette_decode seeds: two little-endian
    // u32 sizes, then channels and bytes per sample.
    Bytes head;
    append_u32_le(head, image.width);
    append_u32_le(head, image.height);
    head.push_back(image.channels);
    head.push_back(image.bytes_per_sample);
    return head;
}

void write_tile_payloads(CorpusWriter& out) {
    // Mixes channel counts, 8- and 16-bit samples, and a 1-pixel-wide image.
    const Image predictive_images[] = {make_image(9, 7, 3, 8, Content::gradient), make_image(6, 5, 2, 16, Content::noise),
                                       make_image(1, 4, 1, 8, Content::noise)};
    int k = 0;
    for (const Image& image : predictive_images)
        out.write("predictive_decode", "tile" + std::to_string(k++),
                  joined(tile_header32(image), predictive_encode(image.view())));

    const Image palette_images[] = {make_image(12, 10, 3, 8, Content::flat), make_image(5, 4, 2, 16, Content::flat),
                                    make_image(3, 3, 1, 8, Content::noise)};
    k = 0;
    for (const Image& image : palette_images)
        out.write("palette_decode", "tile" + std::to_string(k++),
                  joined(tile_header32(image), palette_encode(image.view())));

    // decode_wavelet_tile: width, height (u16 each), channels - 1, bytes per sample, payload.
    struct WaveletSeed {
        Image image;
        bool lossless;
    };
    const WaveletSeed wavelet_seeds[] = {{make_image(8, 8, 1, 8, Content::gradient), true},
                                         {make_image(13, 6, 3, 8, Content::flat), true},
                                         {make_image(16, 16, 2, 16, Content::gradient), false},
                                         {make_image(5, 11, 1, 8, Content::noise), false}};
    k = 0;
    // The width and height are cut to u16 to match decode_wavelet_tile.cpp. Channels are stored
    // minus one because that target computes 1 + byte % 16, so 3 channels are written as 2.
    for (const WaveletSeed& seed : wavelet_seeds) {
        Bytes head;
        append_u16_le(head, static_cast<std::uint16_t>(seed.image.width));
        append_u16_le(head, static_cast<std::uint16_t>(seed.image.height));
        head.push_back(static_cast<std::uint8_t>(seed.image.channels - 1));
        head.push_back(seed.image.bytes_per_sample);
        out.write("decode_wavelet_tile", "tile" + std::to_string(k++),
                  joined(head, encode_wavelet_tile(seed.image.view(), 5, seed.lossless, nullptr, 1.0f)));
    }
}

void write_coefficient_streams(CorpusWriter& out) {
    // Covers an empty plane, scattered values between zero runs, the int64 extremes next to a long
    // zero run, and 64 zeros.
    const std::vector<std::vector<std::int64_t>> planes = {
        {},
        {0, 0, 0, 5, 0, -3, 0, 0, 1, 0, 0, 0},
        {1000000, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, -9223372036854775807 - 1, 9223372036854775807},
        std::vector<std::int64_t>(64, 0),
    };
    int k = 0;
    for (const std::vector<std::int64_t>& plane : planes) {
        Bytes head;
        // The count is a little-endian u32. The target takes it modulo 65537, and every count here
        // is at most 64, so it is read back unchanged.
        append_u32_le(head, static_cast<std::uint32_t>(plane.size()));
        const std::string name = "plane" + std::to_string(k++);
        out.write("coefficients_marked", name, joined(head, encode_coefficients_marked(plane)));
        out.write("coefficients_plain", name, joined(head, encode_coefficients(plane)));
    }
}

void write_round_trips(CorpusWriter& out) {
    // width-1, height-1, channels-1, depth (0: 8, 1: 10, 2: 16), quality-1, flags, preset, codec,
    // tile size - 16, threads, metadata length; then samples.
    const Bytes options[] = {
        {19, 11, 2, 0, 7, 3, 0, 0, 0, 2, 2, 'm', 'd'},
        {16, 16, 0, 2, 4, 0, 0, 4, 0, 0, 0},
        {7, 30, 3, 0, 9, 1, 1, 3, 0, 0, 0},
        {24, 5, 1, 1, 2, 1, 0, 2, 16, 0, 0},
        {3, 3, 0, 0, 0, 0, 2, 1, 0, 0, 0},
    };
    // Every sample image has one channel with 8-bit samples. Only its bytes are appended after the
    // option bytes, which carry their own sizes and depth.
    const Image samples[] = {make_image(10, 10, 1, 8, Content::gradient), make_image(8, 8, 1, 8, Content::noise),
                             make_image(12, 10, 1, 8, Content::flat), make_image(9, 9, 1, 8, Content::noise),
                             make_image(4, 4, 1, 8, Content::gradient)};
    // Pairs options[k] with samples[k]. The first option set ends with metadata length 2, followed
    // by the metadata 'm', 'd'.
    for (int k = 0; k < 5; ++k) out.write("round_trip", "image" + std::to_string(k), joined(options[k], samples[k].bytes));
}

void write_crc_inputs(CorpusWriter& out) {
    // Lengths 15, 16 and 17 straddle one 16-byte block, which the folding check in crc32.cpp
    // consumes in multiples of. The longer inputs span many blocks plus a tail.
    const std::uint32_t lengths[] = {0, 1, 15, 16, 17, 63, 200, 700};
    std::mt19937 rng(7);
    for (const std::uint32_t n : lengths) {
        Bytes bytes(n);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
        out.write("crc32", "bytes" + std::to_string(n), bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output directory, is required; otherwise the usage is printed and
    // the program returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    CorpusWriter out{std::filesystem::path(argv[1])};
    // Each writer fills its own target directories, so rerunning into the same DIR rewrites the
    // same file names.
    write_containers(out);
    write_tile_payloads(out);
    write_coefficient_streams(out);
    write_round_trips(out);
    write_crc_inputs(out);
    return 0;
}
