// The AVX2 build of the 9/7 lifting loops.
#include "codec/wavelet_lifting.hpp"
#include "codec/wavelet_lifting97_kernels.hpp"

namespace tesk::v2::lift97_avx2 {
#include "codec/wavelet_lifting97_loops.inc"
}  // namespace tesk::v2::lift97_avx2
