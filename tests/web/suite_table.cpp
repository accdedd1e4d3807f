// Prints the suite's table of whole dialogues (suite_programs.hpp) as JSON,
// for the browser test: one table for the native and the web runs.
#include "suite_programs.hpp"

#include <cstdio>
#include <string>

namespace {

std::string json_string(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

} // namespace

int main()
{
    std::string json = "[\n";
    for (const suite::Program &program : suite::programs) {
        json += json_string(program.name).insert(0, "  {\"name\": ") + ", \"typed\": [";
        for (std::size_t n = 0; n < program.typed.size(); ++n)
            json += (n > 0 ? ", " : "") + json_string(program.typed[n]);
        json += "]},\n";
    }
    json.erase(json.size() - 2, 1); // the last comma
    json += "]\n";
    std::fputs(json.c_str(), stdout);
}
