// Leaks that are the libraries' own and bounded, silenced so that real leaks stay visible:
// Pango 1.50 keeps each font map's fontconfig configuration; JavaScriptCore and WebKit keep
// the atoms and globals of the process-wide engine they start with the first web view. GTK's
// file chooser leaves queries of its folders running on GIO's worker threads when it closes,
// and what they hold at exit is seen only as GLib's own allocation (GLib keeps no frame
// pointers, so the stack ends there).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\nleak:libglib-2.0.so\n";
}

// GCC's address sanitizer runtime (up to GCC 13) takes the thread-local block of a library
// opened at run time (WebKit, with the first webview page) for one with a pre-2.25 glibc header
// whenever the block starts 16 bytes into a page; the leak check at exit then reads a range
// that is no memory and dies ("Tracer caught signal 11"). Without that bookkeeping the blocks
// are still found: glibc's own pointers to them lie in each thread's static TLS, which the
// check scans. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
