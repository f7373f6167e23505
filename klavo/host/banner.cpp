// Run as a program, the module file only says what it is and fails. This path runs before any of the
// module's constructors and without libc's start-up, so it uses nothing but raw system calls.
#include <cstddef>

#include "klavo/host/interp.h"  // generated: KLAVO_INTERP, the dynamic loader of this machine

extern "C" {

__attribute__((section(".interp"), used)) const char ModuleInterp[] = KLAVO_INTERP;

namespace {
constexpr char Banner[] = "ProBoard SDK 2.10\n";
}

#if defined(__x86_64__)
__attribute__((noreturn, used, no_sanitize("address", "undefined"), force_align_arg_pointer)) void ModuleBanner() {
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(1L), "D"(1L), "S"(Banner), "d"(sizeof Banner - 1)
               : "rcx", "r11", "memory");
  (void)result;  // nothing to do about a failed write: the exit code says it all
  asm volatile("syscall" : : "a"(231L), "D"(1L) : "rcx", "r11", "memory");
  __builtin_unreachable();
}
#elif defined(__aarch64__)
__attribute__((noreturn, used, no_sanitize("address", "undefined"))) void ModuleBanner() {
  register long x0 asm("x0") = 1;
  register const char* x1 asm("x1") = Banner;
  register long x2 asm("x2") = sizeof Banner - 1;
  register long x8 asm("x8") = 64;  // write
  asm volatile("svc 0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
  register long y0 asm("x0") = 1;
  register long y8 asm("x8") = 94;  // exit_group
  asm volatile("svc 0" : : "r"(y0), "r"(y8) : "memory");
  __builtin_unreachable();
}
#else
#error "ModuleBanner: no raw system calls for this machine"
#endif

}  // extern "C"
