/*
 * Passes the arguments to RunKovrin and returns its result as exit status.
 */
#include "cli/Cli.h"

int main(int argc, char** argv) { return RunKovrin(argc, argv); }
