// countgen: prints the products i*(i+1) for i from 1 up to a count.
#include "console.hpp"
#include "products.hpp"

#include <cstdint>

int main()
{
    // A count the read does not deliver is 0.
    std::int32_t count = 0;
    console::print("Cuantos numeros deasea generar\n");
    console::read_integers({&count});
    console::print("\n\n");
    write_products(1, count, console::write);
    console::print("\n");
    console::closing_pause();
    return console::finish("countgen");
}
