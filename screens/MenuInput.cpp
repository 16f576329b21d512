// The input of the menus: a digit in the brackets of the prompt line, taken
// by Enter.
#include <cctype>

#include "platform/console/Console.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"

namespace {

void ShowWrongInput(int maxKey) {
  WriteAt(5, 24, TextFor(CommonText::WrongInput));
  // One character holds the upper digit, so maxKey must be from 1 to 9.
  const char range[] = {'1', '-', static_cast<char>('0' + maxKey), 0};
  cputs(range);
  WriteAt(19, 21, "[ ]");
}

}  // namespace

int ReadMenuChoice(int maxKey, bool escAllowed, int refusedItem, void (*refuse)()) {
  int pending = 0;
  for (;;) {
    int key = GetWholeKey();
    if (key < ExtendedKeyFlag) key = std::toupper(key);
    if (key == KeyEnter && pending > 0) {
      if (pending == refusedItem) {
        refuse();  // Enter on it says again why it is not offered
        continue;
      }
      return pending;
    }
    if (key == KeyEsc && escAllowed) return 0;
    if (key >= '1' && key <= '0' + maxKey) {
      gotoxy(20, 21);
      putch(key);
      pending = key - '0';
      WriteAt(5, 24, "                            ");
      if (pending == refusedItem) refuse();
      continue;
    }
    ShowWrongInput(maxKey);
    pending = 0;
  }
}
