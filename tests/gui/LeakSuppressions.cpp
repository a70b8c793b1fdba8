// fontconfig keeps a few blocks of its configuration for the life of the process, which the
// leak checker reports once the application object is gone; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
