#pragma once
// Exported functions of the suite's shared libraries: C linkage, visible,
// and the calling convention of the original 32-bit Windows build (stdcall),
// which is the default convention here.
#define VELA_EXPORT extern "C" __attribute__((visibility("default")))
#define VELA_STDCALL
