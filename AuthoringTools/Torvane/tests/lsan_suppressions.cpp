// Leaks that are not the program's: fontconfig keeps its parsed configuration until
// the process ends. Read by LeakSanitizer in sanitized builds; unused otherwise.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
