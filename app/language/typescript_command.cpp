/*
 * Reads the program's own path from the /proc/self/exe link and returns failures as errors.
 */
#include "app/language/typescript_command.hpp"

namespace app::language {

namespace fs = std::filesystem;

base::Result<fs::path> running_executable()
{
    // With an error code passed in, a failed read is reported through `ec` instead of an
    // exception.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return base::fail(ec.message());
    return exe;
}

} // namespace app::language
