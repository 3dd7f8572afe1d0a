// The program's activity log: time-stamped lines while logging is switched on.
#pragma once

#include <QFile>
#include <QString>

class LogFile : public QFile
{
    Q_OBJECT

public:
    // Keeps the name; opens nothing.
    explicit LogFile(const QString& fileName);
    ~LogFile() override;

    // Writes "hh:mm:ss text\n" while loggingEnabled is set (and a line when the switch changed);
    // the first write with logging on creates or empties the file, and when that fails shows
    // one warning box and drops every later line. Each line is flushed at once; the first line
    // that cannot be written emits writeFailed.
    void write(const char* text);

signals:
    // A line could not be written: "Could not write logfile <name>: <reason>". Once per run.
    void writeFailed(const QString& message);

private:
    void writeLine(const QByteArray& line);

    QString logName;
    bool lastLoggingState = false;
    bool notYetOpened = true;
    bool writeFailureReported = false;
};
