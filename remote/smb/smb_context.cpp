/*
 * Opens libsmbclient contexts that are already logged in to a share. client_configuration()
 * settles one private smb.conf for the process, and open_smb_context() takes a configuration path
 * in its settings, sets the options, initialises the context and then opens the share as a probe.
 * During that opening the library calls give_credentials(), which finds the caller's SmbLogin
 * through the context's user data. A failed step frees the context, so the caller owns one only on
 * success.
 */
#include "remote/smb/smb_context.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/wipe.hpp"

namespace remote_smb {

namespace {

void copy_field(const std::string& from, char* to, int length)
{
    // With no room even for the terminator nothing is written; length - 1 would otherwise turn
    // into a huge size_t below.
    if (length <= 0)
        return;
    // One byte is kept for the terminator and what does not fit is cut: "alice" into 4 bytes
    // becomes "ali".
    std::size_t n = std::min<std::size_t>(from.size(), static_cast<std::size_t>(length - 1));
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void give_credentials(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroup_length, char* user,
                      int user_length, char* password, int password_length)
{
    auto* login = static_cast<SmbLogin*>(smbclient().smbc_getOptionUserData(context));
    // Without a domain the buffer keeps the workgroup the library put there.
    if (!login->domain.empty())
        copy_field(login->domain, workgroup, workgroup_length);
    copy_field(login->user, user, user_length);
    copy_field(login->password, password, password_length);
}

} // namespace

SmbLogin::~SmbLogin() { base::wipe(password); }

// Written by the program for itself, so that neither the system's smb.conf nor the user's can
// bring back SMB1 or Kerberos.
base::Result<std::string> client_configuration()
{
    static std::once_flag once;
    static base::Result<std::string> written = base::fail("SMB client configuration not written");
    // The first outcome, path or error, is kept: later calls return it without another try, and
    // threads arriving meanwhile wait here.
    std::call_once(once, [] {
        // One folder of the user's own, reused by every run: the runtime folder when there is one.
        // A folder someone else made, or a link in its place, could feed the client their
        // settings: then a new folder of ours beside it.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        std::filesystem::path name = runtime && *runtime
            ? std::filesystem::path(runtime) / "ostrel-smb"
            : std::filesystem::temp_directory_path(error) / ("ostrel-smb-" + std::to_string(::getuid()));
        auto claimed = base::claim_private_folder(name);
        if (!claimed) {
            written = base::fail("Writing the SMB client configuration: " + claimed.error().chain());
            return;
        }
        // The claimed folder can differ from the name asked for, so the file and the directory
        // settings all use the returned path.
        const std::filesystem::path folder = *claimed;
        std::string text = "[global]\n"
                           "  client min protocol = SMB2_02\n"
                           "  client max protocol = SMB3\n"
                           "  client ipc min protocol = SMB2_02\n"
                           "  client use kerberos = off\n"
                           "  client signing = if_required\n"
                           "  client smb encrypt = if_required\n"
                           "  lock directory = " + folder.string() + "\n"
                           "  state directory = " + folder.string() + "\n"
                           "  cache directory = " + folder.string() + "\n"
                           "  private dir = " + folder.string() + "\n";
        auto file = folder / "smb.conf";
        if (auto saved = base::write_file_atomic(file, text); !saved)
            written = base::fail("Writing the SMB client configuration: " + saved.error().message());
        else
            written = file.string();
    });
    return written;
}

base::Result<SMBCCTX*> open_smb_context(const SmbclientLibrary& smb, const SmbContextSettings& settings, SmbLogin& login)
{
    SMBCCTX* context = smb.smbc_new_context();
    if (!context)
        return base::fail("Starting the SMB client: " + std::string(std::strerror(errno)));
    smb.smbc_setConfiguration(context, settings.configuration.c_str());
    // The callback has no other way to the login, so it is attached before anything can ask for
    // it.
    smb.smbc_setOptionUserData(context, &login);
    smb.smbc_setFunctionAuthDataWithContext(context, give_credentials);
    smb.smbc_setOptionUseKerberos(context, false);
    smb.smbc_setOptionFallbackAfterKerberos(context, true);
    smb.smbc_setOptionNoAutoAnonymousLogin(context, true);
    smb.smbc_setOptionProtocols(context, "SMB2_02", "SMB3");
    smb.smbc_setPort(context, static_cast<std::uint16_t>(settings.port));
    smb.smbc_setTimeout(context, static_cast<int>(settings.timeout.count()));
    if (!smb.smbc_init_context(context)) {
        // Freeing the context may change errno, so it is saved first.
        int error = errno;
        smb.smbc_free_context(context, 1);
        return base::fail("Starting the SMB client: " + std::string(std::strerror(error)));
    }
    // Initialising does not contact the server: a wrong host, share or password shows up only
    // here.
    SMBCFILE* top = smb.smbc_getFunctionOpendir(context)(context, settings.address.c_str());
    if (!top) {
        int error = errno;
        smb.smbc_free_context(context, 1);
        return base::fail(std::strerror(error));
    }
    // Closes only the listing; the context keeps its connection for the calls that follow.
    smb.smbc_getFunctionClosedir(context)(context, top);
    return context;
}

} // namespace remote_smb
