// Code page 437 and GBK to Unicode and back.
#include "platform/charset/Charset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// glibc's IBM437 maps 00h-1Fh and 7Fh to control codes; the screen shows
// them as glyphs, so the whole table is ours.
constexpr char16_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    ' ', '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
    '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// 191 columns, with one for 7Fh although that is no trail byte, so that a pair's place in the
// table is plain arithmetic.
constexpr int TrailCount = 0xFE - 0x40 + 1;

// Every pair of lead byte 81h-FEh and trail byte 40h-FEh, made at build time
// from iconv's GBK (cmake/MakeGbkTable.cpp): a system without the C library's
// conversion modules shows the same characters.
constexpr char16_t GbkTable[126 * TrailCount] = {
#include "GbkTable.inc"
};

// The table turned round: (character, lead << 8 | trail) by character, the
// lowest code of a character that has two.
const std::vector<std::pair<char16_t, uint16_t>>& UnicodeToGbk() {
  // Built at the first call and kept until the program ends.
  static const auto pairs = [] {
    std::vector<std::pair<char16_t, uint16_t>> v;
    // The index taken apart again: k = 191 is lead 82h, trail 40h. Codes without a character
    // (U+FFFD) are left out.
    for (int k = 0; k < 126 * TrailCount; ++k)
      if (GbkTable[k] != 0xFFFD) v.emplace_back(GbkTable[k], ((0x81 + k / TrailCount) << 8) | (0x40 + k % TrailCount));
    // Pairs sort by character and then by code, which puts the lowest code of a character first,
    // where the search in Utf8TextToGbk finds it.
    std::sort(v.begin(), v.end());
    return v;
  }();
  return pairs;
}

// The next character of UTF-8 text at `k`, moving k past it; 0xFFFFFFFF when
// the bytes there are no well-formed character.
char32_t NextUtf8(const std::string& text, size_t& k) {
  // `k` must be inside the text. It moves by at least one byte even on failure, so a caller's loop
  // always comes to an end.
  const unsigned char b = static_cast<unsigned char>(text[k++]);
  if (b < 0x80) return b;
  const int more = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
  // Checked before the loop below, which then reads no byte past the end of the text.
  if (more < 0 || k + more > text.size()) return 0xFFFFFFFF;
  // Keeps the bits of the first byte that belong to the character: 1Fh with one byte to follow,
  // 0Fh with two, 07h with three.
  char32_t c = b & (0x3F >> more);
  for (int n = 0; n < more; ++n) {
    const unsigned char t = static_cast<unsigned char>(text[k++]);
    if ((t & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = (c << 6) | (t & 0x3F);
  }
  // The smallest character that needs each length, by the number of bytes that follow. A smaller
  // one was written too long, as a slash in the bytes C0 AF would be, and is refused.
  constexpr char32_t Lowest[] = {0, 0x80, 0x800, 0x10000};
  if (c < Lowest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
  return c;
}

}  // namespace

char32_t Cp437ToUnicode(unsigned char b) { return Cp437[b]; }

char32_t GbkToUnicode(unsigned char lead, unsigned char trail) {
  // Keeps the index below inside the table.
  if (!IsGbkLead(lead) || !IsGbkTrail(trail)) return 0xFFFD;
  // B0h A1h is at 47 * 191 + 97 = 9074.
  return GbkTable[(lead - 0x81) * TrailCount + (trail - 0x40)];
}

// Six bits go into each byte after the first: U+4E2D becomes E4 B8 AD. The value is not checked,
// so the caller must pass a real Unicode character.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string GbkTextToUtf8(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned char b = static_cast<unsigned char>(text[k]);
    // ASCII bypasses the glyph table, which would turn a line feed (0Ah) into U+25D9 and lose the
    // line breaks.
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (GbkCharLength(reinterpret_cast<const unsigned char*>(text.data()) + k, text.size() - k) == 2) {
      // Moves k onto the trail byte, and the loop then steps past it.
      AppendUtf8(out, GbkToUnicode(b, static_cast<unsigned char>(text[++k])));
    } else {
      // A byte from 80h up that starts no pair, such as a lead byte at the end of the text: B0h
      // alone is the shade U+2591.
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
  return out;
}

// `gbk` is cleared before `text` is read, so they must not be the same string. On false it holds
// what was converted up to the bad character.
bool Utf8TextToGbk(const std::string& text, std::string& gbk) {
  gbk.clear();
  const auto& pairs = UnicodeToGbk();
  for (size_t k = 0; k < text.size();) {
    const char32_t c = NextUtf8(text, k);
    if (c < 0x80) {
      gbk += static_cast<char>(c);
      continue;
    }
    // A code of 0 sorts before every real one, so this lands on the character's first entry. The
    // single-byte glyphs of code page 437 are not in the list.
    const auto found = std::lower_bound(pairs.begin(), pairs.end(), std::pair<char16_t, uint16_t>(c, 0));
    // The search saw only the low 16 bits of c: U+14E2D would find the entry of U+4E2D. Malformed
    // text (FFFFFFFFh) fails here too.
    if (c > 0xFFFF || found == pairs.end() || found->first != c) return false;
    gbk += static_cast<char>(found->second >> 8);
    gbk += static_cast<char>(found->second & 0xFF);
  }
  return true;
}

// Unlike in GbkTextToUtf8, bytes below 80h go through the table as well: 0Ah gives the glyph
// U+25D9, not a line feed.
std::string Cp437GlyphToUtf8(unsigned char glyph) {
  std::string out;
  AppendUtf8(out, Cp437ToUnicode(glyph));
  return out;
}

size_t GbkFitColumns(const char* text, size_t columns) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const size_t size = std::strlen(text);
  // Bytes and columns are the same number here, since a pair takes two of both, so n counts the
  // two at once.
  size_t n = 0;
  while (n < size) {
    const size_t width = GbkCharLength(p + n, size - n);
    // With two columns, a letter followed by a pair gives 1: the pair would end in column 3.
    if (n + width > columns) break;
    n += width;
  }
  return n;
}

std::string EscapedText(const std::string& text) {
  std::string shown;
  auto hex = [&](unsigned char b) {
    // Room for a backslash, "x", two digits and the closing zero.
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", b);
    shown += code;
  };
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned char b = static_cast<unsigned char>(text[k]);
    // 0 at the end of the text, which is outside the C1 range, so a C2h there is copied as it
    // stands.
    const unsigned char next = k + 1 < text.size() ? static_cast<unsigned char>(text[k + 1]) : 0;
    if (b == '\n') {
      shown += "\\n";
    } else if (b == '\t') {
      shown += "\\t";
    } else if (b == 0x1B) {
      // Must come before the test for the other control bytes, which would write it as \x1B.
      shown += "\\e";
    } else if (b < 0x20 || b == 0x7F) {
      hex(b);
    } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F take two bytes in UTF-8, C2h and the code itself. U+009B, which starts a
      // control sequence as ESC [ does, is shown as \xC2\x9B.
      hex(b);
      hex(next);
      ++k;
    } else {
      // A backslash of the text itself is not doubled, so the result is for reading and cannot be
      // turned back with certainty.
      shown += static_cast<char>(b);
    }
  }
  return shown;
}
