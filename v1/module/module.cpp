// The tesk_cpp module: its entry and the registration of its sixteen functions, in order. The
// module has no docstring and no attributes besides its functions.
#include "common/module_entry.hpp"
#include "registrations.hpp"

TESK_PYBIND11_MODULE(tesk_cpp, m) {
    using namespace tesk::v1::module;
    register_ycocg_forward(m);
    register_ycocg_inverse(m);
    register_haar_level(m);
    register_ihaar_level(m);
    register_calculate_checksum(m);
    register_block_xor(m);
    register_calculate_frame_diff(m);
    register_select_best_filters(m);
    register_parse_header(m);
    register_c_encode_lossy(m);
    register_c_decode_lossy(m);
    register_c_save_file(m);
    register_c_load_file(m);
    register_paeth_filter(m);
    register_tile_copy(m);
    register_untile_copy(m);
}
