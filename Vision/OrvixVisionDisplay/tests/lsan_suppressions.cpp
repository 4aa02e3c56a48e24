// Leaks that are not the display's: Qt's offscreen platform plugin keeps the screens it
// registers until the process ends, after the application object is gone. Read by
// LeakSanitizer in sanitized builds; unused otherwise.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
