// Leaks that are the libraries' own and bounded, silenced so that real leaks stay visible:
// Pango 1.50 keeps each font map's fontconfig configuration; JavaScriptCore and WebKit keep
// the atoms and globals of the process-wide engine they start with the first web view.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n";
}
