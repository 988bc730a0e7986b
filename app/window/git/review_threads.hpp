// The Comments panel: the comment threads extension hosts publish ("review" events), above
// the bottom bar, each with its comments, its reply box ("Reply…") and the buttons of the
// commands the extensions contribute to the thread and comment menus. What the user does
// goes back to the thread's host (`git::toggle_review_thread`, `git::run_review_command`);
// a reply the host took ("reviewSent") empties the box when it still holds that text.
// "Comments: Show Comment Threads" shows the panel with the keys: Up and Down pick a thread
// or comment, Left and Right a button, Enter presses it (or opens and closes the thread),
// R (or Tab) goes to the thread's reply box, where Enter sends the reply and Escape comes
// back; Escape hides the panel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/git/host_bridges.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/keystroke.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/state.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

struct ReplyBox {
    gui::Entity<ui_base::input::state::TextInputState> input;
    gui::Subscription enter;
};

struct ReviewWindow {
    std::vector<git::ReviewThread> threads; // in the order they first came
    std::map<std::uint64_t, ReplyBox> boxes; // by the thread's reply input
    std::uint64_t next_input { 1 };
    bool shown { false };
    std::size_t highlighted { 0 }; // a row of `review_rows`
    std::size_t button { 0 }; // 0: none, else the row's button at index - 1
    std::optional<gui::FocusHandle> focus;
};

// A thread's header or one of its comments (shown while the thread is expanded).
struct ReviewRow {
    std::size_t thread { 0 };
    std::optional<std::size_t> comment;
};
std::vector<ReviewRow> review_rows(const ReviewWindow& reviews);

// A button of a row: a contributed command, with the comment's index for comment menus and
// the reply box's text for the thread's context menu.
struct ReviewButton {
    std::string label;
    std::string command;
    std::optional<std::size_t> comment;
    bool takes_reply { false };
    std::string menu {}; // the contributed menu it comes from
};
std::vector<ReviewButton> review_buttons(const Ostrel& ostrel, const ReviewRow& row, const gui::App& app);

// The thread as published, every required member of the right type.
base::Result<git::ReviewThreadValue> read_review_thread(const base::json::Value& value);

void apply_review_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                        gui::Window& window, gui::Context<Ostrel>& cx);
void apply_review_sent(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                       gui::Window& window, gui::Context<Ostrel>& cx);
// Every frame: threads of hosts that have gone are taken away.
bool prune_review_threads(Ostrel& ostrel);

void fill_review_entry_points(commands::EntryPoints& entries);
void show_review_threads(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void press_review_button(Ostrel& ostrel, const ReviewRow& row, const ReviewButton& button, gui::App& app);
std::optional<gui::AnyElement> render_review_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// A thread's range as the editor's strip shows it: "{}:{}–{}:{}", start line and column, end
// line and column, each counted from 1; none without a range that reads.
std::optional<std::string> review_range_label(const base::json::Value& range);

// Moves the editor `editor` to a zero-based line and column.
using RevealInEditor = void (*)(Ostrel&, std::uint64_t editor, std::uint32_t line, std::uint32_t column, gui::Window&,
                                gui::Context<Ostrel>&);
// The strip "reviews" over the editor `editor` of the file `path`: each thread on it that has a
// comment, with its expand button ("expand-{handle}"), its range ("range-{handle}", which
// moves the editor there), the thread's title commands and, while expanded, its comments with
// theirs and the thread's context commands with the reply draft. None when no thread is on it.
std::optional<gui::AnyElement> render_document_reviews(Ostrel& ostrel, std::uint64_t editor, const std::filesystem::path& path,
                                                       RevealInEditor reveal, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
