// Lets a test that runs as root see permission errors: while the guard lives, the
// process's effective user is "nobody" and the given tree belongs to it. Outside root it
// does nothing. Only for single-threaded test bodies.
#pragma once

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace base::testing {

class Unprivileged {
public:
    static constexpr uid_t nobody = 65534;

    explicit Unprivileged(const std::filesystem::path& tree)
    {
        if (::geteuid() != 0)
            return;
        give(tree);
        m_active = ::setegid(nobody) == 0 && ::seteuid(nobody) == 0;
    }
    ~Unprivileged()
    {
        if (m_active) {
            [[maybe_unused]] int a = ::seteuid(0);
            [[maybe_unused]] int b = ::setegid(0);
        }
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // Whether permission checks now apply (false when root could not drop its rights).
    bool effective() const { return m_active || ::geteuid() != 0; }

private:
    static void give(const std::filesystem::path& tree)
    {
        std::error_code ec;
        [[maybe_unused]] int r = ::lchown(tree.c_str(), nobody, nobody);
        for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            r = ::lchown(it->path().c_str(), nobody, nobody);
        // The temporary folder's parents must let nobody through.
        for (auto p = tree.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
            struct stat st;
            if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
                ::chmod(p.c_str(), st.st_mode | S_IXOTH);
        }
    }

    bool m_active { false };
};

} // namespace base::testing
