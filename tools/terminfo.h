// SPDX-License-Identifier: MIT
// Whether the terminal named by TERM can show quor-xm play's screen, from its entry in the
// terminfo database (term(5)'s compiled format, read here with every offset checked): the screen
// is written in ANSI sequences, so the entry must move the cursor with one (cup), clear the screen
// (clear) and have reverse video (rev). A terminal without an entry, or without those, gets the
// one status line instead.
#pragma once
#include <string>
#include <vector>

// The string capabilities quor-xm play's screen needs, from one compiled entry.
struct TerminfoEntry {
  bool valid = false;  // the bytes are a whole compiled entry
  std::string cursor_address, clear_screen, enter_reverse_mode;
};

// Reads a compiled entry (the legacy format or ncurses' extended-number one).
TerminfoEntry terminfo_parse(const std::vector<unsigned char>& bytes);

// The folders searched, in ncurses' order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an empty part
// is the system's folders), then /etc/terminfo, /lib/terminfo and /usr/share/terminfo.
std::vector<std::string> terminfo_dirs();

// The entry of a terminal, looked up in dirs as DIR/x/NAME or DIR/78/NAME; invalid when none is
// found, or the name is empty or holds a slash.
TerminfoEntry terminfo_find(const std::string& name, const std::vector<std::string>& dirs);

// Whether the entry gives what the screen needs, its cursor moves in ANSI form.
bool terminfo_draws_screen(const TerminfoEntry& entry);

// The same for the terminal named (TERM's value; null when TERM is unset), looked up in
// terminfo_dirs().
bool terminal_draws_screen(const char* term);
