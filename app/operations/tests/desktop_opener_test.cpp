// The system opener of web and mail addresses: the launchers in their order, each tried until
// one ends with status 0, through stub launchers on a PATH of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "app/operations/desktop_opener.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Points PATH at a folder of stub launchers for the test's life.
class StubLaunchers {
public:
    // PATH holds nothing but the temporary folder, so launchers installed on the machine cannot be
    // found. The stubs still run, because their interpreter is named by an absolute path and their
    // loop needs no program from PATH.
    StubLaunchers()
    {
        // getenv points into the environment, which setenv may overwrite, so the old value is
        // copied into m_old before PATH is replaced.
        const char* old = std::getenv("PATH");
        m_old = old ? old : "";
        ::setenv("PATH", m_dir.path().c_str(), 1);
    }
    // The destructor body runs before the members are destroyed, so PATH is back before m_dir goes
    // away.
    ~StubLaunchers() { ::setenv("PATH", m_old.c_str(), 1); }
    // A launcher that writes its arguments, one a line, to "{name}.args" and exits with `status`.
    void add(const std::string& name, int status)
    {
        fs::path script = m_dir.path() / name;
        // The unnamed stream closes at the end of this statement. That matters, since Linux
        // refuses to execute a file that is still open for writing. Inside the script, "$@" in
        // quotes keeps an argument with spaces on one line.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"" << (m_dir.path() / (name + ".args")).string()
                              << "\"\nexit " << status << "\n";
        ::chmod(script.c_str(), 0755);
    }
    // A launcher that never ran leaves no file, and the failed stream reads as an empty string.
    std::string args(const std::string& name) const
    {
        std::ifstream in(m_dir.path() / (name + ".args"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The redirection creates the file even when there are no arguments, so its existence alone
    // tells that the stub was started.
    bool ran(const std::string& name) const { return fs::exists(m_dir.path() / (name + ".args")); }

private:
    base::testing::TempDir m_dir;
    std::string m_old;
};

TEST(SystemOpener, LaunchersAreTriedInOrderUntilOneSucceeds)
{
    // The space and the semicolon would split this into several words or a second command if a
    // shell ever parsed it. The checks on args() below rely on that.
    const std::string url = "https://example.com/a b?q=1;rm -rf";
    EXPECT_EQ(app::operations::url_launchers(),
              (std::vector<std::vector<std::string>> { { "xdg-open" }, { "gio", "open" }, { "gnome-open" }, { "kde-open6", "--" },
                  { "kde-open5", "--" }, { "kde-open", "--" } }));
    {
        // Each block has its own object, so PATH is restored before the next constructor saves it.
        StubLaunchers none;
        EXPECT_FALSE(app::operations::open_with_system_handler(url)) << "no launcher installed";
    }
    {
        StubLaunchers stubs;
        // The status 4 of xdg-open moves the search on to gio, which ends with 0. Both have then
        // received the address, gio after its fixed argument "open".
        stubs.add("xdg-open", 4);
        stubs.add("gio", 0);
        EXPECT_TRUE(app::operations::open_with_system_handler(url));
        EXPECT_EQ(stubs.args("xdg-open"), url + "\n");
        EXPECT_EQ(stubs.args("gio"), "open\n" + url + "\n") << "the address is one argument, never a shell's";
        EXPECT_FALSE(stubs.ran("gnome-open"));
    }
    {
        StubLaunchers stubs;
        // The launchers ahead of kde-open5 are missing here, and a missing one is passed over just
        // like one that fails.
        stubs.add("kde-open5", 0);
        EXPECT_TRUE(app::operations::open_with_system_handler("mailto:a@example.com"));
        EXPECT_EQ(stubs.args("kde-open5"), "--\nmailto:a@example.com\n");
    }
    {
        StubLaunchers stubs;
        stubs.add("xdg-open", 3);
        stubs.add("kde-open", 1);
        EXPECT_FALSE(app::operations::open_with_system_handler(url)) << "every launcher failed";
    }
}

TEST(SystemOpener, OnlyWebAndMailAddressesAreOpenable)
{
    struct Case {
        const char* text;
        bool openable;
    } cases[] = {
        { "https://example.com/x", true }, { "HTTP://example.com", true }, { "mailto:a@b.c", true },
        { "file:///etc/passwd", false }, { "javascript:alert(1)", false }, { "https:///x", false }, { "http:", false },
        { "https://a.com/\nx", false }, { "ostrel://pub.ext/x", false }, { "-https://x", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::operations::is_openable_external_url(c.text), c.openable) << c.text;
}

TEST(SystemOpener, RichTextLinksKeepOnlyWebAndMailTargetsInTheirNormalForm)
{
    // Scheme and host are lower-cased while path, query and fragment keep their case, and an empty
    // path becomes "/", also in front of a query. A mail address stays as written. A space is
    // refused here, although open_with_system_handler is handed one in the first test.
    struct Case {
        const char* target;
        std::optional<std::string> link;
    } cases[] = {
        { "https://Example.COM/Docs?q=A#Top", "https://example.com/Docs?q=A#Top" },
        { "HTTP://example.com", "http://example.com/" },
        { "http://example.com?x", "http://example.com/?x" },
        { "mailto:Someone@Example.com", "mailto:Someone@Example.com" },
        { "ftp://example.com/file", std::nullopt },
        { "file:///etc/passwd", std::nullopt },
        { "docs/readme.md", std::nullopt },
        { "#usage", std::nullopt },
        { "command:workbench.action.quit", std::nullopt },
        { "https://example.com/a b", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::operations::resolve_rich_text_link(c.target), c.link) << c.target;
}

} // namespace
