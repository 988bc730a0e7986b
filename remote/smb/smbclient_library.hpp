// libsmbclient brings most of Samba with it, some eighty shared objects: linked with the
// program, their loading held every start's first window back. It is loaded with the first
// SMB connection instead, and every call into it goes through this table.
#pragma once

#include <libsmbclient.h>

#include "base/result.hpp"

namespace remote_smb {

#define OSTREL_SMBCLIENT_CALLS(X)                                                                                      \
    X(smbc_free_context)                                                                                               \
    X(smbc_getFunctionClose)                                                                                           \
    X(smbc_getFunctionClosedir)                                                                                        \
    X(smbc_getFunctionFstat)                                                                                           \
    X(smbc_getFunctionLseek)                                                                                           \
    X(smbc_getFunctionMkdir)                                                                                           \
    X(smbc_getFunctionOpen)                                                                                            \
    X(smbc_getFunctionOpendir)                                                                                         \
    X(smbc_getFunctionRead)                                                                                            \
    X(smbc_getFunctionReaddirPlus)                                                                                     \
    X(smbc_getFunctionRename)                                                                                          \
    X(smbc_getFunctionRmdir)                                                                                           \
    X(smbc_getFunctionSplice)                                                                                          \
    X(smbc_getFunctionStat)                                                                                            \
    X(smbc_getFunctionUnlink)                                                                                          \
    X(smbc_getFunctionWrite)                                                                                           \
    X(smbc_getOptionUserData)                                                                                          \
    X(smbc_init_context)                                                                                               \
    X(smbc_new_context)                                                                                                \
    X(smbc_setConfiguration)                                                                                           \
    X(smbc_setFunctionAuthDataWithContext)                                                                             \
    X(smbc_setOptionFallbackAfterKerberos)                                                                             \
    X(smbc_setOptionNoAutoAnonymousLogin)                                                                              \
    X(smbc_setOptionProtocols)                                                                                         \
    X(smbc_setOptionUseKerberos)                                                                                       \
    X(smbc_setOptionUserData)                                                                                          \
    X(smbc_setPort)                                                                                                    \
    X(smbc_setTimeout)

struct SmbclientLibrary {
#define OSTREL_SMBCLIENT_MEMBER(name) decltype(&::name) name = nullptr;
    OSTREL_SMBCLIENT_CALLS(OSTREL_SMBCLIENT_MEMBER)
#undef OSTREL_SMBCLIENT_MEMBER
};

// Loads the library on the first call and keeps it for the process; an error names the
// library and says why it did not load.
base::Result<const SmbclientLibrary*> load_smbclient();

// The loaded library, for code that runs only once a context exists.
const SmbclientLibrary& smbclient();

} // namespace remote_smb
