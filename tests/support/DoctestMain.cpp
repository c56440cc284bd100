// SPDX-License-Identifier: MIT
// The entry point of every shared test program.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest.h>
