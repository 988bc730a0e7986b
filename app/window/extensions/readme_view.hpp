// The media of the Extensions page: the README of the selection's details in the rich text
// view, its pictures and posters loaded by the shared media loader into the page's picture
// cache, its video blocks in place (poster, control, the in-app player on the media viewer's
// engine), the extension icons of the results and the details, and their release when the
// selection changes or the page closes. Loads never run on the UI thread; each answer comes
// back through the application's poster and is dropped when the media it was for went.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "app/dialogs/marketplace_page.hpp"
#include "app/packages/catalogue.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/image.hpp"

namespace app::window {

class Ostrel;
struct DialogControls;

// What the page's media share; held by the page's record and, weakly, by the README view.
struct PageMedia;

// The README view of the shown details.
gui::AnyElement readme_view(const std::shared_ptr<const dialogs::ReadmeDocument>& document, const DialogControls& p);
// The mnemonics of the README's video controls, bound while the page's tree is built.
void bind_readme_video_keys(const DialogControls& p);

// The icon of a source as loaded so far: none while it loads or when it failed. The first
// ask starts its load.
std::shared_ptr<const gui::RasterImage> page_icon(
    Ostrel& o, const packages::IconSource& source, gui::Context<Ostrel>& cx);
std::string icon_key(const packages::IconSource& source);
// Icons of other sources than these go.
void keep_page_icons(Ostrel& o, const std::set<std::string>& keys);

// The README's video state goes (a playing video stops), and its pictures leave the cache.
void release_readme_media(Ostrel& o);
// Everything: README media and icons (the page closed).
void release_page_media(Ostrel& o);
bool holds_page_media(const Ostrel& o);

// The state of the README's video: which block's video, and how far it got (tests).
struct ReadmeVideoShown {
    std::string key; // the block's sources, one a line; empty when no video is named
    enum class Phase { None, Loading, Playing, Failed } phase { Phase::None };
    std::string error;
};
ReadmeVideoShown readme_video_shown(const Ostrel& o);

} // namespace app::window
