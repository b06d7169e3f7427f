// CPUID. Tests replace the answers through nthost/cpu.h.
#pragma once

#include "nt/base.h"

void __cpuid(int CPUInfo[4], int FunctionId);
void __cpuidex(int CPUInfo[4], int FunctionId, int SubFunctionId);
