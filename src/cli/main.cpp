#include "cli/CliApplication.h"

#include <QCoreApplication>

// The command-line tool: the editor's engine without a window.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CliApplication cli;
    return cli.run(QCoreApplication::arguments());
}
