// Pango 1.50 keeps a reference to a font map's fontconfig configuration that it never releases,
// so every text system made by a test leaks its configuration at exit. The leak is theirs and
// bounded (one configuration per text system); silence it so that real leaks stay visible.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
