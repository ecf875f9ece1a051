// Linked into each program that loads the stand-in, not into the stand-in's
// shared library: AddressSanitizer reads its default options from the
// program (a library loaded after it is not asked).
//
// The busy-engine guard catches processor accesses with its own SIGSEGV
// handler, which AddressSanitizer must let the program install.
extern "C" __attribute__((weak)) const char *__asan_default_options() {
    return "allow_user_segv_handler=1:handle_segv=1";
}
