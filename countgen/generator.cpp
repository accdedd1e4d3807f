/*
 * Runs one dialogue from prompt to exit status, leaving the lines themselves to write_lines.
 */
#include "generator.hpp"

#include "console.hpp"
#include "lines.hpp"

int run_generator(std::int32_t first, const char *program)
{
    // A count the read does not deliver is 0.
    std::int32_t count = 0;
    console::print("Cuantos numeros deasea generar\n");
    console::read_integers({&count});
    console::print("\n\n");
    // With first 1 and count 3 the lines are 2, 6, 12.
    write_lines(LineValue::product, first, count, console::write);
    console::print("\n");
    console::closing_pause();
    return console::finish(program);
}
