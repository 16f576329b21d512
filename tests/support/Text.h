// Texts in tests. The tests compile with the program's execution character
// set, so a plain literal is GBK bytes, as the program writes them; u8
// literals stay UTF-8, as the screen reads back (ScreenText).
#pragma once

#include <string>

// A u8 literal as the UTF-8 bytes it holds.
inline std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
// UTF-8 text as the GBK bytes the program writes (for comparing with files).
std::string Gbk(const std::string& utf8);
// GBK bytes as UTF-8 (for failure messages).
std::string Utf8(const std::string& gbk);
