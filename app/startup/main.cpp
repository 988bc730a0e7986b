/*
 * Hands the process arguments to `program_main` and returns its exit code.
 */
#include "app/startup/program.hpp"

int main(int argc, char** argv) { return app::startup::program_main(argc, argv); }
