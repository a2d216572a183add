#pragma once
// Storage for a pipeline's output supplied by the caller, so that the output can be written
// where the caller wants it in the end (a language binding's own byte object) instead of
// being copied there afterwards.

#include <cstdint>

namespace tesk::v2 {

class OutputStorage {
public:
    virtual ~OutputStorage() = default;
    // Called at most once per pipeline call, on the calling thread, once the output size is
    // known: `size` writable bytes that stay valid until the call returns, or nullptr to have
    // the pipeline use its own output buffer instead.
    virtual std::uint8_t* provide(std::uint64_t size) noexcept = 0;
    // True when the caller throws the provided bytes away after a failed call: the pipeline
    // then leaves them as the failure found them instead of bringing them into its failure
    // state, which would be work over the whole output that nobody reads.
    virtual bool discarded_on_failure() const noexcept { return false; }
};

}  // namespace tesk::v2
