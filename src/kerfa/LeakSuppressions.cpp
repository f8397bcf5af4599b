// Linked only into sanitizer builds: the leak checker ignores what the
// geometry kernel allocates once per process (its allocator and tables).
extern "C" const char *__lsan_default_suppressions() { return "leak:libTK\n"; }
