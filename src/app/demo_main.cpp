#include "app/AppStartup.h"

int main(int argc, char** argv)
{
    AppConfig config;
    config.applicationName = QStringLiteral("Tessaro Editor Demo");
    return AppStartup::run(argc, argv, config);
}
