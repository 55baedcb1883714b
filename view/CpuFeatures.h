#pragma once
// Instruction sets beyond the build's baseline, asked of the processor once at
// run time, so one binary uses them where they exist and runs everywhere.
namespace lumaro {

bool CpuHasAvx2();
// AVX-512 with byte shuffles across the whole register (F, BW and VBMI).
bool CpuHasAvx512Vbmi();

}  // namespace lumaro
