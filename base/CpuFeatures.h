#pragma once
// Instruction sets beyond the build's baseline, asked of the processor once at
// run time, so one binary uses them where they exist and runs everywhere.
namespace lumaro {

bool CpuHasAvx2();
// AVX-512 with byte shuffles across the whole register (F, BW and VBMI).
bool CpuHasAvx512Vbmi();

// The widest set the checks above may report, whatever the processor has.
// Tests lower it to run the narrower paths of a wide processor.
enum class TCpuLevel { Baseline, Avx2, Avx512Vbmi };
void LimitCpuLevel(TCpuLevel level);
TCpuLevel CpuLevelLimit();

}  // namespace lumaro
