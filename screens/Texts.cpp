/*
 * Fills the numbered marks of screen texts and readies finished lines for the terminal.
 */
#include "screens/Texts.h"

#include <vector>

#include "platform/charset/Charset.h"

// One pass over the text: a value that holds "%2" stays as it is.
std::string Filled(const char* text, std::initializer_list<std::string> values) {
  const std::vector<std::string> value(values);
  std::string filled;
  for (size_t k = 0; text[k] != 0; k++) {
    // "%2" takes value[1]; "%0" or a mark past the values is copied as it stands.
    const size_t mark = text[k] == '%' && text[k + 1] >= '1' && text[k + 1] <= '9' ? text[k + 1] - '0' : 0;
    if (mark == 0 || mark > value.size()) {
      filled += text[k];
      continue;
    }
    filled += value[mark - 1];
    k++;
  }
  return filled;
}

std::string ForTheTerminal(const std::string& text) {
  // Conversion precedes escaping, as a GBK pair's second byte can look like ASCII.
  return EscapedText(ScreenLanguage == Language::Chinese ? GbkTextToUtf8(text) : text);
}
