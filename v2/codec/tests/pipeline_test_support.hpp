#pragma once
// Support for the pipeline tests: small synthetic images (noise, smooth gradients, flat
// graphics), a progress receiver that records every report and caller output storage.

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "codec/image_view.hpp"
#include "codec/output_storage.hpp"
#include "codec/progress_callbacks.hpp"

namespace tesk::v2::test_images {

struct Image {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0, height = 0;
    std::uint8_t channels = 0, bytes_per_sample = 0;

    ImageView view() const {
        return ImageView{bytes.data(), width, height, channels, bytes_per_sample,
                         std::uint64_t{width} * channels * bytes_per_sample};
    }
};

enum class Content { noise, gradient, flat };

// Samples are limited to `bits` significant bits (8, 10 or 16).
inline Image make(std::uint32_t w, std::uint32_t h, std::uint8_t channels, std::uint8_t bits, Content content,
                  std::uint32_t seed = 1) {
    Image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.bytes_per_sample = bits == 8 ? 1 : 2;
    const std::uint32_t max = (1u << bits) - 1;
    std::mt19937 rng(seed);
    img.bytes.reserve(std::uint64_t{w} * h * channels * img.bytes_per_sample);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint8_t c = 0; c < channels; ++c) {
                std::uint32_t v = 0;
                switch (content) {
                    case Content::noise: v = rng() & max; break;
                    case Content::gradient: v = ((x * 3 + y * 2 + c * 17) * (max / 255 + 1)) & max; break;
                    case Content::flat: v = (((x / 8 + y / 8) % 3) * 97 + c * 31) & max; break;
                }
                img.bytes.push_back(static_cast<std::uint8_t>(v));
                if (img.bytes_per_sample == 2) img.bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            }
    return img;
}

// Caller storage for a pipeline's output: a buffer of its own (filled with 0xAB first), or
// none (nullptr) to have the pipeline fall back to its own; kept after a failure unless
// `discarded`.
class VectorStorage final : public OutputStorage {
public:
    explicit VectorStorage(bool supply, bool discarded = false) : supply_(supply), discarded_(discarded) {}
    std::uint8_t* provide(std::uint64_t size) noexcept override {
        ++calls;
        if (!supply_) return nullptr;
        bytes.assign(size, 0xAB);
        return bytes.data();
    }
    bool discarded_on_failure() const noexcept override { return discarded_; }
    std::vector<std::uint8_t> bytes;
    int calls = 0;

private:
    bool supply_;
    bool discarded_;
};

}  // namespace tesk::v2::test_images

namespace tesk::v2 {

// Records every progress report as "stage done/total" and answers the cancellation query.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> seen;
    bool cancel = false;

    ProgressCallbacks callbacks() {
        ProgressCallbacks cb;
        cb.user = this;
        cb.cancelled = [](void* u) { return static_cast<Reports*>(u)->cancel; };
        cb.progress = [](void* u, const char* stage, std::uint64_t done, std::uint64_t total) {
            auto* r = static_cast<Reports*>(u);
            std::lock_guard<std::mutex> lock(r->mutex);
            r->seen.push_back(std::string(stage) + " " + std::to_string(done) + "/" + std::to_string(total));
        };
        return cb;
    }
};

}  // namespace tesk::v2
