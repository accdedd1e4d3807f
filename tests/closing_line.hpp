#pragma once

// The line that dateplus, rationals and pointgap print before their closing
// key wait, as their dialogue tables expect it.

#include <string>

namespace dialogues {

inline const std::string closing = "Oprime una tecla para terminar...\n";

} // namespace dialogues
