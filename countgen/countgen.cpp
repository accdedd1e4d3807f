// countgen: prints the products i*(i+1) for i from 1 up to a count.
#include "generator.hpp"

int main() { return run_generator(1, "countgen"); }
