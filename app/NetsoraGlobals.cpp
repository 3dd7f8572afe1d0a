/*
 * Defines the switches, palette and constant texts that the rest of the program shares, along with
 * helpers for start-up and dialogs. main calls readCommandLine before it builds the window, so the
 * switches hold their start values by then. The settings dialog later writes to the same
 * variables. unsetPersistentAfterForceIp is not touched by the command line.
 */
#include "app/NetsoraGlobals.h"

#include "app/MyLineEdit.h"
#include "app/PnPNotice.h"

#include <QDateTime>
#include <QDialog>
#include <QLayout>
#include <QLocale>
#include <QMetaType>

#include <cstdlib>

bool loggingEnabled = false;
bool develMode = false;
bool pnpEnabled = false;
bool unsetPersistentAfterForceIp = false;

QPalette dialogPalette;

const QString logoResourcePath(":/Netsora/logo");
const QString cameraResourcePath(":/Netsora/camera");
const QString windowIconResourcePath(":/Netsora/Resources/KalvorIcon.png");
const QString notAvailableText("n./a.");
const char* const userNameFeature = "DeviceUserID";

void fixDialogSize(QDialog* dialog)
{
    // Activating the layout redoes a pending calculation, so that the size hint below fits the
    // current texts.
    if (QLayout* layout = dialog->layout())
    {
        layout->activate();
    }
    // Takes the larger value per dimension: 300x200 with a hint of 320x180 gives 320x200.
    dialog->setFixedSize(dialog->size().expandedTo(dialog->sizeHint()));
}

QString formatTime(const QDateTime& time, const QString& format)
{
    // Qt 5 formats with the system locale's digits otherwise.
    return QLocale::c().toString(time, format);
}

void readCommandLine(int argc, char** argv)
{
    develMode = false;
    pnpEnabled = false;
    loggingEnabled = false;
    if (argc <= 1)
    {
        return;
    }
    for (int i = 0; i < argc; ++i)
    {
        // A null entry becomes an empty string, which matches neither prefix.
        const QString argument = argv[i] ? QString::fromLocal8Bit(argv[i]) : QString();
        if (argument.startsWith("-devel"))
        {
            develMode = true;
        }
        else if (argument.startsWith("-pnp"))
        {
            pnpEnabled = true;
        }
    }
}

void registerNetsoraMetaTypes()
{
    qRegisterMetaType<PnPNotice>("PnPNotice");
    qRegisterMetaType<MovementDirection>("MovementDirection");
}

bool exitAfterStartRequested()
{
    const char* value = std::getenv("NETSORA_EXIT_AFTER_START");
    return value && *value;
}
