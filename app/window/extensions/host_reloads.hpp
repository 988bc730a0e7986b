// A host's reload of an open editor's file in another encoding: the file is read on a
// background job and the result comes back through the window's app-event channel as an
// open result, where it is checked against what the window still wants.
#pragma once

#include <any>
#include <cstdint>
#include <memory>

#include "app/window/editor/editor.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

// OpenResult of a host's reload: the editor, the reload it answers (the editor's latest one
// unless a later request replaced it), the host's request and what the file read as.
struct HostDocumentReloaded {
    std::uint64_t editor { 0 };
    std::uint64_t reload { 0 };
    std::weak_ptr<hosts::HostSink> host;
    std::uint64_t request { 0 };
    HostFileRead loaded;
};

// Replaces the editor's text by the file read unless the editor closed, was edited or is
// saving meanwhile, or a later reload replaced this one; the host hears once either way and
// the window shows nothing.
void handle_host_document_reloaded(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
