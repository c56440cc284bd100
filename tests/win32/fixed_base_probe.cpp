// SPDX-License-Identifier: MIT
// A program that can only load at its preferred base, as the NSIS installer's stub does: the
// release check starts it to learn whether this Wine can place such a program at all.
int main() {
    return 0;
}
