// SPDX-License-Identifier: MIT
// system
// The entry point of a shared test that runs a message loop: a Windows thread has its queue
// from its first call that needs one, so nothing is made here.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest.h>
