/*
 * Holds one process-wide purge routine and runs it at start-up, then once per channel message
 * until the channel closes. With no routine installed, a purge does nothing.
 */
#include "ui-base/root/inline_layout_purge.hpp"

#include "gui/async_context.hpp"
#include "gui/context.hpp"

namespace ui_base::inline_layout {

namespace {

std::function<void()>& routine()
{
    static std::function<void()> r;
    return r;
}

} // namespace

void set_purge_routine(std::function<void()> r) { routine() = std::move(r); }

void purge()
{
    if (routine())
        routine()();
}

void start_purge(gui::App& app)
{
    if (app.has<InlineLayoutCachePurge>())
        return;
    purge();
    auto [sender, receiver] = base::channel<int>();
    auto shared = std::make_shared<base::Receiver<int>>(std::move(receiver));
    auto task = app.spawn([shared](gui::AsyncApp&) -> gui::Task<void> {
        while (co_await gui::recv(*shared))
            purge();
    });
    // Storing the sender keeps the channel open, and storing the task keeps its handle; this
    // global also makes later start_purge calls return early.
    app.set(InlineLayoutCachePurge {
        std::move(sender), app.foreground_executor(), std::make_shared<gui::Task<void>>(std::move(task)) });
}

} // namespace ui_base::inline_layout
