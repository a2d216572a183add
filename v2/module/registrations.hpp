#pragma once
// One registration function per module function (or class), each defined in the file that
// binds it. module.cpp calls them in the module's registration order.

#include <pybind11/pybind11.h>

namespace tesk::v2::module {

void register_operation_token(pybind11::module_& m);
void register_runtime_info(pybind11::module_& m);
void register_classify(pybind11::module_& m);
void register_encode_predictive(pybind11::module_& m);
void register_decode_predictive(pybind11::module_& m);
void register_encode_palette(pybind11::module_& m);
void register_decode_palette(pybind11::module_& m);
void register_wavelet_forward(pybind11::module_& m);
void register_wavelet_inverse(pybind11::module_& m);
void register_crc32(pybind11::module_& m);
void register_write_container(pybind11::module_& m);
void register_inspect_container(pybind11::module_& m);
void register_encode_image(pybind11::module_& m);
void register_decode_image(pybind11::module_& m);
void register_compare_images(pybind11::module_& m);
void register_rewrite_metadata(pybind11::module_& m);

}  // namespace tesk::v2::module
