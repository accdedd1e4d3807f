// condgen: prints the products i*(i+1) for i from 0 up to a count.
#include "products.hpp"

int main() { return generate_products("condgen", 0); }
