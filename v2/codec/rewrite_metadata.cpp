#include "codec/rewrite_metadata.hpp"

#include <stdexcept>

#include "codec/container.hpp"

namespace tesk::v2 {

OperationStatus rewrite_metadata_core(const std::uint8_t* data, std::uint64_t size, const std::string& metadata,
                                      std::vector<std::uint8_t>& out) {
    return run_pipeline(Pipeline::rewrite_metadata, [&] {
        if (metadata.size() > kMaxMetadataBytes) throw std::invalid_argument("metadata is too large");
        ContainerInfo info = parse_container(data, size);
        info.metadata = metadata;

        // At most 2^24 entries of at most 2^32 - 1 bytes each: the sum fits in 64 bits.
        std::uint64_t payload_total = 0;
        for (const TileEntry& entry : info.entries) payload_total += entry.payload_length;
        if (payload_total > size) throw BadAllocation();

        // The reader has checked that every payload range lies inside the given bytes.
        for (TileEntry& entry : info.entries) {
            const std::uint8_t* begin = data + entry.offset;
            entry.payload.assign(begin, begin + entry.payload_length);
        }
        std::vector<std::uint8_t> container = serialize_container(info);
        out = std::move(container);
    });
}

}  // namespace tesk::v2
