#include "base/crypto_library.hpp"

#include "base/library_table.hpp"

namespace base {

namespace {

const LoadedTable<CryptoLibrary>& loaded()
{
    static const auto once = [] {
        auto out = load_library_table<CryptoLibrary>("libcrypto.so.3", [](LibraryLoad& load, CryptoLibrary& table) {
#define OSTREL_CRYPTO_RESOLVE(name) load.resolve(table.name, #name);
            OSTREL_CRYPTO_CALLS(OSTREL_CRYPTO_RESOLVE)
#undef OSTREL_CRYPTO_RESOLVE
        });
        // Threads still working when the program ends (a download, a check, a transfer) hold
        // OpenSSL state: its clean-up at exit would free that state under them. Set before
        // any other use of the library, here or in a library that brings it.
        if (!out.problem && out.table.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
            out.problem = "libcrypto.so.3 could not be set up";
        return out;
    }();
    return once;
}

} // namespace

const CryptoLibrary& crypto() { return loaded().loaded(); }

void load_crypto_first() { (void)loaded(); }

} // namespace base
