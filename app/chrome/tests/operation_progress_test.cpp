// The blocking layer on the test platform: which dialog wins, the operation dialog's bar,
// percentage and Cancel, and which clicks reach what. Writes operation-progress.png and
// blocking-error.png to the build folder for a look.
#include <gtest/gtest.h>

#include "app/chrome/operation_progress.hpp"
#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "app/chrome/tests/element_text.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::chrome;

// Covers the blocking layer from plain functions to clicks. The first two tests check which dialog
// a state selects and how a fraction becomes a bar value and a text. The window tests put an error
// or a running operation into a Layer entity, draw it through the fixture, click at chosen points,
// and then read the entity back to see whether the cancel flag or the backdrop counter moved.
TEST(BlockingLayer, WhichDialogWins)
{
    struct Case {
        const char* what;
        BlockingState state;
        BlockingDialog dialog;
        bool pending;
    };
    // The state's values stand in the order notice, modal, operation, name of the file being
    // saved. Read together, the cases give the precedence: a notice beats a modal, a modal beats
    // an operation, and an operation beats a save.
    const Case cases[] = {
        { "nothing", {}, BlockingDialog::None, false },
        { "an operation", { false, false, true, {} }, BlockingDialog::Operation, true },
        { "a notice during an operation", { true, false, true, {} }, BlockingDialog::Error, true },
        { "a save", { false, false, false, "a.txt" }, BlockingDialog::Save, true },
        { "a save during an operation", { false, false, true, "a.txt" }, BlockingDialog::Operation, true },
        { "a modal during an operation", { false, true, true, {} }, BlockingDialog::PanelMenu, false },
        { "a notice over a modal", { true, true, false, {} }, BlockingDialog::Error, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose_blocking_dialog(c.state), c.dialog);
        EXPECT_EQ(has_pending_prompt(c.state), c.pending);
        // An overlay is wider than a pending prompt: a modal during an operation has no pending
        // prompt, but still counts as an overlay.
        EXPECT_EQ(has_overlay(c.state), c.pending || c.state.modal_open);
    }
}

TEST(BlockingLayer, BarValueAndPercentage)
{
    // The bar keeps the exact value, 45.67, while the text rounds to a whole "46%". Fractions
    // outside 0 to 1 are clamped, so -0.2 gives 0 and 1.7 gives 100.
    EXPECT_FLOAT_EQ(progress_percent(true, 0.4567), 45.67f);
    EXPECT_EQ(percent_text(0.4567), "46%");
    EXPECT_FLOAT_EQ(progress_percent(true, -0.2), 0);
    EXPECT_FLOAT_EQ(progress_percent(true, 1.7), 100);
    // The first argument decides whether there is a value at all: with false, even a fraction of
    // 0.5 leaves the bar at 0.
    EXPECT_FLOAT_EQ(progress_percent(false, 0.5), 0);
    EXPECT_EQ(percent_text(0), "0%");
}

// Stands in for the window's root and draws at most one dialog. The error is tested first, so it
// hides an operation that is also set, in line with the precedence above.
struct Layer {
    std::optional<app::operations::RunningOperation> operation;
    std::optional<ErrorDialog> error;
    int backdrop_clicks { 0 };
    gui::AnyElement render(gui::Window& window, gui::Context<Layer>& cx)
    {
        gui::App& app = cx;
        auto root = gui::div().id("root").size_full().relative();
        if (error) {
            root.child(render_error_dialog(*error, [this](gui::Window&, gui::App&) { ++backdrop_clicks; }, window, app));
        } else if (operation) {
            // The dialog is given a pointer to the operation held by this entity, not a copy, so
            // it shows the live progress and cancel flag.
            OperationDialog dialog { &*operation, [this, entity = cx.weak_entity()](gui::Window&, gui::App& a) {
                                        operation->cancel.set();
                                        // Setting the flag alone draws nothing; notify asks for
                                        // the redraw in which Cancel gives way to the
                                        // "Cancelling…" text.
                                        if (auto e = entity.upgrade())
                                            e->update(a, [](Layer&, gui::Context<Layer>& c) { c.notify(); });
                                    } };
            root.child(render_operation_dialog(dialog, window, app));
        }
        return gui::AnyElement(std::move(root));
    }
};

struct BlockingLayerView : ::testing::Test {
    gui::TestAppContext cx;
    // Runs before each test body, so the icons and the component library are in place before a
    // window is opened.
    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(cx.app());
    }
    gui::TestWindow open(gui::Entity<Layer> layer)
    {
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(720), gui::px(420) } };
        return cx.open_window(options, [layer](gui::Window&, gui::App&) { return layer; });
    }
    static gui::Point<gui::Pixels> centre(const gui::ElementRecord& record)
    {
        return { record.bounds.origin.x + record.bounds.size.width / 2, record.bounds.origin.y + record.bounds.size.height / 2 };
    }
};

TEST_F(BlockingLayerView, TheOperationDialogShowsProgressAndCancels)
{
    // Nothing is sent through the channel: it only supplies the receiver the operation needs, and
    // the progress is applied directly.
    auto [tx, rx] = base::channel<core::OperationEvent>();
    auto layer = cx.new_entity<Layer>([&](auto&) {
        Layer l;
        l.operation.emplace(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
        // 4567 of 10000 bytes is 45.67%, shown as "46%". Sizes are in units of 1024: 4567 / 1024
        // is about 4.46, shown as "4.5 K", and 10000 / 1024 is about 9.77, shown as "9.8 K". The
        // last two numbers are the file counts, 3 of 7.
        app::operations::apply_progress(*l.operation,
                                        core::CopyProgress { "holiday photo.jpg", 4567, 10000, 3, 7 });
        return l;
    });
    auto window = open(layer);
    window.draw();
    EXPECT_EQ(app::chrome::testing::text_under(window, "operation-percent"), "46%");
    EXPECT_EQ(app::chrome::testing::text_under(window, "operation-item"), "3 / 7 files · 4.5 K / 9.8 K · holiday photo.jpg");
    EXPECT_NE(app::chrome::testing::text_under(window, "blocking-dialog"), "");
    ASSERT_TRUE(window.save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / "operation-progress.png"));

    // The backdrop does nothing while the operation runs.
    window.simulate_click({ gui::px(10), gui::px(10) });
    window.draw();
    EXPECT_FALSE(layer.read(cx.app()).operation->cancel.is_set());

    // The button is found by its id and clicked at its centre, so the test doesn't depend on where
    // the layout puts it.
    window.simulate_click(centre(window.find("cancel-operation")));
    window.draw();
    EXPECT_TRUE(layer.read(cx.app()).operation->cancel.is_set());
    // Once the flag is set the button is gone, so a second Cancel can't be clicked.
    EXPECT_EQ(window.try_find("cancel-operation"), nullptr);
    EXPECT_EQ(app::chrome::testing::text_under(window, "operation-cancelling"), "Cancelling…");
}

TEST_F(BlockingLayerView, TheErrorDialogIsDismissedByTheBackdropButNotByAClickInside)
{
    auto layer = cx.new_entity<Layer>([](auto&) {
        Layer l;
        l.error = ErrorDialog { "Copy Failed", "Could not write '/media/usb/a.txt': No space left on device", {} };
        return l;
    });
    auto window = open(layer);
    window.draw();
    ASSERT_TRUE(window.save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / "blocking-error.png"));
    // The body lies over the backdrop, so this checks that a click on it doesn't also reach the
    // backdrop's handler.
    window.simulate_click(centre(window.find("blocking-body")));
    window.draw();
    EXPECT_EQ(layer.read(cx.app()).backdrop_clicks, 0);
    // A point near the window's corner is clear of the dialog and lands on the backdrop, which
    // counts exactly one click.
    window.simulate_click({ gui::px(8), gui::px(8) });
    window.draw();
    EXPECT_EQ(layer.read(cx.app()).backdrop_clicks, 1);
    EXPECT_NE(window.try_find("dismiss-error"), nullptr);
}

} // namespace
