// The keyboard on the X11 display: the XKB keymap, and each X key as the virtual keys and the
// windows-1252 character the window layer hears.
#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/display/x11_display_internal.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace platform::display::detail {

namespace {

// The virtual key of a key, from its unshifted symbol (letters and digits as the layout places
// them) or, for punctuation, from its place on the keyboard.
int VirtualKey(xkb_keycode_t code, xkb_keysym_t sym, xkb_keysym_t base) {
  if (base >= XKB_KEY_a && base <= XKB_KEY_z) return static_cast<int>(base - XKB_KEY_a + 'A');
  if (base >= XKB_KEY_0 && base <= XKB_KEY_9) return static_cast<int>(base - XKB_KEY_0 + '0');
  switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return VK_RETURN;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return VK_TAB;
    case XKB_KEY_BackSpace:
      return VK_BACK;
    case XKB_KEY_Escape:
      return VK_ESCAPE;
    case XKB_KEY_space:
      return VK_SPACE;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return VK_DELETE;
    case XKB_KEY_Insert:
      return VK_INSERT;
    case XKB_KEY_Home:
      return VK_HOME;
    case XKB_KEY_End:
      return VK_END;
    case XKB_KEY_Prior:
      return VK_PRIOR;
    case XKB_KEY_Next:
      return VK_NEXT;
    case XKB_KEY_Left:
      return VK_LEFT;
    case XKB_KEY_Up:
      return VK_UP;
    case XKB_KEY_Right:
      return VK_RIGHT;
    case XKB_KEY_Down:
      return VK_DOWN;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
      return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
      return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
      return VK_MENU;
    case XKB_KEY_Caps_Lock:
      return 0x14;
    case XKB_KEY_Menu:
      return 0x5D;
    default:
      break;
  }
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) return static_cast<int>(VK_F1 + (sym - XKB_KEY_F1));
  // Punctuation keys by their place (evdev key codes).
  switch (code) {
    case 20:
      return 0xBD;
    case 21:
      return 0xBB;
    case 34:
      return 0xDB;
    case 35:
      return 0xDD;
    case 47:
      return 0xBA;
    case 48:
      return 0xDE;
    case 49:
      return 0xC0;
    case 51:
      return 0xDC;
    case 59:
      return 0xBC;
    case 60:
      return 0xBE;
    case 61:
      return 0xBF;
    case 94:
      return 0xE2;
    default:
      return 0;
  }
}

// The windows-1252 byte of a character (0 when the code page has none, or for no character).
int Cp1252Character(std::uint32_t code_point) {
  if (code_point == 0 || code_point == 0x7F) return 0;
  unsigned char byte = 0;
  if (!UnicodeToCp1252(static_cast<char32_t>(code_point), &byte)) return 0;
  return byte;
}

}  // namespace

void LoadKeymap() {
  Display& d = D();
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(d.xkb, d.conn, d.keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return;
  if (d.key_state) xkb_state_unref(d.key_state);
  if (d.keymap) xkb_keymap_unref(d.keymap);
  d.keymap = keymap;
  d.key_state = xkb_state_new(keymap);
}

KeyEvent TranslateKey(xcb_keycode_t code, std::uint16_t state) {
  Display& d = D();
  KeyEvent out;
  if (!d.keymap) return out;
  // The event's state carries the modifiers and the layout group the server applied.
  const xkb_mod_mask_t lock_mods = state & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
  const xkb_mod_mask_t held = state & 0xFF & ~lock_mods;
  const xkb_layout_index_t group = (state >> 13) & 0x3;
  xkb_state_update_mask(d.key_state, held, 0, lock_mods, 0, 0, group);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(d.key_state, code);
  const xkb_keysym_t* base_syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(d.keymap, code, group, 0, &base_syms);
  const xkb_keysym_t base = n > 0 ? xkb_keysym_to_lower(base_syms[0]) : sym;
  if (sym == XKB_KEY_ISO_Level3_Shift || sym == XKB_KEY_Mode_switch) {
    out.keys = {VK_CONTROL, VK_MENU};
    return out;
  }
  const int vk = VirtualKey(code, sym, base);
  if (vk) out.keys.push_back(vk);
  out.character = Cp1252Character(xkb_state_key_get_utf32(d.key_state, code));
  return out;
}

bool SetUpKeyboard(Display& d) {
  std::uint8_t event_base = 0;
  if (!xkb_x11_setup_xkb_extension(
          d.conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &event_base, nullptr))
    return false;
  d.xkb_event_base = event_base;
  d.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  d.keyboard = xkb_x11_get_core_keyboard_device_id(d.conn);
  if (!d.xkb || d.keyboard < 0) return false;
  const std::uint16_t events =
      XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const std::uint16_t map_parts = 0xFF;
  xcb_xkb_select_events(d.conn, static_cast<xcb_xkb_device_spec_t>(d.keyboard), events, 0, events,
                        map_parts, map_parts, nullptr);
  LoadKeymap();
  return d.keymap != nullptr;
}

}  // namespace platform::display::detail
