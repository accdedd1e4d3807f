// refsum: prints the sum of two integers as an equation, working on the
// numbers only through pointers (the exercise it was written for).
#include "console.hpp"
#include "int32.hpp"

int main()
{
    // A number the read does not deliver counts as 0.
    int first = 0;
    int second = 0;
    int sum = 0;
    int *a = &first;
    int *b = &second;
    int *c = &sum;

    console::print("Ingresa 2 numeros\n");
    console::read_integers({a, b});
    *c = int32::add(*b, *a);
    console::print("%d + %d = %d\n", *a, *b, *c);
    console::closing_pause();
    return console::finish("refsum");
}
