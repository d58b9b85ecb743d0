/*
 * Ensures the standard descriptors first, then returns runProgram's result as exit status.
 */
#include "common/runtime.h"
#include "common/startup.h"
#include "viewer/skimble3.h"

int main() {
  meridot::ensureStandardDescriptors();
  return meridot::runProgram(meridot::skimble3);
}
