// The processor's feature query and the choice of the dispatch table.
#include "engine/math/VzMath.h"

#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

TVzCpuFlags QueryCpuFlags() {
  TVzCpuFlags flags = {false, false, false, false};
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    flags.Mmx = (edx >> 23) & 1u;
    flags.Sse = (edx >> 25) & 1u;
    flags.Sse2 = (edx >> 26) & 1u;
    flags.Sse3 = ecx & 1u;
  }
#endif
  return flags;
}

// Test hook: VZ_MATH_SCALAR=1 runs the whole process on the scalar table.
bool ScalarForcedByEnvironment() {
  const char* value = std::getenv("VZ_MATH_SCALAR");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Fills the table during static initialisation, before main, even if nothing used math yet.
[[maybe_unused]] const TVzMathTable& g_FilledAtStartUp = VzMathTable();

}  // namespace

const TVzCpuFlags& VzCpuFlags() {
  static const TVzCpuFlags Flags = QueryCpuFlags();
  return Flags;
}

const TVzMathTable& VzMathSelectTable(const TVzCpuFlags& Flags) {
  return Flags.Sse ? VzMathSimdTable() : VzMathScalarTable();
}

const TVzMathTable& VzMathStartUpTable() {
  return ScalarForcedByEnvironment() ? VzMathScalarTable() : VzMathSelectTable(VzCpuFlags());
}
