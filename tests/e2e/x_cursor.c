// SPDX-License-Identifier: MIT
/* Moves the pointer to the middle of the screen and prints "hidden" when the cursor shown there
 * has no visible pixel, else "shown". */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) return 1;
  const int screen = DefaultScreen(d);
  XWarpPointer(d, None, RootWindow(d, screen), 0, 0, 0, 0, DisplayWidth(d, screen) / 2, DisplayHeight(d, screen) / 2);
  XSync(d, False);
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  if (image == NULL) return 1;
  int visible = 0;
  for (int i = 0; i < image->width * image->height; ++i) visible |= (image->pixels[i] >> 24) != 0;
  puts(visible ? "shown" : "hidden");
  XFree(image);
  XCloseDisplay(d);
  return 0;
}
