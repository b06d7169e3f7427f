/*
 * Hands the process arguments to runHalvorn and returns its exit code.
 */
#include "app.h"

int main(int argc, char** argv) { return runHalvorn(argc, argv); }
