#pragma once

// The lines a terminal shows for what a program wrote to it: a carriage
// return goes back to the line's start and writes over it, a backspace one
// place back, a line feed to the next line. The programs write nothing
// else but text, so no other control needs a meaning here. Lines do not
// wrap: each is as long as the program made it.

#include <string>
#include <string_view>

namespace harness {

// Each shown line followed by '\n', its trailing blanks trimmed; the line
// the cursor rests on is left out when nothing shows on it. Bytes above
// 0x7f are kept as they are (the programs write Latin-1).
std::string shown_lines(std::string_view written);

} // namespace harness
