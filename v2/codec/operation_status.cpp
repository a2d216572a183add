/*
 * Builds a status from an exception's message, and gives each pipeline its code for unclassified
 * errors and tells whether cancellation keeps code 5.
 */
#include "codec/operation_status.hpp"

namespace tesk::v2 {

OperationStatus status_from_exception(std::uint8_t code, const std::exception& error) {
    return OperationStatus{code, error.what()};
}

namespace detail {

std::uint8_t other_failure_code(Pipeline pipeline) {
    switch (pipeline) {
        case Pipeline::encode:
        case Pipeline::compare:
            return 4;
        case Pipeline::decode:
        case Pipeline::rewrite_metadata:
            return 2;
    }
    // Only a value outside the four enumerators reaches here.
    return 4;
}

bool handles_cancellation(Pipeline pipeline) {
    return pipeline == Pipeline::encode || pipeline == Pipeline::decode;
}

}  // namespace detail
}  // namespace tesk::v2
