// SPDX-License-Identifier: MIT
// ferrolune-cli: Ferrolune's image rules for scripts, batch checks and machines without a
// desktop. It links only the Qt-free core and the file layer; nothing of the window. All
// of it but this function is the library ferrolune_cli_lib (cli/app.h).
#include "cli/app.h"

int main(int argc, char** argv) { return ferrolune::cli::RunCli(argc, argv); }
