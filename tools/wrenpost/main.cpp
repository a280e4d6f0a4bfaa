/*
 * Passes the arguments, without the program's name, to RunCommandLine and returns its exit code.
 */
#include "CommandLine.h"

int main(int argc, char** argv)
{
    return RunCommandLine({argv + 1, argv + argc});
}
