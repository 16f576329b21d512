#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console/Console.h"

namespace {

int Descriptor(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return STDIN_FILENO;
    case StandardStream::Output:
      return STDOUT_FILENO;
    case StandardStream::Error:
      break;
  }
  return STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(Descriptor(stream)) == 1; }

int TerminalColumns(StandardStream stream) {
  const int fd = Descriptor(stream);
  if (!isatty(fd)) return 0;
  winsize size{};
  // A terminal that does not say its width is taken as the PC's.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return ScreenColumns;
  return size.ws_col;
}
