/*
 * Forwards range and writer to write_lines, fixing the line kind.
 */
#include "products.hpp"

void write_products(std::int32_t first, std::int32_t count, BlockWriter write)
{
    write_lines(LineValue::product, first, count, write);
}
