// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/program.h"

// Passes the arguments to run_program, whose result becomes the exit status.
int main(int argc, char** argv) { return pendrix::run_program(argc, argv); }
