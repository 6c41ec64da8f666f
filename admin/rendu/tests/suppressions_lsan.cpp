// Fontconfig keeps what it allocated while parsing its configuration files
// for the life of the process, and never frees part of it; the leak
// checker of the sanitizer build would report it against every test that
// loads a font. Only the library's own allocations are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
