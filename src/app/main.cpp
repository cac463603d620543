#include "state/AppState.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quayline"));
    QApplication::setOrganizationName(QStringLiteral("Quayline"));
    QApplication::setQuitOnLastWindowClosed(false);

    const std::unique_ptr<AppState> state = AppState::bootstrap(AppStateDependencies::production());
    return QApplication::exec();
}
