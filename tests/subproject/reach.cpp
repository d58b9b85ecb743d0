// A header of common/ from a program that links the analysis library alone:
// it must not be found.
#include "common/files.h"

int main() { return 0; }
