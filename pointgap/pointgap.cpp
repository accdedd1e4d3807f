// pointgap: prints the distance between two points of the plane with three
// decimals, through the program's fixed chain of single and double precision.
#include "console.hpp"
#include "distance.hpp"

namespace {

Point p1;
Point p2;

float distancia() { return distance(p1, p2); }

} // namespace

int main()
{
    console::print(
        "Ingresa los valores del punto 1\nprimero el valor de \"x\" y despues de \"y\"\n");
    console::read_floats({&p1.x, &p1.y});
    console::print(
        "Ingresa los valores del punto 2\nprimero el valor de \"x\" y despues de \"y\"\n");
    console::read_floats({&p2.x, &p2.y});
    console::print("La distancia entre los 2 punstos es %.3f\n", static_cast<double>(distancia()));
    console::closing_pause("Oprime una tecla para terminar...\n");
    return console::finish("pointgap");
}
