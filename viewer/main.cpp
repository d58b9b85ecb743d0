#include "common/runtime.h"
#include "viewer/skimble3.h"

int main() { return meridot::runProgram([] { meridot::skimble3(meridot::console()); }); }
