// Mesa's EGL keeps about 1.6 KB per off-screen window surface after the surface is destroyed
// (plain SDL_CreateWindow + SDL_DestroyWindow with SDL_WINDOW_OPENGL shows it too). Only
// allocations made while the os layer creates a native window are excused; that the window itself
// is destroyed is checked by the tests through SDL. The full unwind lets the suppression see our
// frame below the driver's (which has no frame pointers).
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:CreateNativeWindow\n"; }
