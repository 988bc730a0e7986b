#include "app/runtimes/rnp_library.hpp"

#include "base/crypto_library.hpp"
#include "base/library_table.hpp"

namespace app::runtimes {

namespace {

const base::LoadedTable<RnpLibrary>& loaded()
{
    static const auto once = [] {
        // It brings OpenSSL, which is set up the program's way before the library's first use.
        base::load_crypto_first();
        return base::load_library_table<RnpLibrary>("librnp.so.0", [](base::LibraryLoad& load, RnpLibrary& table) {
#define OSTREL_RNP_RESOLVE(name) load.resolve(table.name, #name);
            OSTREL_RNP_CALLS(OSTREL_RNP_RESOLVE)
#undef OSTREL_RNP_RESOLVE
        });
    }();
    return once;
}

} // namespace

base::Result<const RnpLibrary*> load_rnp() { return loaded().get(); }

const RnpLibrary& rnp() { return loaded().loaded(); }

} // namespace app::runtimes
