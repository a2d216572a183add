#include "codec/tile_compression.hpp"

#include <stdexcept>

#include "codec/operation_status.hpp"
#include "codec/zstd_contexts.hpp"

namespace tesk::v2 {

int zstd_level(std::uint8_t preset) noexcept {
    switch (preset) {
        case 0:
            return 3;
        case 2:
            return 19;
        default:
            return 9;
    }
}

std::vector<std::uint8_t> compress_tile(const std::vector<std::uint8_t>& payload, std::uint8_t preset) {
    const int level = zstd_level(preset);
    ZSTD_CCtx* context = tls_compress_context();
    if (context == nullptr) throw BadAllocation();
    const std::size_t bound = ZSTD_compressBound(payload.size());
    if (ZSTD_isError(bound)) throw std::runtime_error(ZSTD_getErrorName(bound));
    // The frame is written into this thread's bound-sized buffer, kept like its zstd context,
    // and returned at its final size: a tile's frame holds no unused capacity (the encoder keeps
    // every tile's frame until the container is written) and no bound is zero-filled per call.
    thread_local std::vector<std::uint8_t> output;
    if (output.size() < bound) output.resize(bound);
    const std::size_t written =
        ZSTD_compressCCtx(context, output.data(), bound, payload.data(), payload.size(), level);
    if (ZSTD_isError(written)) throw std::runtime_error(ZSTD_getErrorName(written));
    return std::vector<std::uint8_t>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written));
}

UninitialisedBytes decompress_tile(const std::uint8_t* stored, std::size_t stored_length, std::uint32_t raw_length) {
    ZSTD_DCtx* context = tls_decompress_context();
    if (context == nullptr) throw BadAllocation();
    // Not cleared first: a frame that does not fill it exactly is refused below.
    UninitialisedBytes payload(raw_length);
    const std::size_t inflated =
        ZSTD_decompressDCtx(context, payload.data(), payload.size(), stored, stored_length);
    if (ZSTD_isError(inflated) || inflated != raw_length) throw std::runtime_error("invalid zstd tile payload");
    return payload;
}

}  // namespace tesk::v2
