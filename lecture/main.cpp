/*
 * Runs the viewer; exit status 1 means keyboard input ran out.
 */
#include "common/startup.h"
#include "lecture/lecture.h"

int main() {
  meridot::ensureStandardDescriptors();
  return meridot::lecteur::lecture();
}
