/*
 * Resolves libsmbclient's entry points at run time into one table. A function-local static holds
 * the outcome, so both accessors share a single load, even when several threads ask first at the
 * same moment.
 */
#include "remote/smb/smbclient_library.hpp"

#include "base/library_table.hpp"

namespace remote_smb {

namespace {

const base::LoadedTable<SmbclientLibrary>& loaded()
{
    static const auto once = base::load_library_table<SmbclientLibrary>(
        "libsmbclient.so.0", [](base::LibraryLoad& load, SmbclientLibrary& table) {
#define OSTREL_SMBCLIENT_RESOLVE(name) load.resolve(table.name, #name);
            OSTREL_SMBCLIENT_CALLS(OSTREL_SMBCLIENT_RESOLVE)
#undef OSTREL_SMBCLIENT_RESOLVE
        });
    return once;
}

} // namespace

base::Result<const SmbclientLibrary*> load_smbclient() { return loaded().get(); }

const SmbclientLibrary& smbclient() { return loaded().loaded(); }

} // namespace remote_smb
