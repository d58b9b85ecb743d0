#include "common/runtime.h"
#include "extend/ogmen2.h"

int main() { return meridot::runProgram([] { meridot::ogmen2(meridot::console()); }); }
