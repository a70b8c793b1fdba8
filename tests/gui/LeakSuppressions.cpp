// The leak checker reads these when the program starts. Fontconfig keeps a cache it never
// frees, which Qt's font database loads for any window that shows text; it is not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
