/*
 * Runs briskel1 through runProgram once the standard descriptors are ensured.
 */
#include "common/runtime.h"
#include "common/startup.h"
#include "correct/briskel1.h"

int main() {
  meridot::ensureStandardDescriptors();
  return meridot::runProgram(meridot::briskel1);
}
