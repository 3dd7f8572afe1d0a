/*
 * Starts the program: command line and meta types first, then the window, its first scan and the
 * run until it closes. The inner block destroys the window while the application object still
 * exists, as Qt widgets require.
 */
#include "app/Netsora.h"
#include "app/NetsoraGlobals.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // QApplication has already removed the arguments it recognises itself.
    readCommandLine(argc, argv);
    registerNetsoraMetaTypes();
    int result = 0;
    {
        Netsora window;
        QTimer dismiss;
        if (exitAfterStartRequested())
        {
            // The start-up check ends in every mode: a box the scan opens is closed at once.
            QObject::connect(&dismiss, &QTimer::timeout,
                             []
                             {
                                 QWidget* modal = QApplication::activeModalWidget();
                                 if (auto* dialog = qobject_cast<QDialog*>(modal))
                                 {
                                     dialog->reject();
                                 }
                                 else if (modal)
                                 {
                                     modal->close();
                                 }
                             });
            // Started before the scan because a modal box blocks inside initialScan; its event
            // loop still delivers the timeouts.
            dismiss.start(50);
        }
        window.initialScan();
        if (exitAfterStartRequested())
        {
            // Queued rather than called, since quit has no effect before an event loop runs.
            QTimer::singleShot(0, &application, &QCoreApplication::quit);
        }
        result = window.runUntilClosed();
    }
    return result;
}
