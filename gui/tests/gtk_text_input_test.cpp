// The input-method bridge against a scripted GtkIMContext: signals are emitted as an input
// method would, without a display.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "base/utf8.hpp"
#include "gui/platform/gtk/gtk_text_input.hpp"

namespace {

using gui::Utf16Range;

// A text view's model in UTF-16, as a real input would keep it.
struct Field final : gui::InputHandler {
    // Offsets into this string count UTF-16 units, so an emoji outside the basic plane takes two.
    std::u16string text;
    Utf16Range selection {};
    std::optional<Utf16Range> marked;

    std::string utf8() const { return base::utf8::from_utf16(text); }
    // An explicit range wins, then the marked text, then the selection. This is what makes a new
    // preedit or a commit replace the current composition instead of being added after it.
    Utf16Range target(std::optional<Utf16Range> range) const { return range ? *range : marked ? *marked : selection; }

    std::optional<gui::Utf16Selection> selected_text_range() override { return gui::Utf16Selection { selection }; }
    void set_selected_text_range(Utf16Range r) override { selection = r; }
    std::optional<Utf16Range> marked_text_range() override { return marked; }
    std::optional<std::string> text_for_range(Utf16Range r, Utf16Range& adjusted) override
    {
        // Both ends are cut to the text's length, and adjusted tells the caller which range was
        // really returned.
        adjusted = { text::min(r.start, text_length()), text::min(r.end, text_length()) };
        return base::utf8::from_utf16(text.substr(adjusted.start.value, adjusted.length().value));
    }
    text::Utf16Count text_length() override { return text::utf16(text.size()); }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view t) override
    {
        auto r = target(range);
        auto u = base::utf8::to_utf16(t);
        text.replace(r.start.value, r.length().value, u);
        // The caret collapses to the end of the inserted text; inserting 3 units at 0 puts it at
        // 3.
        selection = { r.start + text::utf16(u.size()), r.start + text::utf16(u.size()) };
        // Plain replacement ends any composition.
        marked.reset();
    }
    void replace_and_mark_text_in_range(
        std::optional<Utf16Range> range, std::string_view t, std::optional<Utf16Range> selected) override
    {
        auto r = target(range);
        auto u = base::utf8::to_utf16(t);
        text.replace(r.start.value, r.length().value, u);
        marked = Utf16Range { r.start, r.start + text::utf16(u.size()) };
        // The selected range counts from the start of the inserted text, not of the field. Text
        // placed at 3 with a selection at 1 puts the caret at 4; without one it goes to the end.
        auto s = selected.value_or(Utf16Range { text::utf16(u.size()), text::utf16(u.size()) });
        selection = { r.start + s.start, r.start + s.end };
        // An empty composition counts as none, so marked becomes empty rather than a range of zero
        // length.
        if (u.empty())
            marked.reset();
    }
    void unmark_text() override { marked.reset(); }
    std::optional<gui::Bounds<gui::Pixels>> bounds_for_range(Utf16Range r) override
    {
        // Each UTF-16 unit is 7 px wide, which makes caret positions easy to predict: offset 4 is
        // at x = 28.
        return gui::Bounds<gui::Pixels> { { gui::px(7.0f * static_cast<float>(r.start.value)), gui::px(3) },
            { gui::px(0), gui::px(16) } };
    }
    std::optional<text::Utf16Count> character_index_for_point(gui::Point<gui::Pixels>) override { return std::nullopt; }
};

// A scripted input method: its preedit is set by the test, and it records what it is told.
struct ScriptedIm {
    // GObject requires the parent instance to be the first member, and likewise the parent class
    // in the class struct.
    GtkIMContext parent;
};
struct ScriptedImClass {
    GtkIMContextClass parent_class;
};
// Globals, because the overrides below are plain function pointers and their lambdas cannot
// capture.
std::string g_preedit;
int g_preedit_cursor = 0;
std::string g_surrounding;
int g_surrounding_cursor = -1;
GdkRectangle g_cursor_location {};

// Generates scripted_im_get_type and refers to the init and class_init functions by these exact
// names.
G_DEFINE_TYPE(ScriptedIm, scripted_im, GTK_TYPE_IM_CONTEXT)

void scripted_im_init(ScriptedIm*) { }

void scripted_im_class_init(ScriptedImClass* klass)
{
    auto* im = GTK_IM_CONTEXT_CLASS(klass);
    // Callers may pass null for results they do not want. The string and the attribute list are
    // handed over to the caller, so each call makes new ones.
    im->get_preedit_string = [](GtkIMContext*, gchar** str, PangoAttrList** attrs, gint* cursor) {
        if (str)
            *str = g_strdup(g_preedit.c_str());
        if (attrs)
            *attrs = pango_attr_list_new();
        if (cursor)
            *cursor = g_preedit_cursor;
    };
    im->set_surrounding = [](GtkIMContext*, const gchar* text, gint len, gint cursor) {
        // Copied by length, as the text need not end in a zero byte.
        g_surrounding.assign(text, static_cast<std::size_t>(len));
        g_surrounding_cursor = cursor;
    };
    im->set_cursor_location = [](GtkIMContext*, GdkRectangle* area) { g_cursor_location = *area; };
}

TEST(GtkTextInput, CommitsPreeditAndSurroundingInUtf16)
{
    Field field;
    // The bridge gets its handler through a callback that reads this variable, so changing it
    // later moves the focus without rebuilding the bridge.
    Field* focused = &field;
    GtkIMContext* context = GTK_IM_CONTEXT(g_object_new(scripted_im_get_type(), nullptr));
    {
        // The inner scope destroys the bridge before the test gives up its own reference to the
        // context.
        gui::gtk::GtkTextInput input(context, [&] { return static_cast<gui::InputHandler*>(focused); });

        g_signal_emit_by_name(context, "commit", "a😀");
        EXPECT_EQ(field.utf8(), "a😀");
        // One unit for the letter and two for the emoji, though the text is two characters and
        // five bytes.
        EXPECT_EQ(field.selection, (Utf16Range { text::utf16(3), text::utf16(3) }));

        // Composing "に" then "にほ" with the caret after the first character, then commit.
        g_preedit = "に";
        // A preedit cursor counts characters, not bytes: 1 is after the first kana, which is three
        // bytes long.
        g_preedit_cursor = 1;
        g_signal_emit_by_name(context, "preedit-changed");
        EXPECT_EQ(field.utf8(), "a😀に");
        EXPECT_EQ(field.marked, (Utf16Range { text::utf16(3), text::utf16(4) }));
        g_preedit = "にほ";
        g_signal_emit_by_name(context, "preedit-changed");
        EXPECT_EQ(field.utf8(), "a😀にほ");
        // The second preedit replaced the first, so the mark grew from 3-4 to 3-5.
        EXPECT_EQ(field.marked, (Utf16Range { text::utf16(3), text::utf16(5) }));
        EXPECT_EQ(field.selection, (Utf16Range { text::utf16(4), text::utf16(4) }));
        // The caret at unit 4 times 7 px gives 28. The field reports a caret of no width, and the
        // input method is told 1.
        EXPECT_EQ(g_cursor_location.x, 28);
        EXPECT_EQ(g_cursor_location.width, 1);
        // The commit takes the place of the marked kana.
        g_signal_emit_by_name(context, "commit", "日本");
        EXPECT_EQ(field.utf8(), "a😀日本");
        EXPECT_FALSE(field.marked);

        // A withdrawn preedit leaves nothing behind.
        g_preedit = "x";
        g_signal_emit_by_name(context, "preedit-changed");
        g_preedit = "";
        g_signal_emit_by_name(context, "preedit-changed");
        EXPECT_EQ(field.utf8(), "a😀日本");
        EXPECT_FALSE(field.marked);

        // Surrounding text in UTF-8 with the caret as a byte index.
        field.selection = { text::utf16(3), text::utf16(3) }; // after the emoji
        gboolean answered = FALSE;
        g_signal_emit_by_name(context, "retrieve-surrounding", &answered);
        EXPECT_TRUE(answered);
        EXPECT_EQ(g_surrounding, "a😀日本");
        // One byte for the letter plus four for the emoji, where the field itself counts 3.
        EXPECT_EQ(g_surrounding_cursor, 5);

        // Delete one character before the caret (the emoji, two UTF-16 units).
        gboolean deleted = FALSE;
        // The offset and count are in characters, so -1 and 1 must remove units 1 and 2 together;
        // taking one unit would split the surrogate pair.
        g_signal_emit_by_name(context, "delete-surrounding", -1, 1, &deleted);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(field.utf8(), "a日本");
        // Five characters back lies before the start of the text, so the request is refused.
        g_signal_emit_by_name(context, "delete-surrounding", -5, 1, &deleted);
        EXPECT_FALSE(deleted);

        // Nothing focused: signals are ignored.
        focused = nullptr;
        g_signal_emit_by_name(context, "commit", "zzz");
        EXPECT_EQ(field.utf8(), "a日本");
    }
    g_object_unref(context);
}

} // namespace
