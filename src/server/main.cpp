// Entry point of the tolva server: parses the command line and runs the start-up sequence.
#include "server/startup.h"

int main(int argc, char** argv) { return tolva::run_tolva(argc, argv); }
