#pragma once
// One registration function per module function, each defined in the file that binds it.
// module.cpp calls them in the module's registration order.

#include <pybind11/pybind11.h>

namespace tesk::v1::module {

void register_ycocg_forward(pybind11::module_& m);
void register_ycocg_inverse(pybind11::module_& m);
void register_haar_level(pybind11::module_& m);
void register_ihaar_level(pybind11::module_& m);
void register_calculate_checksum(pybind11::module_& m);
void register_block_xor(pybind11::module_& m);
void register_calculate_frame_diff(pybind11::module_& m);
void register_select_best_filters(pybind11::module_& m);
void register_parse_header(pybind11::module_& m);
void register_c_encode_lossy(pybind11::module_& m);
void register_c_decode_lossy(pybind11::module_& m);
void register_c_save_file(pybind11::module_& m);
void register_c_load_file(pybind11::module_& m);
void register_paeth_filter(pybind11::module_& m);
void register_tile_copy(pybind11::module_& m);
void register_untile_copy(pybind11::module_& m);

}  // namespace tesk::v1::module
