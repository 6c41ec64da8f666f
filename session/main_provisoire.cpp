/*
 * Prints a usage line to standard error and exits with status 2.
 */
#include <cstdio>

int main() {
    std::fputs("usage : quor-session-poc gestionnaire|hote|client [options]\n", stderr);
    return 2;
}
