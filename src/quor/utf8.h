#pragma once
// Conversion between the 16-bit strings (UTF-16 code units) and UTF-8 texts,
// for the system interfaces that take UTF-8.

#include "quor/string.h"

namespace Quor {

// UTF-8 form of s; unpaired surrogates become U+FFFD.
NarrowString EncodeUTF8(const String& s);
// 16-bit form of length bytes of UTF-8; malformed sequences become U+FFFD.
String DecodeUTF8(const char* text, int length);

} // namespace Quor
