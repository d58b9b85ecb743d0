#include "common/runtime.h"
#include "entry/saisie.h"

int main() { return meridot::runProgram([] { meridot::saisie(meridot::console()); }); }
