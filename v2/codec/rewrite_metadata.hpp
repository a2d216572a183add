#pragma once
// The metadata-rewrite pipeline: a TSK2 container written anew with other metadata.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/operation_status.hpp"

namespace tesk::v2 {

// Parses the `size` container bytes at `data`, replaces the metadata (at most 16 MiB, checked
// before the container is looked at: status 1 "metadata is too large") and writes the container
// again with every payload copied unchanged, laid out back to back in index order with fresh
// offsets, lengths and CRC-32s. Recorded CRCs are not verified.
//
// Index entries may name overlapping payload ranges, and each is copied in full. So that a small
// container cannot demand an output far larger than itself, the payload lengths together may not
// exceed `size`: beyond that (a total no container with disjoint payloads can reach, since its
// payloads all lie after the index inside the given bytes) the call fails with status 3
// "bad allocation" before any payload is copied.
//
// Never throws: 1 invalid argument, 2 for a container the reader refuses (its message), 3 for
// allocation failures. `out` is replaced on success and left untouched on failure.
OperationStatus rewrite_metadata_core(const std::uint8_t* data, std::uint64_t size, const std::string& metadata,
                                      std::vector<std::uint8_t>& out);

}  // namespace tesk::v2
