// SPDX-License-Identifier: MIT
/* The X server's screen saver: "quor_x_saver set SECONDS" makes it start after that many idle
 * seconds; "quor_x_saver state" prints on, off or disabled. */
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  const int set = argc == 3 && strcmp(argv[1], "set") == 0 && atoi(argv[2]) > 0;
  if (!set && !(argc == 2 && strcmp(argv[1], "state") == 0)) {
    fprintf(stderr, "usage: quor_x_saver set SECONDS | quor_x_saver state\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) return 1;
  int status = 0;
  if (set) {
    XSetScreenSaver(d, atoi(argv[2]), 0, DontPreferBlanking, AllowExposures);
  } else {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == NULL || !XScreenSaverQueryInfo(d, DefaultRootWindow(d), info)) {
      status = 1;
    } else {
      puts(info->state == ScreenSaverOn ? "on" : info->state == ScreenSaverOff ? "off" : "disabled");
    }
    XFree(info);
  }
  XCloseDisplay(d);
  return status;
}
