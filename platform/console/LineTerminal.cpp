#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console/Console.h"

int TerminalColumns(int fd) {
  if (!isatty(fd)) return 0;
  winsize size{};
  // A terminal that does not say its width is taken as the PC's.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return ScreenColumns;
  return size.ws_col;
}
