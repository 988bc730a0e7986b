// Reading the clipboard when the platform must fetch it first (another program owns it):
// the request goes to the platform, whose answer arrives through a channel that the
// returned task awaits, so a caller on the UI thread never blocks. Text inputs paste
// through it when the immediate read has nothing.
#pragma once

#include <optional>
#include <utility>

#include "base/channel.hpp"
#include "gui/executor.hpp"
#include "gui/platform.hpp"

namespace gui {

// An error, nothing (the clipboard holds no text), or the item.
using ClipboardRead = base::Result<std::optional<ClipboardItem>>;

inline Task<ClipboardRead> read_clipboard_async(Platform& platform)
{
    auto [sender, receiver] = base::channel<ClipboardRead>();
    platform.read_from_clipboard_async([sender = std::move(sender)](ClipboardRead read) { sender.send(std::move(read)); });
    return [](base::Receiver<ClipboardRead> answers) -> Task<ClipboardRead> {
        auto read = co_await recv(answers);
        // The platform dropped the request without answering.
        if (!read)
            co_return base::fail("the clipboard request was dropped");
        co_return std::move(*read);
    }(std::move(receiver));
}

} // namespace gui
