// Another running copy of the program, as far as one download's name goes: claims the final path given
// (the lock beside its .part, exactly as a download does), prints "locked" and holds the claim until its
// standard input closes. Killed instead, it leaves the lock of a process that is gone.

#include "core/download/partial_file.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2)
        return 2;
    const int owner = 0;
    if (!partial_file::claim(arguments.at(1), &owner))
        return 1;
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    partial_file::release(&owner);
    return 0;
}
