/*
 * Plays a display layer from the settings in null_screen, with no real device behind it. Most
 * calls first add their name to its calls list, then succeed or fail as its flags and lists say,
 * so the order of calls can be read back afterwards. Mode, back buffer and screen saver requests
 * leave their values there too. Messages travel from its queue through the peek to the dispatch,
 * which hands them to display_window_proc.
 */
#include "display/screen_null.h"

#include <algorithm>

#include "display/display.h"

// Nothing in these functions resets it: settings, recorded calls and surface bytes carry over
// until the user of it assigns a fresh one.
NullScreen null_screen;

namespace {
// Its address serves as every non-null handle given out here, so handles can't be told apart by
// value.
int token;
void* ok(bool fine) { return fine ? &token : nullptr; }
void note(const char* call) { null_screen.calls.emplace_back(call); }
}  // namespace

void* screen_library_load() {
  note("library_load");
  return ok(!null_screen.library_fails);
}
void* screen_object_create(void*) {
  note("object_create");
  return ok(!null_screen.object_fails);
}
void* screen_window_create(const char*) {
  note("window_create");
  return &token;
}
int32_t screen_cooperative_exclusive(void*, void*) {
  note("cooperative_exclusive");
  return null_screen.exclusive_fails ? -1 : 0;
}
namespace {
bool offered(const std::vector<int32_t>& list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }
}  // namespace
int32_t screen_mode_rates(void*, int32_t, int32_t, int32_t bits, int32_t* rates, int32_t max) {
  note("mode_rates");
  if (!offered(null_screen.modes, bits)) return 0;
  // Clamped to the room the caller has: three rates with max 2 copy two and return 2.
  const auto n = static_cast<int32_t>(std::min(null_screen.rates.size(), static_cast<size_t>(max)));
  std::copy_n(null_screen.rates.begin(), n, rates);
  return n;
}
int32_t screen_mode_set(void*, int32_t, int32_t, int32_t bits, int32_t refresh) {
  note("mode_set");
  if (!offered(null_screen.modes, bits)) return -1;
  // A refresh of 0 passes over both rate checks, so a mode refused at a rate can still be set
  // without one. A refusal leaves the recorded mode as it was.
  if (refresh != 0 && (null_screen.rate_refused || !offered(null_screen.rates, refresh))) return -1;
  null_screen.mode_bits = bits;
  null_screen.mode_refresh = refresh;
  return 0;
}
void* screen_primary_create(void*, int32_t back_buffers) {
  note("primary_create");
  if (back_buffers > null_screen.max_back_buffers) return nullptr;
  null_screen.back_buffers = back_buffers;
  return &token;
}
void* screen_back_buffer_get(void*) {
  note("back_buffer_get");
  // The count starts at -1, so this gives null before a primary was created and also after one
  // with no back buffers.
  return ok(null_screen.back_buffers > 0);
}
int32_t screen_pixel_format_get(void*, ScreenPixelFormat* format) {
  note("pixel_format_get");
  if (null_screen.format_fails) return -1;
  *format = null_screen.format;
  return 0;
}
void screen_saver_set(int32_t active) {
  note("saver_set");
  null_screen.saver_active = active;
}
int32_t screen_message_peek(void* window, ScreenMessage* msg) {
  if (null_screen.queue.empty()) return 0;
  *msg = null_screen.queue.front();
  // post leaves the window empty, so the caller's is filled in for the dispatch to pass on.
  msg->window = window;
  null_screen.queue.erase(null_screen.queue.begin());
  return 1;
}
void screen_message_dispatch(ScreenMessage* msg) {
  display_window_proc(msg->window, msg->message, msg->wparam, msg->lparam);
}
intptr_t screen_default_proc(void*, uint32_t, uintptr_t, intptr_t) {
  note("default_proc");
  return 7;
}
void screen_cursor_hide() { null_screen.cursor_hidden = 1; }
void screen_surface_restore(void*) { note("restore"); }
int32_t screen_surface_lock(void*, void** pixels, int32_t* pitch) {
  note("lock");
  if (null_screen.lock_fails) return -1;
  // Only bytes added by the resize get 0xAB; a later lock at the same pitch keeps what was
  // written. At pitch 2560 that is 1,228,800 bytes.
  null_screen.surface.resize(static_cast<size_t>(null_screen.pitch) * 480, 0xAB);
  *pixels = null_screen.surface.data();
  *pitch = null_screen.pitch;
  return 0;
}
void screen_surface_unlock(void*, void*) { note("unlock"); }
void screen_flip(void*) { note("flip"); }
void screen_surfaces_release(void*) { note("surfaces_release"); }
void screen_object_release(void*, void*) { note("object_release"); }
void screen_window_destroy(void*) { note("window_destroy"); }
void screen_library_free(void*) { note("library_free"); }
