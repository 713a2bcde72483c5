// Entry point of the tolva server: parses the command line and runs the start-up sequence.
#include "common/system.h"
#include "server/startup.h"

int main(int argc, char** argv)
{
    tolva::os::share_allocator_heaps();
    return tolva::run_tolva(argc, argv);
}
