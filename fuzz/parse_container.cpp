// parse_container on arbitrary bytes: it either throws one of its documented errors or returns
// an index whose every payload lies inside the bytes, after the index, one entry per grid cell.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "codec/container.hpp"
#include "fuzz_input.hpp"

using namespace tesk::v2;
using tesk::fuzz::expect_error;
using tesk::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ContainerInfo info;
    try {
        info = parse_container(data, size);
    } catch (const std::exception& e) {
        const std::type_info& runtime = typeid(std::runtime_error);
        expect_error(e, {{runtime, "not a supported TSK2 container"},
                         {runtime, "invalid TSK2 properties"},
                         {runtime, "truncated TSK2 index"},
                         {runtime, "TSK2 tile count mismatch"},
                         {runtime, "invalid TSK2 tile entry"}});
        return 0;
    }
    if (info.entries.size() != tile_grid_count(info.width, info.height, info.tile_size)) fail("entry count");
    const std::uint64_t first_payload =
        kContainerHeaderSize + info.metadata.size() + kIndexEntrySize * info.entries.size();
    for (const TileEntry& e : info.entries) {
        if (e.offset < first_payload || e.offset > size || e.payload_length > size - e.offset) fail("payload range");
        if (!e.payload.empty()) fail("payload filled");
    }
    return 0;
}
