/*
 * Loads a terminfo entry into ncurses' global cur_term, so EntryString reads whichever entry is
 * current when called.
 */
#include "terminfo_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

// Last: term.h names every capability as a macro.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace formpad::terminal {

CurrentEntry::CurrentEntry(std::string_view name)
    : previous_(cur_term), fd_(open("/dev/null", O_WRONLY)) {
  int status = 0;
  // Given a status pointer, setupterm returns an error instead of exiting the process.
  loaded_ = fd_ >= 0 && setupterm(std::string(name).c_str(), fd_, &status) == OK;
}

CurrentEntry::~CurrentEntry() {
  if (loaded_) del_curterm(cur_term);
  set_curterm(previous_);
  if (fd_ >= 0) close(fd_);
}

std::string EntryString(const char* capability) {
  const char* value = tigetstr(capability);
  // tigetstr returns -1 for a name that is no string capability, null for an absent one.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return {};
  return value;
}

}  // namespace formpad::terminal
