// Pango 1.50 keeps a reference to a font map's fontconfig configuration that it never releases,
// so every text system made by a test leaks its configuration at exit. Window tests that show a
// video's poster load libmpv, which keeps process-wide state once loaded (and so do the SRT and
// GnuTLS libraries it brings), as in the viewers' tests. The leaks are theirs and bounded;
// silence them so that real leaks stay visible.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libmpv.so\nleak:libsrt-gnutls.so\nleak:libgnutls.so\n";
}

// A window test that opens a webview loads WebKit at run time, as the program does: the same
// sanitizer setting as the program's (app/webview/tests/lsan_suppressions.cpp) keeps the leak
// check at exit from reading a thread-local block GCC's runtime mistook for an old glibc one.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
