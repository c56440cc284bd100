// SPDX-License-Identifier: MIT
// Calls a function through an i686 delay-load library of dlltool's: a slot no loader fills.

#include <objbase.h>

int main() {
    return CoInitialize(nullptr) >= 0 ? 0 : 1;
}
