#pragma once
// Turns the optional `token` argument of encode_image and decode_image into the
// ProgressCallbacks record that the pipeline takes.

#include <pybind11/pybind11.h>

#include <memory>

#include "codec/progress_callbacks.hpp"
#include "operation_token.hpp"

namespace tesk::v2::module {

// The link of one call to the token it was given: a shared owner that keeps the token's state
// alive until the call, and every worker thread of it, is done, and the callbacks over that
// state. Keep it alive for the whole pipeline call.
struct TokenCallbacks {
    std::shared_ptr<PyOperationToken> state;  // null when no token was given
    ProgressCallbacks callbacks;

    // What the options' `callbacks` field takes: null when no token was given.
    const ProgressCallbacks* record() const noexcept { return state ? &callbacks : nullptr; }
};

// None gives no callbacks. Any other object must be an OperationToken (a subclass instance
// too) whose initialiser has run; anything else throws pybind11::cast_error, which reaches
// Python as RuntimeError: "Unable to cast Python instance of type ..." for another type,
// "Unable to cast from non-held to held instance ..." for an uninitialised token.
// Call with the interpreter lock held, before it is released for the pipeline.
TokenCallbacks token_callbacks(pybind11::handle token);

}  // namespace tesk::v2::module
