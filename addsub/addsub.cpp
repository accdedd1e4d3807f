// addsub: prints the sum and the difference of two integers.
#include "console.hpp"
#include "int32.hpp"

namespace {

int suma(int a, int b) { return int32::add(a, b); }

int resta(int a, int b) { return int32::sub(a, b); }

} // namespace

int main()
{
    // A number the read does not deliver counts as 0.
    int first = 0;
    int second = 0;
    console::print("Dame 2 numeros\n");
    console::read_integers({&first, &second});
    console::print("La suma es = %d\n", suma(first, second));
    console::print("La resta es = %d\n", resta(first, second));
    console::closing_pause();
    return console::finish("addsub");
}
