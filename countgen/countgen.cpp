// countgen: prints the products i*(i+1) for i from 1 up to a count.
#include "products.hpp"

int main() { return generate_products("countgen", 1); }
