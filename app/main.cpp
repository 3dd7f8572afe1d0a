#include "app/Netsora.h"
#include "app/NetsoraGlobals.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    readCommandLine(argc, argv);
    registerNetsoraMetaTypes();
    int result = 0;
    {
        Netsora window;
        window.initialScan();
        QObject::connect(&application, SIGNAL(lastWindowClosed()), &application, SLOT(quit()));
        if (exitAfterStartRequested())
        {
            QTimer::singleShot(0, &application, &QCoreApplication::quit);
        }
        result = application.exec();
    }
    return result;
}
