#include "core/intro.h"

int main() { intro_main(); }
