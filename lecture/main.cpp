#include "lecture/lecture.h"

int main() { return meridot::lecteur::lecture(); }
