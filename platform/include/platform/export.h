#pragma once
// Exported functions of the suite's shared libraries: C linkage, visible,
// and the calling convention of the original 32-bit Windows build (stdcall),
// which is the default convention here.
#define VELA_EXPORT extern "C" __attribute__((visibility("default")))
#define VELA_STDCALL

namespace platform {

// The body of every export: runs f and answers `failed` when anything is
// thrown, so that no exception crosses into the calling program.
template <typename F, typename R>
R guarded(F&& f, R failed) noexcept {
    try {
        return f();
    } catch (...) {
        return failed;
    }
}

}  // namespace platform
