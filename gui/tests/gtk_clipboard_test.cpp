// The GTK clipboard's asynchronous read: the request goes through the display server to
// whoever owns the CLIPBOARD selection and answers on the main loop. Needs a display (run
// under `xvfb-run -a`); skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "gui/platform/gtk/gtk_clipboard.hpp"

namespace {

using gui::ClipboardItem;
using Read = base::Result<std::optional<ClipboardItem>>;

// Runs the main loop until the request answers (or two seconds pass).
std::optional<Read> request(gui::gtk::GtkClipboardCache& cache)
{
    std::optional<Read> answer;
    cache.request([&](Read read) { answer = std::move(read); });
    for (int i = 0; i < 2000 && !answer; ++i)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    return answer;
}

TEST(GtkClipboard, RequestsAnswerFromTheSelectionsOwner)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    setenv("NO_AT_BRIDGE", "1", 0);
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "GTK cannot open the display";
    gui::gtk::GtkClipboardCache cache;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

    // Our own copy comes back with its metadata.
    cache.write({ "copied", "{\"kind\":\"lines\"}" });
    auto own = request(cache);
    ASSERT_TRUE(own && *own && **own);
    EXPECT_EQ(***own, (ClipboardItem { "copied", "{\"kind\":\"lines\"}" }));

    // Text another owner put there: the text alone, UTF-8 intact.
    gtk_clipboard_set_text(clipboard, "другой 𝄞", -1);
    auto other = request(cache);
    ASSERT_TRUE(other && *other && **other);
    EXPECT_EQ(***other, (ClipboardItem { "другой 𝄞" }));

    // Nobody owns the selection: an answer of nothing, not an error.
    gtk_clipboard_clear(clipboard);
    auto empty = request(cache);
    ASSERT_TRUE(empty && *empty);
    EXPECT_FALSE(**empty);
}

} // namespace
