// Leaks that are the libraries' own and bounded, silenced so that real leaks stay visible:
// Pango 1.50 keeps each font map's fontconfig configuration; libxml2 (under librsvg) keeps
// the value of an entity whose expansion it refused in a hostile SVG; libmpv and its decoders
// keep process-wide state once loaded, and so do the SRT and GnuTLS libraries it brings.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:xmlParseEntityValue\nleak:libmpv.so\nleak:libsrt-gnutls.so\nleak:libgnutls.so\n";
}
