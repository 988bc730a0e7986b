// Facts of the command availability snapshot: where the keys are, the window's facts beside its
// tabs, and those that need the window's view of providers (whether a provider location can
// hold an item of its own, and whether the file a listing row refers to opens for editing).
// The snapshot of `keys.cpp` reads them.
#pragma once

#include "app/commands/availability.hpp"
#include "app/locations/provider_path.hpp"
#include "app/panels/listing_state.hpp"
#include "gui/window.hpp"

namespace app::window {

class Ostrel;

// The window's pane-focus flag brought up to date with where the keys are now, unless a
// dialog holds them (`overlay_open`); the snapshot's first fact, which the facts after it read.
bool note_pane_focus(Ostrel& ostrel, gui::Window& window, bool overlay_open);

// The facts the window holds beside its tabs' kinds: the terminal shown, the active tab's
// quick-view link, the panes' open filter inputs, the active editor's line wrap and whether
// the active tab takes edits.
void describe_window_facts(const Ostrel& ostrel, const gui::App& app, commands::CommandStateSnapshot& snapshot);

// A saved connection's path below its root (an S3 connection's below its bucket too), or a
// path of an extension's file system that takes writes.
bool provider_item_location(const locations::ProviderPath& path);

// A file (not a folder) that is local, inside an archive on the local disk, or at a provider
// location that can hold an item.
bool reference_editable(const panels::Reference& reference);

} // namespace app::window
