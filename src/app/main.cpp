/*
 * Hands the command line to runTorvane(), whose result becomes the exit code.
 */
#include "gui/app_shell.h"

int main(int argc, char **argv)
{
    return runTorvane(argc, argv);
}
