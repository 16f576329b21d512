/*
 * Converts texts between UTF-8 and GBK through iconv.
 */
#include "support/Text.h"

#include <iconv.h>

namespace {

std::string Convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  // Three bytes per input byte are enough both ways: a two-byte GBK character needs at most three
  // in UTF-8, and ASCII stays one.
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  // outLeft is the unused room, so this trims to the bytes written.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string Gbk(const std::string& utf8) { return Convert("GBK", "UTF-8", utf8); }
std::string Utf8(const std::string& gbk) { return Convert("UTF-8", "GBK", gbk); }
