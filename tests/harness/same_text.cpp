#include "same_text.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

namespace harness {
namespace {

// How much of a line is shown on each side of the first differing byte: a
// line of a screen's width.
constexpr std::size_t before_difference = 40;
constexpr std::size_t shown_bytes = 80;

// The bytes with C escapes for all but printable ASCII, at most `limit` of
// them shown; "..." marks what is left out.
std::string escaped(std::string_view bytes, std::size_t limit)
{
    std::string out;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        if (n == limit)
            return out + "...";
        const auto byte = static_cast<unsigned char>(bytes[n]);
        switch (byte) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte >= 0x20 && byte < 0x7f) {
                out += static_cast<char>(byte);
            } else {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02x", byte);
                out += code;
            }
        }
    }
    return out;
}

std::size_t line_count(std::string_view text)
{
    const auto ends = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return ends + (text.empty() || text.back() == '\n' ? 0 : 1);
}

std::string length_of(std::string_view text)
{
    return std::to_string(text.size()) + " bytes in " + std::to_string(line_count(text)) + " lines";
}

// The part of the text from `from` that is shown for its line: up to and
// with its line end, or "(end)" where the text ends first.
std::string shown_from(std::string_view text, std::size_t from, bool cut_before)
{
    if (from >= text.size())
        return std::string(cut_before ? "..." : "") + "(end)";
    const std::size_t end = text.find('\n', from);
    const std::string_view rest =
        text.substr(from, end == std::string_view::npos ? std::string_view::npos : end + 1 - from);
    std::string shown = (cut_before ? "..." : "") + escaped(rest, shown_bytes);
    if (end == std::string_view::npos)
        shown += "(end)";
    return shown;
}

} // namespace

testing::AssertionResult same_text(const char *actual_expression, const char *expected_expression,
                                   std::string_view actual, std::string_view expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    const std::size_t common = std::min(actual.size(), expected.size());
    const std::size_t differs = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.begin() + common, expected.begin()).first -
        actual.begin());
    const std::string_view before = actual.substr(0, differs);
    const std::size_t line =
        static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    // Long lines are shown from a little before the difference.
    const std::size_t from = std::max(line_start, differs - std::min(differs, before_difference));
    std::ostringstream message;
    message << actual_expression << " and " << expected_expression << " part at line " << line
            << ", byte " << differs - line_start + 1 << " of it:\n"
            << "  actual:   " << shown_from(actual, from, from > line_start) << "\n"
            << "  expected: " << shown_from(expected, from, from > line_start) << "\n"
            << "  actual " << length_of(actual) << ", expected " << length_of(expected);
    return testing::AssertionFailure() << message.str();
}

} // namespace harness
