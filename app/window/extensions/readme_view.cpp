/*
 * Draws an extension's README as a rich text view, with its pictures, its videos and the page's
 * icons loaded in the background. They share one `PageMedia` record owned by the marketplace
 * state: drawing looks a picture up there, a miss starts a load, and the answer is posted to the
 * UI thread, stored in the record and followed by a redraw. Loads, view callbacks and mnemonic
 * handlers hold the record weakly, so they do nothing to it once it is released. A generation
 * counter and a video token drop answers that arrive after their README or video was replaced.
 */
#include "app/window/extensions/marketplace.hpp"
#include "app/window/extensions/readme_view.hpp"

#include <unistd.h>

#include <any>
#include <map>
#include <optional>

#include "app/dialogs/readme_media.hpp"
#include "app/packages/media_loader.hpp"
#include "app/packages/readme.hpp"
#include "app/packages/readme_video.hpp"
#include "app/panels/display.hpp"
#include "app/viewers/video_view.hpp"
#include "app/window/core/dialog_controls.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/keys.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"
#include "remote/api/http.hpp"
#include "text/markdown/mdast.hpp"
#include "ui-base/text/text_view_state.hpp"
#include "ui-base/theme/theme.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"

namespace app::window {

using gui::AnyElement;
using gui::px;
using Image = std::shared_ptr<const gui::RasterImage>;
using ui_components::theme::ColorSlot;

namespace {

// A picture of the cache: loading until its answer came, then the image or none (failed).
struct Picture {
    bool loading { true };
    Image image;
};

// The one video of the page that is loading, playing or failed. A block learns whether it is meant
// by comparing `key` with the key of its own sources.
struct VideoState {
    std::string key; // media_key of the block's sources; empty: no video named
    ReadmeVideoShown::Phase phase { ReadmeVideoShown::Phase::None };
    std::string error;
    std::optional<gui::Entity<viewers::VideoView>> player;
    // Raised by `drop_video`. A load remembers the value it started with, and its answer counts
    // only while the two are equal.
    std::uint64_t token { 0 };
};

} // namespace

struct PageMedia {
    gui::Poster poster;
    gui::WeakEntity<Ostrel> window_object;
    // README pictures and posters by the key of their candidate list; icons by their source.
    std::map<std::string, Picture> pictures;
    std::map<std::string, Picture> icons;
    // The README they were asked for, and its view (notified when a picture arrives).
    std::shared_ptr<const dialogs::ReadmeDocument> document;
    std::optional<gui::WeakEntity<ui_base::text::TextViewState>> view;
    // Raised by every release of the README: answers of its loads started before are dropped.
    // Icons go only with the whole record.
    std::uint64_t generation { 0 };
    // Constant, so an icon's answer matches for as long as the record lives, across changes of
    // README. Being a member lets `start_load` point at either counter in the same way.
    const std::uint64_t icon_generation { 0 };
    VideoState video;
    // This frame's mnemonic cells of the video controls with the label they were bound to, by
    // the block's key.
    std::map<std::string, std::pair<std::string, std::shared_ptr<ui_components::MnemonicAssignment>>> video_keys;
    // The colours of the page the video blocks are drawn in.
    gui::Hsla border {}, muted {}, danger {}, button {}, foreground {};
};

namespace {

// Creates the record on first use; later calls return the existing one and ignore `self`.
// `release_page_media` empties the pointer, after which the next call starts afresh.
PageMedia& page_media(Ostrel& o, gui::App& app, gui::WeakEntity<Ostrel> self)
{
    auto& m = o.marketplace.media;
    if (!m) {
        m = std::make_shared<PageMedia>();
        m->poster = app.poster();
        m->window_object = std::move(self);
    }
    return *m;
}

// Redraws both places a loaded picture can appear in: the text view, if a README is shown, and the
// window object. Either may be gone by the time an answer comes, hence the upgrades.
void notify_views(PageMedia& m, gui::App& app)
{
    if (m.view)
        if (auto view = m.view->upgrade())
            view->update(
                app, [](ui_base::text::TextViewState&, gui::Context<ui_base::text::TextViewState>& c) { c.notify(); });
    if (auto o = m.window_object.upgrade())
        o->update(app, [](Ostrel&, gui::Context<Ostrel>& c) { c.notify(); });
}

// Starts one load on the media loader; its answer lands in `table` under `key` on the UI
// thread unless the media were released in between.
template <typename Load>
void start_load(const std::shared_ptr<PageMedia>& media, std::map<std::string, Picture> PageMedia::*table,
    std::string key, Load load)
{
    (media.get()->*table)[key] = Picture {};
    // The entry set above stands for the load from now on: the next frame finds it and does not
    // start a second one. The load holds the record weakly, so a release need not wait for the
    // load to end.
    std::weak_ptr<PageMedia> weak = media;
    // Picks the counter that belongs to the table, so that the value remembered here can be
    // compared on arrival. A picture load started at generation 2 is dropped when the README was
    // released meanwhile and the counter reads 3; an icon load compares 0 with 0 and is kept.
    const std::uint64_t PageMedia::*counter
        = table == &PageMedia::icons ? &PageMedia::icon_generation : &PageMedia::generation;
    const std::uint64_t generation = media.get()->*counter;
    gui::Poster poster = media->poster;
    packages::media_loader().submit<Image>(
        std::move(load), [weak, counter, generation, poster, table, key](base::Result<Image> result) {
            // The checks and the write belong inside the posted function: the record could be
            // released between a check made earlier and the moment this runs.
            poster.post([weak, counter, generation, table, key, result = std::move(result)](gui::App& app) {
                auto m = weak.lock();
                if (!m || m.get()->*counter != generation)
                    return;
                auto& shown = (m.get()->*table)[key];
                // A failed load leaves a finished entry with a null image. Because the entry
                // exists, later frames do not ask for it again.
                shown.loading = false;
                shown.image = result ? *result : nullptr;
                notify_views(*m, app);
            });
        });
}

// Never waits, since it is called while drawing. Null can mean that the reference has no source,
// that the picture is still loading, or that it failed; the first miss starts the load, and its
// answer causes the redraw that finds the picture.
Image readme_picture(
    const std::shared_ptr<PageMedia>& media, const dialogs::ReadmeDocument& document, std::string_view reference)
{
    auto key = dialogs::readme_image_source(document, reference);
    if (!key)
        return nullptr;
    if (auto found = media->pictures.find(*key); found != media->pictures.end())
        return found->second.image;
    // The candidates are worked out from the key itself, so the load needs neither the document
    // nor the record.
    start_load(media, &PageMedia::pictures, *key,
        [candidates = dialogs::media_candidates(*key)] { return dialogs::load_readme_image(candidates); });
    return nullptr;
}

// A failed video gets the opening label again, as its control then starts a new attempt.
// `VideoBlockView` also compares this text with the label a mnemonic was bound to.
std::string video_label(const PageMedia& m, const std::string& key)
{
    if (m.video.key == key && m.video.phase == ReadmeVideoShown::Phase::Loading)
        return "Loading video…";
    if (m.video.key == key && m.video.phase == ReadmeVideoShown::Phase::Playing)
        return "Close video";
    return "Open video ↗";
}

// The right side is built before it is assigned, so the new token is the old one plus 1. Starting
// again from 0 would let the answer of an earlier load pass as current. The entry's hold on the
// player goes with the old state.
void drop_video(PageMedia& m)
{
    m.video = VideoState { {}, ReadmeVideoShown::Phase::None, {}, std::nullopt, m.video.token + 1 };
}

// The control of a video block: its video stops when it plays; otherwise the last of its
// addresses is fetched under the media rules and played in place.
void activate_video(const std::weak_ptr<PageMedia>& weak, const packages::ReadmeVideo& video, gui::App& app)
{
    auto m = weak.lock();
    if (!m || video.sources.empty())
        return;
    const std::string key = dialogs::media_key(video.sources);
    // A second press during the load is ignored; otherwise it would drop the running load and
    // start the same one again.
    if (m->video.key == key && m->video.phase == ReadmeVideoShown::Phase::Loading)
        return;
    if (m->video.key == key && m->video.phase == ReadmeVideoShown::Phase::Playing) {
        drop_video(*m);
        notify_views(*m, app);
        return;
    }
    // Reached for another video and for a failed one that is tried again. There is one video
    // state, so starting this one ends the one of another block. With token 3, pressing A makes it
    // 4 and pressing B makes it 5; A's answer still carries 4 and is discarded.
    drop_video(*m);
    m->video.key = key;
    m->video.phase = ReadmeVideoShown::Phase::Loading;
    const std::uint64_t token = m->video.token;
    gui::Poster poster = m->poster;
    packages::media_loader().submit<std::filesystem::path>(
        [address = video.sources.back()] { return dialogs::load_readme_video(address); },
        [weak, token, poster](base::Result<std::filesystem::path> file) {
            poster.post([weak, token, file = std::move(file)](gui::App& app) {
                auto m = weak.lock();
                if (!m || m->video.token != token) {
                    // The load has already written its file, and no player will take it over. A
                    // late answer therefore has to remove it here, or it would stay on disk.
                    if (file)
                        ::unlink(file->c_str());
                    return;
                }
                if (!file) {
                    m->video.phase = ReadmeVideoShown::Phase::Failed;
                    m->video.error = file.error().chain();
                } else {
                    auto player = app.new_entity<viewers::VideoView>(
                        [&](gui::Context<viewers::VideoView>& c) { return viewers::VideoView(*file, c); });
                    // The player holds the file open; its name is not needed any more.
                    ::unlink(file->c_str());
                    player.update(
                        app, [](viewers::VideoView& v, gui::Context<viewers::VideoView>&) { v.set_active(true); });
                    m->video.player = std::move(player);
                    m->video.phase = ReadmeVideoShown::Phase::Playing;
                }
                notify_views(*m, app);
            });
        });
    // Shows the loading label at once, without waiting for the answer.
    notify_views(*m, app);
}

// README paragraphs and HTML blocks that are videos become custom blocks of the view.
class VideoBlocks final : public ui_base::text::NodeHandler {
public:
    VideoBlocks(std::string address, std::optional<std::string> raw_base)
        : m_address(std::move(address))
        , m_raw_base(std::move(raw_base))
    { }
    // Null means that the node is not taken as a video block. The type test comes first, so other
    // nodes are not examined for a video at all.
    std::shared_ptr<const ui_base::text::CustomResult> handle(
        const ::text::markdown::Node& node, const ui_base::text::ImportContext&) const override
    {
        using T = ::text::markdown::NodeType;
        if (node.type != T::Paragraph && node.type != T::Html)
            return nullptr;
        auto video = packages::readme_video_block(node, m_address, m_raw_base);
        if (!video)
            return nullptr;
        // The name must equal the key that `readme_view` sets in `custom_elements`, and the
        // `std::any` must hold exactly a `ReadmeVideo`, because `VideoBlockView` casts it back to
        // that type.
        return std::make_shared<const ui_base::text::CustomResult>(
            ui_base::text::CustomResult { "readme-video", std::any(std::move(*video)), "Video" });
    }

private:
    std::string m_address;
    std::optional<std::string> m_raw_base;
};

// A video block where it stands: "Video", its control, then the player while it plays, or
// its poster, and the error of its last start.
class VideoBlockView final : public ui_base::text::CustomElementRenderer {
public:
    explicit VideoBlockView(std::weak_ptr<PageMedia> media)
        : m_media(std::move(media))
    { }
    // Reads the shared record on each draw instead of keeping a copy, so a change of phase needs
    // no more than a redraw. When the data is of another type or the record is gone, an empty
    // element takes the block's place.
    AnyElement render(const ui_base::text::CustomResult& result, gui::Window&, gui::App&) const override
    {
        const auto* video = std::any_cast<packages::ReadmeVideo>(&result.data);
        auto m = m_media.lock();
        if (!video || !m)
            return AnyElement(gui::div());
        const std::string key = dialogs::media_key(video->sources);
        const std::string label = video_label(*m, key);
        std::shared_ptr<ui_components::MnemonicAssignment> letter;
        // A cell belongs to the label it was bound to. If the phase changed since, the labels
        // differ and the control is drawn without its letter until `bind_readme_video_keys` runs
        // again.
        if (auto found = m->video_keys.find(key); found != m->video_keys.end() && found->second.first == label)
            letter = found->second.second;
        gui::Div block = gui::v_flex();
        block.id("open-vsx-video")
            .w_full()
            .gap(px(6))
            .padding(px(8))
            .rounded(px(4))
            .border(px(1))
            .border_color(m->border);
        block.child(gui::div().text_size(px(12)).text_color(m->muted).child(std::string_view("Video")));
        // Takes a copy of the video, since the press comes after this draw and must not depend on
        // `result`.
        auto activate = [weak = m_media, v = *video](gui::App& app) { activate_video(weak, v, app); };
        gui::Div control = gui::div();
        control.id("readme-video-control")
            .padding_x(px(10))
            .padding_y(px(4))
            .rounded(px(4))
            .border(px(1))
            .border_color(m->border)
            .bg(m->button)
            .text_color(m->foreground)
            .cursor_pointer()
            .whitespace_nowrap();
        AnyElement text
            = letter ? AnyElement(ui_components::MnemonicLabel(label, letter)) : AnyElement(gui::text(label));
        block.child(gui::h_flex().child(
            std::move(control)
                .child(std::move(text))
                .role(gui::AccessibleRole::Button)
                .aria_label(label)
                // On the press: the README's own selection
                // handling takes the release inside the view.
                .on_mouse_down(gui::MouseButton::Left,
                    [activate](const gui::MouseDownEvent&, gui::Window&, gui::App& app) { activate(app); })));
        const bool playing
            = m->video.key == key && m->video.phase == ReadmeVideoShown::Phase::Playing && m->video.player;
        if (playing) {
            block.child(gui::div().id("readme-video-player").w_full().h(px(270)).child(gui::AnyView(*m->video.player)));
        } else if (video->poster && m->document) {
            // Asking for the poster is also what starts its load. Until it arrives, and when it
            // failed, the block has no poster.
            if (Image poster = readme_picture(m, *m->document, *video->poster)) {
                const float w = static_cast<float>(poster->size().width.value);
                const float h = static_cast<float>(poster->size().height.value);
                // At most 270 high, with the width scaled to match, and never enlarged: 960 by 540
                // becomes 480 by 270, while 200 by 100 stays as it is. The test of `h` in the next
                // line avoids a division by zero.
                const float shown = std::min(270.0f, h);
                block.child(gui::img(poster).id("readme-video-poster").w(px(h > 0 ? w * shown / h : w)).h(px(shown)));
            }
        }
        // The comparison of keys keeps the error at the block whose video failed; the other blocks
        // read the same state.
        if (m->video.key == key && m->video.phase == ReadmeVideoShown::Phase::Failed)
            block.child(gui::div()
                            .id("readme-video-error")
                            .text_size(px(12))
                            .text_color(m->danger)
                            .child(panels::safe_display_name(m->video.error).view()));
        return AnyElement(std::move(block));
    }

private:
    std::weak_ptr<PageMedia> m_media;
};

// The README view, kept per window element while its document is the same.
struct ReadmeViewRecord {
    // Compared by pointer, so a new document object gets a new view even if its text is equal.
    std::shared_ptr<const dialogs::ReadmeDocument> document;
    std::optional<gui::Entity<ui_base::text::TextViewState>> view;
};

// A link of the README: an absolute address, or one relative to the README's; only HTTPS
// addresses are opened.
void open_readme_link(const std::string& link, const std::string& readme_address, gui::App& app)
{
    auto resolved = remote_api::parse_http_url(link) ? std::optional<std::string>(link)
                                                     : packages::resolve_readme_reference(link, readme_address);
    if (!resolved)
        return;
    // Checks the final address, whichever way it was obtained. A plain http link parses and gets
    // this far, but is then ignored.
    auto parsed = remote_api::parse_http_url(*resolved);
    if (parsed && parsed->scheme == "https")
        app.platform().open_url(*resolved);
}

} // namespace

// Keeps the text view as element state of the window across calls and builds it again only when
// the document object changes. The media record follows the same document, so both are switched
// here.
AnyElement readme_view(const std::shared_ptr<const dialogs::ReadmeDocument>& document, const DialogControls& p)
{
    PageMedia& m = page_media(p.o, p.cx.app(), p.cx.weak_entity());
    // The renderer of the video blocks is not given these controls, so the colours are left in the
    // record for it. Setting them on each call lets the blocks follow a change of theme.
    m.border = p.color(ColorSlot::Border);
    m.muted = p.color(ColorSlot::MutedForeground);
    m.danger = p.color(ColorSlot::DangerBackground);
    m.button = p.color(ColorSlot::SecondaryBackground);
    m.foreground = p.color(ColorSlot::Foreground);
    // The release comes before the new document is stored: it finds the pictures to drop through
    // the old document and then clears that field. It leaves the record itself in place, so `m`
    // stays valid.
    if (m.document != document) {
        release_readme_media(p.o);
        m.document = document;
    }
    // The callbacks of the view capture this weak pointer. An owning one would keep the media
    // alive after `release_page_media` for as long as the view exists.
    std::weak_ptr<PageMedia> weak = p.o.marketplace.media;
    const std::string key = p.window.global_id() + "/open-vsx-readme";
    auto entity = p.window.with_element_state<ReadmeViewRecord>(
        key, [] { return ReadmeViewRecord {}; },
        [&](ReadmeViewRecord& record) {
            if (!record.view || record.document != document) {
                ui_base::text::TextViewOptions options;
                options.fit_content = true;
                options.image_source = std::make_shared<const ui_base::text::ImageSource>(
                    [weak, document](const std::string& url) -> Image {
                        auto media = weak.lock();
                        return media ? readme_picture(media, *document, url) : nullptr;
                    });
                options.link_hook = std::make_shared<const ui_base::text::LinkHook>(
                    [address = document->address](const ui_base::text::LinkTarget& target, gui::Window&,
                        gui::App& app) { open_readme_link(target.url, address, app); });
                // A copy, so that the handler and renderer added below do not end up in the
                // default options.
                auto import
                    = std::make_shared<ui_base::text::RichImportOptions>(*ui_base::text::default_import_options());
                import->block_handlers.push_back(std::make_shared<VideoBlocks>(document->address, document->raw_base));
                import->custom_elements["readme-video"] = std::shared_ptr<const ui_base::text::CustomElementRenderer>(
                    std::make_shared<VideoBlockView>(weak));
                options.import_options = std::move(import);
                record.document = document;
                record.view = p.cx.app().new_entity<ui_base::text::TextViewState>(
                    [options](gui::Context<ui_base::text::TextViewState>& c) {
                        return ui_base::text::TextViewState(c, options);
                    });
                const auto base = ui_base::theme::Theme::current_or_default(p.cx.app());
                const auto style
                    = p.theme.rich_text_style ? *p.theme.rich_text_style : ui_base::text::rich_text_style_default();
                record.view->update(
                    p.cx.app(), [&](ui_base::text::TextViewState& view, gui::Context<ui_base::text::TextViewState>& c) {
                        view.set_look(std::make_shared<const ui_base::text::TextViewStyle>(
                                          ui_base::text::view_style_from(style, base)),
                            p.theme.code_highlighter, c);
                        view.set_text(document->text, c);
                    });
            }
            return *record.view;
        });
    // Set on each call, because a release clears it. Without it, `notify_views` would not reach
    // the README when a picture arrives.
    m.view = entity.downgrade();
    return AnyElement(gui::v_flex().w_full().child(gui::AnyView(entity)));
}

// Binds a mnemonic to the control of each distinct video, with the label it has now, and leaves
// the cells in the record for `VideoBlockView`. Does nothing until something has created the
// record.
void bind_readme_video_keys(const DialogControls& p)
{
    auto& media = p.o.marketplace.media;
    if (!media)
        return;
    // Cleared before the document is looked at, so that no cell of a former README stays behind
    // when there is none now.
    media->video_keys.clear();
    if (!media->document)
        return;
    std::weak_ptr<PageMedia> weak = media;
    for (const auto& video : media->document->videos) {
        const std::string key = dialogs::media_key(video.sources);
        // Blocks with the same sources share one key, and with it one letter and one playing
        // state.
        if (media->video_keys.contains(key))
            continue;
        std::string label = video_label(*media, key);
        auto cell = p.o.commands.mnemonics.bind_handler(
            label, [weak, video](gui::Window&, gui::App& app) { activate_video(weak, video, app); });
        media->video_keys[key] = { std::move(label), std::move(cell) };
    }
}

// An address is its own key; otherwise the folder and the relative path are joined by a newline,
// so `/ext/a` with `icon.png` differs from `/ext` with `a/icon.png`. The keys given to
// `keep_page_icons` must have this form to match.
std::string icon_key(const packages::IconSource& source)
{
    if (source.address)
        return *source.address;
    return (source.folder ? source.folder->string() : std::string()) + "\n" + source.relative_path.value_or("");
}

Image page_icon(Ostrel& o, const packages::IconSource& source, gui::Context<Ostrel>& cx)
{
    // Called for its effect: the record has to exist before `media` is dereferenced below.
    page_media(o, cx.app(), cx.weak_entity());
    const auto& media = o.marketplace.media;
    const std::string key = icon_key(source);
    if (auto found = media->icons.find(key); found != media->icons.end())
        return found->second.image;
    // A source with neither an address nor both folder and path cannot be loaded. It is stored as
    // finished without an image, so later calls stop at the lookup above.
    if (source.address)
        start_load(media, &PageMedia::icons, key,
            [address = *source.address] { return dialogs::load_registry_icon(address); });
    else if (source.folder && source.relative_path)
        start_load(media, &PageMedia::icons, key, [folder = *source.folder, relative = *source.relative_path] {
            return dialogs::load_installed_icon(folder, relative);
        });
    else
        media->icons[key] = Picture { false, nullptr };
    return nullptr;
}

// Forgets the icons whose keys are not given, which keeps the table from growing with every icon
// ever shown. One that is wanted again later is loaded anew.
void keep_page_icons(Ostrel& o, const std::set<std::string>& keys)
{
    if (auto& media = o.marketplace.media)
        std::erase_if(media->icons, [&](const auto& icon) { return !keys.contains(icon.first); });
}

// Ends what belongs to the current README but keeps the record and its icons. Dropping the video
// also raises its token, so a download still running removes its file on arrival.
void release_readme_media(Ostrel& o)
{
    auto& media = o.marketplace.media;
    if (!media)
        return;
    drop_video(*media);
    // Has to come before the document is reset, since the document names the pictures to forget.
    if (media->document)
        for (const auto& key : dialogs::take_readme_media(*media->document))
            media->pictures.erase(key);
    media->document.reset();
    media->view.reset();
    // From here on, answers of picture loads started earlier no longer match and are dropped, even
    // if the same picture is asked for again.
    ++media->generation;
}

// Lets go of the icons too. Callbacks that still hold the record weakly then find nothing, and the
// next `page_media` call creates a new one.
void release_page_media(Ostrel& o)
{
    release_readme_media(o);
    o.marketplace.media.reset();
}

bool holds_page_media(const Ostrel& o) { return o.marketplace.media != nullptr; }

// Returns a copy of the state, so the caller keeps no reference into the record. Without a record
// the result is the default one, as if no video had been started.
ReadmeVideoShown readme_video_shown(const Ostrel& o)
{
    const auto& media = o.marketplace.media;
    if (!media)
        return {};
    return { media->video.key, media->video.phase, media->video.error };
}

} // namespace app::window
