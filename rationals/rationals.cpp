// rationals: turns a mixed number into a fraction, or a fraction into a
// mixed number, as chosen from a two-entry menu.
#include "console.hpp"
#include "fraction.hpp"

namespace {

// Static storage starts both at 0, so a number the read does not deliver still counts as 0 in the
// conversion.
Fraction num; // the numbers as typed
Fraction res; // the converted result

void mix_fra()
{
    console::print("Ingresa el numero mixto a convertir\n"
                   "Ingresa el numero entero, despues el numerador y el denominador\n");
    console::read_integers({&num.whole, &num.numerator, &num.denominator});
    // Signs are used as typed: -2 1/4 gives -2 * 4 + 1 = -7, printed as -7/4.
    res = to_fraction(num);
    console::print("%d %d/%d  =  %d/%d\n", num.whole, num.numerator, num.denominator, res.numerator,
                   res.denominator);
}

void fra_mix()
{
    console::print("Ingresa la fraccion a convertir\n"
                   "Ingresa primero el numerador y despues el denominador\n");
    // The whole part is not asked for and to_mixed ignores it.
    console::read_integers({&num.numerator, &num.denominator});
    const auto mixed = to_mixed(num);
    // 3/4 is refused because it holds no whole part. A missing denominator stays 0 and is refused
    // too.
    if (!mixed) {
        console::print("%d/%d no se puede transformar en un numero mixto\n", num.numerator,
                       num.denominator);
        return;
    }
    // For 7/3 this holds whole 2 and numerator 1, printed as 2 1/3.
    res = *mixed;
    console::print("%d/%d  =  %d %d/%d\n", num.numerator, num.denominator, res.whole, res.numerator,
                   res.denominator);
}

} // namespace

int main()
{
    console::print("Elige una opcion del menu\n");
    console::print("1  --  Convertir un numero mixto a una fraccion\n");
    console::print("2  --  Convertir una fraccion a un numero mixto\n");
    const int choice = console::read_key();
    if (choice == '1')
        mix_fra();
    else if (choice == '2')
        fra_mix();
    else
        console::print("Opcion no valida\n");
    // Every branch arrives here, a refused fraction included, because fra_mix returns instead of
    // exiting.
    console::closing_pause("Oprime una tecla para terminar...\n");
    return console::finish("rationals");
}
