// Program-wide switches and values of Netsora.
#pragma once

#include <QPalette>
#include <QString>

class QDateTime;
class QDialog;

// Switches steered by the command line and the settings dialog; GUI thread only.
extern bool loggingEnabled;
extern bool develMode;
extern bool pnpEnabled;
extern bool unsetPersistentAfterForceIp;

// Palette of the dialogs, message boxes, tables and check boxes; filled by the main window.
extern QPalette dialogPalette;

extern const QString logoResourcePath;
extern const QString cameraResourcePath;
extern const QString windowIconResourcePath;
extern const QString notAvailableText;
// The camera feature that holds the user-defined name (Latin-1 text).
extern const char* const userNameFeature;

// Fixes the dialog's size at the size of its form, grown where its layout needs more room for
// its texts in the current font. Never fails.
void fixDialogSize(QDialog* dialog);

// The time in a QDateTime format, with ASCII digits whatever the user's locale. Never fails.
QString formatTime(const QDateTime& time, const QString& format);

// Resets the switches and sets "-devel" and "-pnp" from arguments that begin with them
// (every argument, the program path included, when there is more than one). Never fails.
void readCommandLine(int argc, char** argv);

// Registers the types that queued and string-based connections carry. Never fails.
void registerNetsoraMetaTypes();

// True when NETSORA_EXIT_AFTER_START is set and not empty: the program quits once its event
// loop runs (start-up checks). Never fails.
bool exitAfterStartRequested();
