// rewrite_metadata_core on arbitrary containers: the first input byte gives the length of the
// new metadata (0..31 bytes, taken next), the rest is the container. A rewrite that succeeds
// must be a container the reader accepts, with the new metadata, the same index in the same
// order, and the same payload bytes under correct CRCs.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/container.hpp"
#include "codec/crc32.hpp"
#include "codec/rewrite_metadata.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tesk::fuzz::InputReader in(data, size);
    std::string metadata;
    for (std::size_t n = in.u8() % 32; n > 0; --n) metadata.push_back(static_cast<char>(in.u8()));
    const std::uint8_t* container = in.rest();
    const std::size_t container_size = in.rest_size();

    std::vector<std::uint8_t> out;
    const OperationStatus status = rewrite_metadata_core(container, container_size, metadata, out);
    if (status.code == 1 || status.code > 3) fail("status code", status.message);
    if (status.code != 0) return 0;

    const ContainerInfo before = parse_container(container, container_size);
    ContainerInfo after;
    try {
        after = parse_container(out.data(), out.size());
    } catch (const std::exception& e) {
        fail("rewritten container refused", e.what());
    }
    if (after.metadata != metadata || after.flags != before.flags || after.bit_depth != before.bit_depth ||
        after.channels != before.channels || after.width != before.width || after.height != before.height ||
        after.tile_size != before.tile_size || after.entries.size() != before.entries.size())
        fail("header differs");
    for (std::size_t i = 0; i < after.entries.size(); ++i) {
        const TileEntry& a = after.entries[i];
        const TileEntry& b = before.entries[i];
        if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height || a.codec != b.codec ||
            a.compression != b.compression || a.format != b.format || a.raw_length != b.raw_length ||
            a.payload_length != b.payload_length)
            fail("index entry differs");
        if (std::memcmp(out.data() + a.offset, container + b.offset, a.payload_length) != 0)
            fail("payload differs");
        if (crc32_payload(out.data() + a.offset, a.payload_length) != a.crc32) fail("wrong CRC");
    }
    return 0;
}
