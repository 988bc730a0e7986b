/*
 * Collects the characters that each keyboard layout puts on the main keys and passes them to a
 * callback. A keymap comes from the X server if one can be reached, otherwise from the library's
 * defaults, and its layouts are then walked one by one. The X11 functions are held in a
 * process-wide table that is filled once, on first need. Every callback runs before the probe
 * returns, so `user_data` need only live for the call.
 */
#include "ui-components/mnemonic/layout_probe.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

/* The name stands for a position on the keyboard, not for a symbol, so "AD01" is the key right of
   Tab in any layout. The US character is written out here, so the keymap need not contain a US
   layout. */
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
        /* Level 0 is the key without Shift. The symbols belong to the keymap and must not be
           freed. */
        int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms);
        /* A key may give no symbol or several at this level; neither can be reported as one
           character. */
        if (count != 1)
            continue;
        /* Gives 0 for a symbol without a Unicode form, such as a dead key, and the check below
           drops that along with ASCII. On a Russian layout AD01 gives U+0439 (1081), reported with
           'q'; on a US layout it gives 113 and is passed over. Signs that are not letters are
           reported too, so the receiver has to filter them. */
        uint32_t cp = xkb_keysym_to_utf32(syms[0]);
        if (cp >= 128)
            callback(user_data, cp, probe_keys[i].us);
    }
}

/* libxkbcommon-x11 (and the XCB extension library it brings) is loaded with the first probe,
   when the user first asks for mnemonics, instead of with the program at every start. */
struct x11_calls {
    int (*setup_xkb_extension)(xcb_connection_t*, uint16_t, uint16_t, enum xkb_x11_setup_xkb_extension_flags,
                               uint16_t*, uint16_t*, uint8_t*, uint8_t*);
    int32_t (*get_core_keyboard_device_id)(xcb_connection_t*);
    struct xkb_keymap* (*keymap_new_from_device)(struct xkb_context*, xcb_connection_t*, int32_t,
                                                 enum xkb_keymap_compile_flags);
    struct xkb_state* (*state_new_from_device)(struct xkb_keymap*, xcb_connection_t*, int32_t);
};

static struct x11_calls x11;
/* Written only inside the `pthread_once` routine, so it may be read after that call without a
   lock. A failed load is not tried again. */
static int x11_loaded;
static pthread_once_t x11_once = PTHREAD_ONCE_INIT;

static void load_x11_calls(void)
{
    /* The handle is never closed, because the table's pointers are used for the rest of the
       process. */
    void* library = dlopen("libxkbcommon-x11.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!library)
        return;
    *(void**)&x11.setup_xkb_extension = dlsym(library, "xkb_x11_setup_xkb_extension");
    *(void**)&x11.get_core_keyboard_device_id = dlsym(library, "xkb_x11_get_core_keyboard_device_id");
    *(void**)&x11.keymap_new_from_device = dlsym(library, "xkb_x11_keymap_new_from_device");
    *(void**)&x11.state_new_from_device = dlsym(library, "xkb_x11_state_new_from_device");
    /* All four or nothing: callers test this one flag and then use each pointer unchecked. */
    x11_loaded = x11.setup_xkb_extension && x11.get_core_keyboard_device_id && x11.keymap_new_from_device
        && x11.state_new_from_device;
}

/* The X server's keymap and its effective layout; NULL when there is no usable server (or
   no library to read it with). */
static struct xkb_keymap* x11_keymap(struct xkb_context* context, xkb_layout_index_t* effective)
{
    if (!getenv("DISPLAY"))
        return NULL;
    pthread_once(&x11_once, load_x11_calls);
    if (!x11_loaded)
        return NULL;
    /* A failed connection still comes back as an object, which is why errors are asked for
       separately and it is disconnected below in either case. */
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    struct xkb_keymap* keymap = NULL;
    if (connection && !xcb_connection_has_error(connection)
        && x11.setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, NULL, NULL, NULL, NULL)) {
        int32_t device = x11.get_core_keyboard_device_id(connection);
        if (device != -1)
            keymap = x11.keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) {
            /* The state serves only to read the active layout. If it cannot be made, the keymap is
               still returned and `effective` keeps the caller's value. */
            struct xkb_state* state = x11.state_new_from_device(keymap, connection, device);
            if (state) {
                *effective = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
                xkb_state_unref(state);
            }
        }
    }
    /* The keymap is a client-side copy and outlives the connection; the caller must release it. */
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
        /* Order matters, as the receiver keeps the first key reported for a letter. With three
           layouts and layout 1 effective, the order is 1, 0, 2; an index out of range just leaves
           the plain order. */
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
