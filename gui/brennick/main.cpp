/*
 * Passes the command line to runBrennick and returns its exit code.
 */
#include "app.h"

int main(int argc, char** argv) { return runBrennick(argc, argv); }
