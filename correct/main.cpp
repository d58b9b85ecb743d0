#include "common/runtime.h"
#include "correct/briskel1.h"

int main() { return meridot::runProgram([] { meridot::briskel1(meridot::console()); }); }
