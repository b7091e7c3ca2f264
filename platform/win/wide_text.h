// UTF-16 <-> UTF-8 at the system call, for the layer and its companion libraries.
#pragma once

#include <string>
#include <string_view>

// UTF-8 of a zero-terminated UTF-16 text; unpaired surrogates become U+FFFD. With
// pathSeparators, "\\" becomes "/".
std::string WideToUtf8(const char16_t *text, bool pathSeparators = false);
// UTF-16 of a UTF-8 text; malformed bytes become U+FFFD.
std::u16string Utf8ToWide(std::string_view text);
