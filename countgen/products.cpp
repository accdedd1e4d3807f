#include "products.hpp"

#include "console.hpp"

void write_products(std::int32_t first, std::int32_t count, BlockWriter write)
{
    write_lines(LineValue::product, first, count, write);
}

int generate_products(const char *program, std::int32_t first)
{
    // A count the read does not deliver is 0.
    std::int32_t count = 0;
    console::print("Cuantos numeros deasea generar\n");
    console::scan("%d", &count);
    console::print("\n\n");
    write_products(first, count, console::write);
    console::print("\n");
    console::closing_pause();
    return console::finish(program);
}
