#include "ui-components/mnemonic/layout_probe.h"

#include <stdlib.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

struct probe_key {
    const char* name;
    char us;
};

/* The main rows by xkb key name, each with its US character. */
static const struct probe_key probe_keys[] = {
    { "AE01", '1' }, { "AE02", '2' }, { "AE03", '3' }, { "AE04", '4' }, { "AE05", '5' }, { "AE06", '6' },
    { "AE07", '7' }, { "AE08", '8' }, { "AE09", '9' }, { "AE10", '0' }, { "AE11", '-' }, { "AE12", '=' },
    { "AD01", 'q' }, { "AD02", 'w' }, { "AD03", 'e' }, { "AD04", 'r' }, { "AD05", 't' }, { "AD06", 'y' },
    { "AD07", 'u' }, { "AD08", 'i' }, { "AD09", 'o' }, { "AD10", 'p' }, { "AD11", '[' }, { "AD12", ']' },
    { "AC01", 'a' }, { "AC02", 's' }, { "AC03", 'd' }, { "AC04", 'f' }, { "AC05", 'g' }, { "AC06", 'h' },
    { "AC07", 'j' }, { "AC08", 'k' }, { "AC09", 'l' }, { "AC10", ';' }, { "AC11", '\'' },
    { "AB01", 'z' }, { "AB02", 'x' }, { "AB03", 'c' }, { "AB04", 'v' }, { "AB05", 'b' }, { "AB06", 'n' },
    { "AB07", 'm' }, { "AB08", ',' }, { "AB09", '.' }, { "AB10", '/' },
    { "TLDE", '`' }, { "BKSL", '\\' },
};

static void probe_layout(struct xkb_keymap* keymap, xkb_layout_index_t layout, ostrel_layout_letter_fn callback,
                         void* user_data)
{
    for (size_t i = 0; i < sizeof probe_keys / sizeof probe_keys[0]; ++i) {
        xkb_keycode_t code = xkb_keymap_key_by_name(keymap, probe_keys[i].name);
        if (code == XKB_KEYCODE_INVALID)
            continue;
        const xkb_keysym_t* syms = NULL;
        int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms);
        if (count != 1)
            continue;
        uint32_t cp = xkb_keysym_to_utf32(syms[0]);
        if (cp >= 128)
            callback(user_data, cp, probe_keys[i].us);
    }
}

/* The X server's keymap and its effective layout; NULL when there is no usable server. */
static struct xkb_keymap* x11_keymap(struct xkb_context* context, xkb_layout_index_t* effective)
{
    if (!getenv("DISPLAY"))
        return NULL;
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    struct xkb_keymap* keymap = NULL;
    if (connection && !xcb_connection_has_error(connection)
        && xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                       XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, NULL, NULL, NULL, NULL)) {
        int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        if (device != -1)
            keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) {
            struct xkb_state* state = xkb_x11_state_new_from_device(keymap, connection, device);
            if (state) {
                *effective = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
                xkb_state_unref(state);
            }
        }
    }
    if (connection)
        xcb_disconnect(connection);
    return keymap;
}

void ostrel_probe_keyboard_layouts(ostrel_layout_letter_fn callback, void* user_data)
{
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return;
    xkb_layout_index_t effective = 0;
    struct xkb_keymap* keymap = x11_keymap(context, &effective);
    if (!keymap) {
        effective = 0;
        keymap = xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (keymap) {
        xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
        if (effective < layouts)
            probe_layout(keymap, effective, callback, user_data);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout)
            if (layout != effective)
                probe_layout(keymap, layout, callback, user_data);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
}
