#include "app/git/libgit2_library.hpp"

#include "base/crypto_library.hpp"
#include "base/library_table.hpp"

namespace app::git::lg {

namespace {

const base::LoadedTable<Libgit2>& loaded()
{
    static const auto once = [] {
        // It brings OpenSSL, which is set up the program's way before the library's first use.
        base::load_crypto_first();
        auto out = base::load_library_table<Libgit2>("libgit2.so.1.5", [](base::LibraryLoad& load, Libgit2& table) {
#define OSTREL_LIBGIT2_RESOLVE(name) load.resolve(table.name, #name);
            OSTREL_LIBGIT2_CALLS(OSTREL_LIBGIT2_RESOLVE)
#undef OSTREL_LIBGIT2_RESOLVE
        });
        // Once, before any other call: libgit2's set-up is not safe beside other calls into it.
        if (!out.problem && out.table.git_libgit2_init() < 0)
            out.problem = "Could not set up libgit2";
        return out;
    }();
    return once;
}

} // namespace

base::Result<const Libgit2*> load_libgit2() { return loaded().get(); }

const Libgit2& libgit2() { return loaded().loaded(); }

} // namespace app::git::lg
