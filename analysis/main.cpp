/*
 * Prepares the standard descriptors, then returns runProgram's result as exit status.
 */
#include "analysis/voltrix2.h"
#include "common/runtime.h"
#include "common/startup.h"

int main() {
  meridot::ensureStandardDescriptors();
  return meridot::runProgram(meridot::voltrix2);
}
