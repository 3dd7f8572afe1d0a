/*
 * Writes time-stamped lines to a file that is opened at the first write made while logging is on.
 * write compares the logging switch with lastLoggingState to record changes, and writeLine flushes
 * and reports the first failure. notYetOpened is cleared before the attempt to open, so a failed
 * open is not repeated.
 */
#include "app/LogFile.h"

#include "app/NetsoraGlobals.h"
#include "app/StyledMessageBox.h"

#include <QDateTime>

LogFile::LogFile(const QString& fileName) : logName(fileName) {}

LogFile::~LogFile()
{
    if (isOpen())
    {
        close();
    }
}

void LogFile::write(const char* text)
{
    if (notYetOpened && loggingEnabled)
    {
        notYetOpened = false;
        setFileName(logName);
        if (!open(QIODevice::WriteOnly))
        {
            StyledMessageBox::warning(
                nullptr, "warning", "Could not open logfile for writing!\r\n\r\n", QMessageBox::Ok);
        }
    }
    const QByteArray time = formatTime(QDateTime::currentDateTime(), "hh:mm:ss").toLatin1();
    if (loggingEnabled != lastLoggingState)
    {
        lastLoggingState = loggingEnabled;
        // Switching logging off still leaves a "disabled" line if the file is open; otherwise the
        // change is just remembered.
        if (isOpen())
        {
            writeLine(time + " Logging was " + (loggingEnabled ? "enabled" : "disabled") + "\n");
        }
    }
    if (loggingEnabled && isOpen())
    {
        writeLine(time + " " + QByteArray(text ? text : "") + "\n");
    }
}

void LogFile::writeLine(const QByteArray& line)
{
    // Unflushed bytes stay in the file's buffer and go with the next flush that succeeds.
    if ((QFile::write(line) == line.size() && flush()) || writeFailureReported)
    {
        return;
    }
    writeFailureReported = true;
    emit writeFailed(QString("Could not write logfile %1: %2").arg(logName, errorString()));
}
