// The OperationToken class: a caller's handle for following and cancelling encode_image and
// decode_image calls. Its state is shared with every running call given the token.
#include <cstdint>
#include <memory>
#include <string>

#include "operation_token.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace tesk::v2::module {
namespace {

// Members take `self` as its holder: an instance whose initialiser never ran then fails with
// the binding layer's RuntimeError instead of reaching state that was never constructed.
using Token = std::shared_ptr<PyOperationToken>;

}  // namespace

void register_operation_token(py::module_& m) {
    py::class_<PyOperationToken, Token>(m, "OperationToken")
        .def(py::init<>())
        .def("cancel", [](const Token& token) { token->cancelled.store(true); })
        .def("reset", [](const Token& token) { token_reset(*token); })
        .def_property_readonly("cancelled", [](const Token& token) { return token->cancelled.load(); })
        .def_property_readonly("completed", [](const Token& token) { return token->completed.load(); })
        .def_property_readonly("total", [](const Token& token) { return token->total.load(); })
        .def_property_readonly("stage", [](const Token& token) { return token_stage(*token); });
}

}  // namespace tesk::v2::module
