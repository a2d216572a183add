#pragma once

namespace tesk::v2 {

// What the processor and the operating system allow, probed once per process.
struct CpuFeatures {
    bool avx2 = false;       // AVX2 usable, with the OS saving the 256-bit register state
    bool pclmulqdq = false;  // carry-less multiply present (probed independently of avx2)
};

// The process-wide record; the first call probes, later calls return the same record.
const CpuFeatures& detect_cpu_features();

// The probe itself, exposed so tests can check it against the recorded flags.
CpuFeatures probe_cpu_features();

}  // namespace tesk::v2
