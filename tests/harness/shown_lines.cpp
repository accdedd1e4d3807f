/*
 * Replays a program's output on rows that grow as needed, then joins them into one string.
 */
#include "shown_lines.hpp"

#include <cstddef>
#include <vector>

namespace harness {

std::string shown_lines(std::string_view written)
{
    std::vector<std::string> lines(1);
    std::size_t line = 0;
    std::size_t column = 0;
    for (const char c : written) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++line == lines.size())
                lines.emplace_back();
        } else if (c == '\b') {
            column = column > 0 ? column - 1 : 0;
        } else {
            std::string &cells = lines[line];
            // A line feed keeps the column, so "ab\ncd" pads the second row to "  cd".
            if (cells.size() <= column)
                cells.resize(column + 1, ' ');
            cells[column++] = c;
        }
    }
    if (lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back(); // the line the cursor rests on, with nothing on it
    std::string shown;
    for (std::string &cells : lines) {
        // On a blank row npos + 1 wraps to 0, which erases it all.
        cells.erase(cells.find_last_not_of(' ') + 1);
        shown += cells;
        shown += '\n';
    }
    return shown;
}

} // namespace harness
