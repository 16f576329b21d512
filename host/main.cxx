/*
 * Hands the command line to RunHost and returns its result as exit status.
 */
#include "host/Host.h"

int main(int argc, char** argv) { return RunHost(argc, argv); }
