// fontconfig and poppler keep a little memory to the end (configuration and
// font caches); their frames carry no frame pointers, so only the
// libraries' names can match them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpoppler.so\n";
}
