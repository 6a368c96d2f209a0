// The sanitizer build: the toolkit and the engine keep process-wide caches (fonts,
// atoms, type data) that are never freed before exit. Leaks whose stack passes through
// these libraries are theirs; a leak of our own still shows. Their stacks are only
// complete with the slow unwinder (the libraries are built without frame pointers).
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libdbus-1.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n";
}
