// The order of the per-frame duties, pinned through a host whose duties only record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/core/frame.hpp"

namespace {

using app::window::DutyEnd;

// Each duty becomes a member that appends its name to `ran` and does no other work, so after
// `run_frame_duties` the vector holds the duties called, in call order, repeats included.
struct RecordingHost {
    std::vector<std::string> ran;
    // Name of the one duty that answers EndFrame. The name is recorded before this is compared, so
    // the ending duty is itself the last entry in `ran`. A name that no duty carries lets the
    // frame run to its end.
    std::string end_at;
#define RECORD_DUTY(name, member)                                                                                     \
    DutyEnd member()                                                                                                   \
    {                                                                                                                  \
        ran.emplace_back(name);                                                                                        \
        return end_at == name ? DutyEnd::EndFrame : DutyEnd::Continue;                                                 \
    }
    // The members come from the program's own duty list, so a duty added there gets its recorder
    // here without an edit; `expected_order` and the counts in the tests are kept by hand.
    OSTREL_FRAME_DUTIES(RECORD_DUTY)
#undef RECORD_DUTY
};

// Position matters: moving, adding or renaming a duty has to be repeated here.
// "file-operation-outcome" is the 41st entry, which the early-end test counts on.
const std::vector<std::string> expected_order {
    "session-save-retry", "settings-and-extension-policy", "application-update-schedule", "panel-layouts",
    "native-extension-requests", "forwarded-urls", "data-transfer-expiry", "comment-threads",
    "processes-and-trusted-usage", "editor-views-and-focus-return", "host-documents-and-connections",
    "forwarded-command-requests", "diagnostics-and-host-state", "custom-editors", "custom-editor-webviews",
    "webview-restore", "webview-theme-and-keys", "gtk-event-pump", "extension-terminals", "text-decorations",
    "file-decorations", "git-status", "git-autofetch", "git-comparisons", "progress-notifications",
    "workspace-settings-scan", "modal-follow-up-and-profile-request", "activation-and-editor-context",
    "pane-snapshot", "debounced-session-save", "app-event-drain", "virtual-panel-refresh", "folder-reloads",
    "file-operation-drain", "created-or-deleted-entries", "create-or-delete-preparation", "moved-entries",
    "removed-collection-entries", "rename-preparation", "question-dialog-focus", "file-operation-outcome",
    "extension-update-runs", "linked-editing", "node-requirement", "command-hosts", "command-watchdog",
    "archive-passwords", "cancelled-prompt", "queued-prompts", "overlay-focus", "quick-view", "terminal-output",
    "extension-logs-view", "semantic-highlighting", "inlay-hints-and-signature-help", "quick-actions", "end-of-frame",
};

TEST(FrameDuties, RunInTheirFixedOrder)
{
    RecordingHost host;
    app::window::run_frame_duties(host);
    EXPECT_EQ(host.ran, expected_order);
    EXPECT_EQ(host.ran.size(), 57u);
}

// Ending at the 41st of 57 duties leaves 41 names recorded and the 16 after it uncalled,
// "end-of-frame" among them. The size is asserted first because `back()` on an empty vector is
// undefined.
TEST(FrameDuties, OnlyAClosingDutyEndsTheFrameEarly)
{
    RecordingHost host;
    host.end_at = "file-operation-outcome";
    app::window::run_frame_duties(host);
    ASSERT_EQ(host.ran.size(), 41u);
    EXPECT_EQ(host.ran.back(), "file-operation-outcome");
}

} // namespace
