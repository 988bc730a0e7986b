/*
 * Converts a window's saved session between its in-memory records and compact JSON, and brings
 * restored layout values into range. Reading starts at read_window_session and descends through
 * the decode overloads from window to pane to tab to the tab's contents; the first error ends the
 * whole read. Writing starts at window_session_json and follows the same nesting through
 * encode_tab. The kind names, the tab variant and the array forms share one order, so a single
 * index links a tab's type to its JSON on both sides. Draft text stays out of the JSON and is
 * handed over separately by session_draft_rows.
 */
#include "app/state/window_session.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <vector>

#include "app/locations/provider_path.hpp"
#include "app/panels/encoding.hpp"
#include "app/state/record_reader.hpp"

namespace app::state {

using base::json::Node;
using base::json::Value;

namespace {

// Indexed by the numeric value of ColumnSort when a column is written, so the order must stay that
// of the enum.
constexpr std::string_view sort_names[] = { "Name", "Size", "Modified", "Extension" };
constexpr std::string_view byte_mode_names[] = { "Hex", "Dump" };
// Each name sits at the position of its alternative in SavedTab. encode_tab indexes this table
// with tab.index(), and the case numbers in the tab decoder and the rows of tab_array_forms use
// the same index, so a new kind has to be placed alike in all of them. For example, a DirectoryTab
// is alternative 5 and is written as "directory".
constexpr std::string_view kind_names[]
    = { "draft", "webview", "processes", "namedCollection", "temporary", "directory", "file" };
// Position 0 selects LocalTarget and position 1 UntitledTarget in decode_target; encode_tab spells
// the same two names as literals, so a rename has to be made in both places.
constexpr std::string_view target_names[] = { "Local", "Untitled" };

// Takes exactly N items, with no padding or truncation, and reads each one straight into its slot.
// A failure at item i leaves the slots before it already overwritten.
template <std::size_t N, typename T, typename Item>
base::Result<void> decode_fixed_array(const Node& node, std::array<T, N>& out, Item&& read_item)
{
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, fmt::format("an array of length {}", N)));
    if (node.items.size() != N)
        return base::fail(invalid_length(node, node.items.size(), fmt::format("an array of length {}", N)));
    for (std::size_t i = 0; i < N; ++i)
        TRY(read_item(node.items[i], out[i]));
    return {};
}

} // namespace

base::Result<void> decode(const Node& node, WindowPlacement& out)
{
    // The numbers given to field are the positions of the values when the record comes as an
    // array; the names serve the object form. Reordering these numbers would change the meaning of
    // arrays already stored.
    auto record = TRY(RecordReader::open(node, "WindowPlacement", 5));
    TRY(record.field(0, "x", out.x));
    TRY(record.field(1, "y", out.y));
    TRY(record.field(2, "width", out.width));
    TRY(record.field(3, "height", out.height));
    TRY(record.field(4, "maximized", out.maximized));
    return {};
}

base::Result<void> decode(const Node& node, ColumnSort& out) { return base::json::decode_enum(node, out, sort_names); }
base::Result<void> decode(const Node& node, ByteMode& out)
{
    // The reader yields an index into byte_mode_names and the cast turns it into the enum, so
    // table and enum must keep the same order.
    out = static_cast<ByteMode>(
        TRY(base::json::decode_external_unit(node, byte_mode_names, base::json::UnitContent::NullOrEmptyObject)));
    return {};
}

base::Result<void> decode(const Node& node, SavedColumn& out)
{
    auto record = TRY(base::json::ObjectReader::open(node, "SavedColumn"));
    TRY(record.required("path", out.path));
    TRY(record.required("cursor", out.cursor));
    TRY(record.required("first", out.first));
    TRY(record.required("sort", out.sort));
    return {};
}

base::Result<void> decode(const Node& node, ContentHash& out)
{
    auto record = TRY(base::json::ObjectReader::open(node, "ContentHash"));
    TRY(record.required("len", out.len));
    // Fetched as a node instead of through required because the digest needs the exact-length
    // array reader, which refuses a list that is too short or too long.
    const Node* digest = TRY(record.find("digest"));
    if (!digest)
        return base::fail(base::json::error_at(node.at, "missing field `digest`"));
    return decode_fixed_array(*digest, out.digest, [](const Node& item, std::uint8_t& byte) -> base::Result<void> {
        // Read as 64 bits first and narrowed only after the range check, so 256 is reported as an
        // error and does not wrap to 0.
        std::uint64_t value = 0;
        TRY(base::json::decode(item, value));
        if (value > 255)
            return base::fail(
                base::json::error_at(item.at, fmt::format("invalid value: integer `{}`, expected u8", value)));
        byte = static_cast<std::uint8_t>(value);
        return {};
    });
}

namespace {

// Reads the two-element array that encode_tab writes: encoding label, then the bom flag. The label
// is replaced by its canonical name, so "utf8" and "UTF-8" give equal codecs. A label that names
// no encoding fails the read; there is no fallback, since decoding a draft under another encoding
// could alter its text.
base::Result<void> decode_codec(const Node& node, DraftCodec& out)
{
    TRY(expect_tuple(node, 2));
    std::string label;
    TRY(base::json::decode(node.items[0], label));
    auto name = canonical_encoding_name(label);
    if (!name)
        return base::fail(base::json::error_at(node.items[0].at, "unknown draft encoding"));
    out.encoding = std::move(*name);
    TRY(base::json::decode(node.items[1], out.bom));
    return {};
}

// Reads an object with a single member whose key names the variant and whose value is its content,
// such as {"Local": "notes.txt"}. out is assigned only once the variant has been read completely.
base::Result<void> decode_target(const Node& node, DraftTarget& out)
{
    auto variant = [](const std::string& name, base::json::Location at) -> base::Result<std::size_t> {
        for (std::size_t i = 0; i < std::size(target_names); ++i)
            if (target_names[i] == name)
                return i;
        return base::fail(base::json::error_at(at, fmt::format("unknown variant `{}`, expected {}", name,
            base::json::variant_expectation(target_names))));
    };
    if (node.kind == Node::Kind::String) {
        // A bare variant name names a variant with no content, which neither has.
        auto index = TRY(variant(node.string, node.at));
        // Reached only with a known name, because an unknown one has already failed in the lookup
        // above. A bare string is therefore an error either way, and only the message differs.
        return base::fail(base::json::error_at(node.at,
            fmt::format("invalid type: unit variant, expected {}", index == 0 ? "newtype variant" : "struct variant")));
    }
    if (node.kind != Node::Kind::Object)
        return base::fail(base::json::invalid_type(node, "string or map"));
    // The one key decides the variant, so two keys would be ambiguous, and the call to front below
    // needs at least one member.
    if (node.members.size() != 1)
        return base::fail(base::json::error_at(node.at, "invalid value: map, expected map with a single key"));
    const base::json::Member& member = node.members.front();
    auto index = TRY(variant(member.key, member.at));
    if (index == 0) {
        LocalTarget local;
        TRY(base::json::decode(member.value, local.path));
        out = std::move(local);
        return {};
    }
    auto record = TRY(base::json::ObjectReader::open(member.value, "UntitledTarget"));
    UntitledTarget untitled;
    TRY(record.required("path", untitled.path));
    // The path is parsed here only to check its form; the record keeps the text as it was read.
    if (auto provider = locations::read_provider_uri_field(untitled.path); !provider) {
        // Looked up again for its position, so that the error points at the path and not at the
        // surrounding record.
        const Node* path = TRY(record.find("path"));
        return base::fail(base::json::error_at(path->at, provider.error().message()));
    }
    TRY(record.required("uri", untitled.uri));
    TRY(record.required("language", untitled.language));
    out = std::move(untitled);
    return {};
}

// Fills a draft from the tab's own record, where the draft's members sit beside kind. It does not
// touch out.text, because the JSON does not carry it; a draft read here has no text until the
// caller supplies it from the draft rows.
base::Result<void> decode_draft(const base::json::ObjectReader& record, TextDraft& out)
{
    TRY(record.required("id", out.id));
    const Node* target = TRY(record.find("target"));
    if (!target)
        return base::fail(base::json::error_at(record.node().at, "missing field `target`"));
    TRY(decode_target(*target, out.target));
    const Node* codec = TRY(record.find("codec"));
    if (!codec)
        return base::fail(base::json::error_at(record.node().at, "missing field `codec`"));
    TRY(decode_codec(*codec, out.codec));
    // Decoded here: the hash is base's record, so the reader's lookup would not find ours.
    const Node* saved = TRY(record.find("saved"));
    if (!saved)
        return base::fail(base::json::error_at(record.node().at, "missing field `saved`"));
    TRY(decode(*saved, out.saved));
    // settings_root and language are optional, with null standing for none, as encode_tab writes
    // them.
    TRY(record.field("settings_root", out.settings_root));
    TRY(record.field("language", out.language));
    TRY(record.required("forced_text", out.forced_text));
    TRY(record.required("cursor", out.cursor));
    return {};
}

// Replaces the contents of out with the pairs of a temporary collection, each given as an array of
// a location and a flag. A pair is appended only after both halves are read, so a failure leaves
// just the complete pairs before it.
base::Result<void> decode_entries(const Node& node, std::vector<std::pair<SavedLocation, bool>>& out)
{
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "a sequence"));
    out.clear();
    for (const Node& item : node.items) {
        TRY(expect_tuple(item, 2));
        std::pair<SavedLocation, bool> entry;
        TRY(decode(item.items[0], entry.first));
        TRY(base::json::decode(item.items[1], entry.second));
        out.push_back(std::move(entry));
    }
    return {};
}

} // namespace

base::Result<void> decode(const Node& node, SavedPane& out)
{
    auto record = TRY(RecordReader::open(node, "SavedPane", 2));
    TRY(record.field(0, "tabs", out.tabs));
    TRY(record.field(1, "active", out.active));
    return {};
}

namespace {

// ---- writing

Value encode_optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

// Writes one tab as an object tagged by kind, using the member names that the tab decoder looks
// up. A ProcessesTab matches none of the branches, so its object holds kind alone. The result is
// an error when a path cannot be written as text, and that error ends the writing of the whole
// session.
base::Result<Value> encode_tab(const SavedTab& tab)
{
    Value out = Value::object();
    out["kind"] = std::string(kind_names[tab.index()]);
    if (const auto* draft = std::get_if<TextDraft>(&tab)) {
        out["id"] = draft->id;
        Value target = Value::object();
        if (const auto* local = std::get_if<LocalTarget>(&draft->target)) {
            target["Local"] = TRY(encode_path_text(local->path));
        } else {
            // With LocalTarget ruled out, UntitledTarget is the only alternative left, so std::get
            // cannot throw here. A third kind of target would need a branch of its own.
            const auto& untitled = std::get<UntitledTarget>(draft->target);
            Value inner = Value::object();
            inner["path"] = untitled.path;
            inner["uri"] = untitled.uri;
            inner["language"] = untitled.language;
            target["Untitled"] = std::move(inner);
        }
        out["target"] = std::move(target);
        // The order matters: decode_codec takes element 0 as the encoding and element 1 as the
        // flag.
        out["codec"] = Value::array({ draft->codec.encoding, draft->codec.bom });
        Value saved = Value::object();
        saved["len"] = draft->saved.len;
        saved["digest"] = Value::array();
        // The digest is written as a list of numbers from 0 to 255, one for each byte, which is
        // the form the ContentHash decoder accepts.
        for (std::uint8_t byte : draft->saved.digest)
            saved["digest"].push_back(byte);
        out["saved"] = std::move(saved);
        out["settings_root"] = draft->settings_root ? TRY(encode_path_text(*draft->settings_root)) : Value(nullptr);
        out["language"] = encode_optional_text(draft->language);
        out["forced_text"] = draft->forced_text;
        out["cursor"] = encode(draft->cursor);
    } else if (const auto* webview = std::get_if<WebviewTab>(&tab)) {
        out["path"] = TRY(encode_location(webview->path));
        out["owner"] = webview->owner;
        out["title"] = webview->title;
        out["view_type"] = webview->view_type;
        out["state"] = webview->state;
    } else if (const auto* named = std::get_if<NamedCollectionTab>(&tab)) {
        out["id"] = named->id;
    } else if (const auto* temporary = std::get_if<TemporaryTab>(&tab)) {
        out["entries"] = Value::array();
        for (const auto& [location, flag] : temporary->entries)
            out["entries"].push_back(Value::array({ TRY(encode_location(location)), flag }));
    } else if (const auto* directory = std::get_if<DirectoryTab>(&tab)) {
        out["path"] = TRY(encode_location(directory->path));
        out["columns"] = Value::array();
        for (const SavedColumn& column : directory->columns) {
            Value c = Value::object();
            c["path"] = TRY(encode_location(column.path));
            c["cursor"] = encode_optional_text(column.cursor);
            c["first"] = encode_optional_text(column.first);
            c["sort"] = std::string(sort_names[static_cast<std::size_t>(column.sort)]);
            out["columns"].push_back(std::move(c));
        }
        out["scroll_x"] = base::json::from_f32(directory->scroll_x);
    } else if (const auto* file = std::get_if<FileTab>(&tab)) {
        out["path"] = TRY(encode_location(file->path));
        out["readonly"] = file->readonly;
        // Null records that no byte mode was chosen, which is different from either named mode.
        out["byte_mode"] = file->byte_mode
            ? Value(std::string(byte_mode_names[static_cast<std::size_t>(*file->byte_mode)]))
            : Value(nullptr);
    }
    return out;
}

// Two handles to the same text, or two empty handles, are equal without looking at any characters.
// Otherwise both must be set and hold the same characters, so a missing text differs from an empty
// one.
bool same_text(const SharedText& a, const SharedText& b)
{
    if (a == b)
        return true;
    return a && b && *a == *b;
}

} // namespace

// Written out because a defaulted comparison would compare the text handles and not their
// contents. A field added to TextDraft must be added here too, or drafts that differ only in it
// would count as equal.
bool TextDraft::operator==(const TextDraft& other) const
{
    return id == other.id && target == other.target && codec == other.codec && saved == other.saved
        && settings_root == other.settings_root && language == other.language && forced_text == other.forced_text
        && cursor == other.cursor && same_text(text, other.text);
}

// Spelled out so that state goes through the JSON library's own comparison; a new field of
// WebviewTab has to be listed here as well.
bool WebviewTab::operator==(const WebviewTab& other) const
{
    return path == other.path && owner == other.owner && title == other.title && view_type == other.view_type
        && base::json::equal(state, other.state);
}

namespace {

// The array form of a saved tab: the tag, then the variant's members in declaration order.
struct TabArrayForm {
    // Names for the values after the tag, in array order; they become the keys of the rebuilt
    // object.
    std::vector<std::string_view> members;
    std::size_t required; // leading members an array must hold; the rest have defaults
    // Used in the error for an array with too few values.
    std::string_view expectation;
};

// One row for each kind, in the order of kind_names. Directory is the only row that requires fewer
// values than it has members: the path is enough, and columns and scroll_x take their defaults.
// The row for "processes" can leave its expectation empty because a count is never below zero.
const TabArrayForm tab_array_forms[] = {
    { { "id", "target", "codec", "saved", "settings_root", "language", "forced_text", "cursor" }, 8,
        "struct TextDraft with 8 elements" },
    { { "path", "owner", "title", "view_type", "state" }, 5, "struct variant SavedTab::Webview with 5 elements" },
    { {}, 0, "" },
    { { "id" }, 1, "struct variant SavedTab::NamedCollection with 1 element" },
    { { "entries" }, 1, "struct variant SavedTab::Temporary with 1 element" },
    { { "path", "columns", "scroll_x" }, 1, "struct variant SavedTab::Directory with 3 elements" },
    { { "path", "readonly", "byte_mode" }, 3, "struct variant SavedTab::File with 3 elements" },
};

// The object the array form stands for.
base::Result<Node> tab_object_from_array(const Node& node)
{
    // The tag is element 0, so an empty array has no kind to choose a row by. This check also
    // keeps the subtraction below from wrapping.
    if (node.items.empty())
        return base::fail(base::json::error_at(node.at, "missing field `kind`"));
    auto index = TRY(base::json::decode_variant(node.items[0], kind_names));
    const TabArrayForm& form = tab_array_forms[index];
    // The tag is not counted. For ["file", path, true, null] this is 3, which fits the file row
    // and gives an object with kind, path, readonly and byte_mode. For ["directory", path] it is
    // 1, which is just enough.
    std::size_t given = node.items.size() - 1;
    // Besides refusing surplus values, this bound keeps the index into form.members valid in the
    // loop below.
    if (given > form.members.size())
        return base::fail(base::json::invalid_length(node, given,
            fmt::format("{} element{} in sequence", form.members.size(), form.members.size() == 1 ? "" : "s")));
    if (given < form.required)
        return base::fail(base::json::invalid_length(node, given, form.expectation));
    Node object;
    object.kind = Node::Kind::Object;
    object.at = node.at;
    // Each member takes the position of the array element it came from, so an error found later in
    // the object still points at the right place in the text.
    object.members.push_back({ "kind", node.items[0].at, node.items[0] });
    for (std::size_t i = 0; i < given; ++i)
        object.members.push_back({ std::string(form.members[i]), node.items[i + 1].at, node.items[i + 1] });
    return object;
}

} // namespace

// An array is first rewritten as an object and passed to this function again; that second call
// gets an object, so the recursion is one level deep. Each case fills a local value and assigns
// out last, which leaves the previous tab untouched when reading fails.
base::Result<void> decode(const Node& node, SavedTab& out)
{
    if (node.kind == Node::Kind::Array)
        return decode(TRY(tab_object_from_array(node)), out);
    if (node.kind != Node::Kind::Object)
        return base::fail(base::json::invalid_type(node, "internally tagged enum SavedTab"));
    auto record = TRY(base::json::ObjectReader::open(node, "SavedTab"));
    // Found by name, so the tag need not be the first member of the object.
    const Node* kind = TRY(record.find("kind"));
    if (!kind)
        return base::fail(base::json::error_at(node.at, "missing field `kind`"));
    auto index = TRY(base::json::decode_variant(*kind, kind_names));
    switch (index) {
    case 0: {
        TextDraft draft;
        TRY(decode_draft(record, draft));
        out = std::move(draft);
        return {};
    }
    case 1: {
        WebviewTab webview;
        TRY(record.required("path", webview.path));
        TRY(record.required("owner", webview.owner));
        TRY(record.required("title", webview.title));
        TRY(record.required("view_type", webview.view_type));
        TRY(record.required("state", webview.state));
        out = std::move(webview);
        return {};
    }
    case 2:
        out = ProcessesTab {};
        return {};
    case 3: {
        NamedCollectionTab named;
        TRY(record.required("id", named.id));
        out = named;
        return {};
    }
    case 4: {
        TemporaryTab temporary;
        // The entries are pairs given as two-element arrays, so the node goes to decode_entries,
        // and its absence has to be checked here.
        const Node* entries = TRY(record.find("entries"));
        if (!entries)
            return base::fail(base::json::error_at(node.at, "missing field `entries`"));
        TRY(decode_entries(*entries, temporary.entries));
        out = std::move(temporary);
        return {};
    }
    case 5: {
        DirectoryTab directory;
        TRY(record.required("path", directory.path));
        // Columns and scroll position may be left out, which gives no columns and a scroll of 0.
        // The short array form relies on this, since it can turn into an object with only a path.
        TRY(record.field("columns", directory.columns));
        TRY(record.field("scroll_x", directory.scroll_x));
        out = std::move(directory);
        return {};
    }
    // Stands for index 6, "file". A kind added to kind_names without a case of its own would land
    // here and be read as a file.
    default: {
        FileTab file;
        TRY(record.required("path", file.path));
        TRY(record.required("readonly", file.readonly));
        TRY(record.field("byte_mode", file.byte_mode));
        out = std::move(file);
        return {};
    }
    }
}

// The layout values lie directly in the session's record although memory groups them in
// PaneLayout. They are stored as read, even when out of range; clamp_layout is the step that
// limits them.
base::Result<void> decode(const Node& node, WindowSession& out)
{
    auto record = TRY(RecordReader::open(node, "WindowSession", 11));
    TRY(record.field(0, "id", out.id));
    // Exactly two panes are accepted, so a session with one or three fails as a whole.
    TRY(record.field_with(1, "panes", [&](const Node& panes) {
        return decode_fixed_array(
            panes, out.panes, [](const Node& item, SavedPane& pane) { return decode(item, pane); });
    }));
    TRY(record.field(2, "active", out.layout.active_pane));
    TRY(record.field_with(3, "presentations", [&](const Node& presentations) {
        return decode_fixed_array(
            presentations, out.layout.presentations, [](const Node& item, Presentation& p) { return settings::decode(item, p); });
    }));
    TRY(record.field(4, "split", out.layout.split));
    TRY(record.field(5, "show_hidden", out.layout.show_hidden));
    TRY(record.field(6, "font_size", out.layout.font_size));
    TRY(record.field(7, "terminal_height", out.layout.terminal_height));
    TRY(record.field(8, "terminal_visible", out.layout.terminal_visible));
    TRY(record.field(9, "panels_visible", out.layout.panels_visible));
    // An absent placement is none; in the array form it is the last value and required.
    TRY(record.field(
        10, "placement", out.placement, node.kind == Node::Kind::Array ? Presence::Required : Presence::MayBeAbsent));
    return {};
}

// Builds the complete value tree before turning it into text, so a path that cannot be encoded
// gives an error and no partial JSON. Member names must match those in the WindowSession decoder.
base::Result<std::string> window_session_json(const WindowSession& session)
{
    Value out = Value::object();
    out["id"] = session.id;
    out["panes"] = Value::array();
    for (const SavedPane& pane : session.panes) {
        Value p = Value::object();
        p["tabs"] = Value::array();
        for (const SavedTab& tab : pane.tabs)
            p["tabs"].push_back(TRY(encode_tab(tab)));
        p["active"] = pane.active;
        out["panes"].push_back(std::move(p));
    }
    out["active"] = session.layout.active_pane;
    out["presentations"] = Value::array();
    for (Presentation p : session.layout.presentations)
        out["presentations"].push_back(settings::to_json(p));
    out["split"] = base::json::from_f32(session.layout.split);
    out["show_hidden"] = session.layout.show_hidden;
    out["font_size"] = base::json::from_f32(session.layout.font_size);
    out["terminal_height"] = base::json::from_f32(session.layout.terminal_height);
    out["terminal_visible"] = session.layout.terminal_visible;
    out["panels_visible"] = session.layout.panels_visible;
    if (session.placement) {
        Value p = Value::object();
        p["x"] = base::json::from_f32(session.placement->x);
        p["y"] = base::json::from_f32(session.placement->y);
        p["width"] = base::json::from_f32(session.placement->width);
        p["height"] = base::json::from_f32(session.placement->height);
        p["maximized"] = session.placement->maximized;
        out["placement"] = std::move(p);
    } else {
        // The key is written even without a placement; null reads back as none.
        out["placement"] = nullptr;
    }
    return compact_json(out);
}

base::Result<WindowSession> read_window_session(std::string_view text) { return base::json::read<WindowSession>(text); }

bool session_has_drafts(const WindowSession& session)
{
    for (const SavedPane& pane : session.panes) {
        for (const SavedTab& tab : pane.tabs) {
            if (std::holds_alternative<TextDraft>(tab))
                return true;
        }
    }
    return false;
}

// The pointers refer to tabs inside the session passed in. They are valid only while it lives and
// until tabs are added to or removed from its panes, so the result must not be kept from a
// temporary session.
std::vector<const TextDraft*> session_drafts(const WindowSession& session)
{
    std::vector<const TextDraft*> out;
    for (const SavedPane& pane : session.panes) {
        for (const SavedTab& tab : pane.tabs) {
            if (const auto* draft = std::get_if<TextDraft>(&tab))
                out.push_back(draft);
        }
    }
    return out;
}

// Same walk and order as the const overload, but the caller can change the drafts in place, for
// instance to attach their texts after reading. The same limits on pointer lifetime apply.
std::vector<TextDraft*> session_drafts(WindowSession& session)
{
    std::vector<TextDraft*> out;
    for (SavedPane& pane : session.panes) {
        for (SavedTab& tab : pane.tabs) {
            if (auto* draft = std::get_if<TextDraft>(&tab))
                out.push_back(draft);
        }
    }
    return out;
}

// Gives one row for each draft, including a draft whose text is not set. The rows carry the
// editor's id but not the window id that completes the key, so the caller has to provide that.
std::vector<DraftRow> session_draft_rows(const WindowSession& session)
{
    std::vector<DraftRow> rows;
    for (const TextDraft* draft : session_drafts(session))
        rows.push_back(DraftRow { draft->id, draft->text });
    return rows;
}

// An empty result is how decode_codec learns that a label is unknown, so it must not be replaced
// by a default name here.
std::optional<std::string> canonical_encoding_name(std::string_view label)
{
    auto encoding = panels::encoding_for_label(label);
    if (!encoding)
        return std::nullopt;
    return std::string(panels::encoding_name(*encoding));
}

// Returns a limited copy and leaves the saved values as they are. A split of 1.4 becomes 1.0, a
// font size of 8 becomes 10 and a terminal height of 900 becomes 700; infinities end at the nearer
// bound. Fields are copied one by one, so a new one that is not added here would silently return
// to its default.
PaneLayout clamp_layout(const PaneLayout& saved)
{
    PaneLayout layout;
    // Any index other than 0 means the second pane: 5 becomes 1, which keeps the result valid for
    // the two-element arrays.
    layout.active_pane = saved.active_pane != 0 ? 1 : 0;
    layout.presentations = saved.presentations;
    // NaN is not clamped by comparisons: it takes the default.
    layout.split = std::isnan(saved.split) ? 0.5f : std::clamp(saved.split, 0.0f, 1.0f);
    layout.font_size = std::isnan(saved.font_size) ? 13.0f : std::clamp(saved.font_size, 10.0f, 24.0f);
    layout.terminal_height
        = std::isnan(saved.terminal_height) ? 240.0f : std::clamp(saved.terminal_height, 100.0f, 700.0f);
    layout.show_hidden = saved.show_hidden;
    layout.terminal_visible = saved.terminal_visible;
    layout.panels_visible = saved.panels_visible;
    return layout;
}

} // namespace app::state
