// libsmbclient keeps a talloc block of its process-wide configuration until exit; the leak is
// Samba's and bounded, so it is silenced here to keep real leaks visible.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libtalloc.so\n";
}
