/*
 * Builds one call's link from its token: None leaves it empty, and any other object is cast to a
 * shared owner whose pointer becomes the callbacks' user argument.
 */
#include "token_callbacks.hpp"

namespace tesk::v2::module {

TokenCallbacks token_callbacks(pybind11::handle token) {
    TokenCallbacks link;
    if (token.is_none()) return link;
    link.state = token.cast<std::shared_ptr<PyOperationToken>>();
    link.callbacks.user = link.state.get();
    link.callbacks.cancelled = &token_is_cancelled;
    link.callbacks.progress = &token_report_progress;
    return link;
}

}  // namespace tesk::v2::module
