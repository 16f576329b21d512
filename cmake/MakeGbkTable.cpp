// Writes the GBK to Unicode table of platform/charset/Charset.cpp
// from the build system's iconv, so that the program needs no conversion
// modules where it runs. One entry per lead byte 81h-FEh and trail byte
// 40h-FEh; a pair that iconv does not convert to one character is FFFDh.
//
//   make_gbk_table OUTPUT
#include <iconv.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_gbk_table OUTPUT\n");
    return 2;
  }
  iconv_t cd = iconv_open("UTF-32LE", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("make_gbk_table: iconv_open GBK");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by make_gbk_table from the build system's iconv; do not edit.\n");
  int converted = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      unsigned char code[8];
      char* inp = in;
      char* outp = reinterpret_cast<char*>(code);
      size_t inLeft = 2, outLeft = sizeof code;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      unsigned long c = 0xFFFD;
      if (trail != 0x7F && iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
          sizeof code - outLeft == 4)
        c = code[0] | (code[1] << 8) | (code[2] << 16) | (static_cast<unsigned long>(code[3]) << 24);
      if (c > 0xFFFF) {
        std::fprintf(stderr, "make_gbk_table: %02X %02X converts beyond the 16-bit table (U+%lX)\n", lead, trail, c);
        return 1;
      }
      if (c != 0xFFFD) ++converted;
      std::fprintf(out, "0x%04lX,%s", c, trail % 8 == 7 || trail == 0xFE ? "\n" : " ");
    }
  }
  iconv_close(cd);
  // GBK has 21886 characters; far fewer means the build system's iconv is not a whole GBK.
  if (converted < 21000) {
    std::fprintf(stderr, "make_gbk_table: iconv converted only %d GBK pairs\n", converted);
    return 1;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
