/* The keyboard-layout probe: reports, for every layout of the X11 keymap (or the default
   keymap without a display), the non-ASCII letters on the main key rows together with
   the character the same key gives on the US layout. The effective layout comes first.
   Used by the mnemonics through `XkbLayoutProbe`. */
#ifndef OSTREL_LAYOUT_PROBE_H
#define OSTREL_LAYOUT_PROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ostrel_layout_letter_fn)(void* user_data, uint32_t code_point, char us_key);

void ostrel_probe_keyboard_layouts(ostrel_layout_letter_fn callback, void* user_data);

#ifdef __cplusplus
}
#endif

#endif
