// Pastes and drops into a code editor that extensions take part in: the hosts whose transfer
// providers list the editor's document are asked for offers ("transfer" paste or drop), the
// answers gathered, a "Paste As" / "Drop As" chooser opened when there are several, the chosen
// host asked to resolve its offer, and its workspace edit applied. One transfer is pending per
// window; whenever it ends every host asked hears "cancel". A copy in such a document tells the
// hosts first and marks the clipboard entry, so that the paste of it names that copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/hosts/host_events.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/time.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view transfer_choice_pick = "editor-transfer";
inline constexpr std::string_view transfer_outside_trust = "Transfer edit outside the trusted workspace";
// Hosts that neither answer nor resolve within this time are given up.
inline constexpr auto transfer_wait = std::chrono::seconds(15);

struct ReceivedOffer {
    std::weak_ptr<hosts::HostSink> host;
    std::size_t index { 0 }; // in its own host's answer
    hosts::TransferOffer offer;
};

struct PendingTransfer {
    enum class Mode { Paste, Drop };
    Mode mode { Mode::Paste };
    std::size_t drop_offset { 0 }; // byte offset, for a drop
    std::string id;
    std::uint64_t revision { 0 };
    std::vector<std::pair<std::size_t, std::size_t>> selections;
    std::string text;
    std::vector<std::weak_ptr<hosts::HostSink>> asked;
    std::vector<std::weak_ptr<hosts::HostSink>> waiting;
    std::vector<ReceivedOffer> offers;
    gui::Instant started {};
    std::uint64_t document { 0 };
    std::weak_ptr<hosts::HostSink> chosen;
    bool resolving { false }; // an offer was chosen (its host may have gone since)
    bool picker_shown { false };
};

struct EditorTransfers {
    std::optional<PendingTransfer> pending;
    std::optional<std::string> last_copy; // the id the last copy gave its clipboard entry
};

// The live hosts with a catalog that listed `mode` ("paste" or "drop") for the editor's
// document and may act on it, each once, in the order they announced their providers.
std::vector<std::shared_ptr<hosts::HostSink>> transfer_providers_for(const Ostrel& ostrel, std::uint64_t editor,
                                                                     std::string_view mode);

// The editor's Copy: with one non-empty selection in a document with paste providers the
// hosts hear of it and the clipboard entry carries the copy's id; false when the editor's own
// copy must run.
bool prepare_copy_transfer(Ostrel& ostrel, std::uint64_t editor, gui::App& app);
// The editor's Paste; false when the plain paste must still run.
bool paste_with_transfer(Ostrel& ostrel, std::uint64_t editor, gui::Window& window, gui::Context<Ostrel>& cx);
// Asks the hosts for offers (a drop goes on without any and inserts its text at once);
// whether a transfer started.
bool begin_data_transfer(Ostrel& ostrel, std::uint64_t editor, std::string text, std::optional<std::string> copy,
                         const std::vector<std::filesystem::path>& paths, std::optional<std::size_t> drop_offset,
                         gui::Window& window, gui::Context<Ostrel>& cx);

bool pending_transfer_applies(const Ostrel& ostrel, const gui::App& app);
// Ends the pending transfer without applying anything; whether one was pending.
bool cancel_pending_data_transfer(Ostrel& ostrel);
// `index` into the offers as the chooser lists them; the offers' count is the plain text.
void resolve_data_transfer(Ostrel& ostrel, std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx);

// The hosts' "transferOffers" and "transferResult"; stale ones are dropped without a word.
void apply_transfer_offers(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                           gui::Window& window, gui::Context<Ostrel>& cx);
void apply_transfer_result(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                           gui::Window& window, gui::Context<Ostrel>& cx);

// Each frame: a transfer whose editor changed, whose chooser closed without a choice, or whose
// hosts kept it waiting past the limit ends (waiting for offers inserts the plain text).
bool expire_data_transfer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Enter on the chooser; false for other picks.
bool accept_transfer_choice(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// For the inspection of test builds: the editors whose documents have paste providers
// ("transfer_editors", file names) and the chooser's rows ("transfer_chooser").
void inspect_editor_transfers(const Ostrel& ostrel, base::json::Value& out);

// The editor area's Copy, Paste and Escape while extensions take part in its transfers.
gui::Div listen_for_transfers(gui::Div area, std::uint64_t editor, const Ostrel& ostrel, gui::Context<Ostrel>& cx);

} // namespace app::window
