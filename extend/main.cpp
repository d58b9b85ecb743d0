/*
 * Runs ogmen2 through runProgram once the standard descriptors are ensured.
 */
#include "common/runtime.h"
#include "common/startup.h"
#include "extend/ogmen2.h"

int main() {
  meridot::ensureStandardDescriptors();
  return meridot::runProgram(meridot::ogmen2);
}
