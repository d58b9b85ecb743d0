#include "analysis/voltrix2.h"
#include "common/runtime.h"

int main() { return meridot::runProgram([] { meridot::voltrix2(meridot::console()); }); }
