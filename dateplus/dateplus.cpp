// dateplus: adds years, months and days to a date typed by the user, by the
// program's own month rule, and prints the sum as one report line.
#include "console.hpp"
#include "date_math.hpp"
#include "lines.hpp"

#include <cstdint>

namespace {

Date ini; // the start date as typed
Date i;   // the copy the report line prints
Date fin; // the result

// Prints a blank line, then a warning for a date that fails the check;
// the dialogue goes on either way.
void check()
{
    console::print("\n");
    if (!start_date_is_valid(ini))
        console::print("Fecha no valida, la fecha resultado sera incorrecta\n");
}

// One yes/no question: only the key "1" means yes. An amount that is
// declined, or that the read does not deliver, is 0.
std::int32_t ask_amount(const char *question, const char *prompt)
{
    console::print("%s", question);
    console::print("1  --  Si     2  --  No\n");
    std::int32_t amount = 0;
    if (console::read_key() == '1') {
        console::print("%s", prompt);
        console::read_integers({&amount});
    }
    return amount;
}

void suma()
{
    const Span span{
        ask_amount("\xbf"
                   "Deseas ingresar a\xf1os?\n",
                   "Ingresa los a\xf1os\n"),
        ask_amount("\xbf"
                   "Deseas ingresar meses?\n",
                   "Ingresa los meses\n"),
        ask_amount("\xbf"
                   "Deseas ingresar dias?\n",
                   "Ingresa los dias\n"),
    };

    const SpanSum sum = add_span(ini, span);
    // The pre-pass prints its counter, 1 up to the lines it counted.
    write_lines(LineValue::number, 1, sum.prepass_lines, console::write);
    fin = sum.result;

    console::print("%d/%d/%d + %d a\xf1o(s) %d mes(es) %d dia(s) = %d/%d/%d\n", i.day, i.month,
                   i.year, span.years, span.months, span.days, fin.day, fin.month, fin.year);
}

} // namespace

int main()
{
    console::print("Ingresa la fecha\n");
    console::print("dd/mm/aaaa\n");
    console::read_integers({&ini.day, &ini.month, &ini.year});
    i = ini;
    check();
    suma();
    console::closing_pause("Oprime una tecla para terminar...\n");
    return console::finish("dateplus");
}
