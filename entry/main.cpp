/*
 * Runs saisie through runProgram once the standard descriptors are ensured.
 */
#include "common/runtime.h"
#include "common/startup.h"
#include "entry/saisie.h"

int main() {
  meridot::ensureStandardDescriptors();
  return meridot::runProgram(meridot::saisie);
}
