// Leaks that are not the program's: fontconfig keeps its parsed configuration until
// the process ends, and Qt keeps every touch device registered (the test's synthetic
// one and Qt Quick's pointer device for it) for the life of the process; libdbus keeps a
// message buffer of the accessibility bus connection that the xcb platform opens. Read by
// LeakSanitizer in sanitized builds; unused otherwise.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:QTest::createTouchDevice\n"
           "leak:QQuickPointerDevice::touchDevice\n";
}
