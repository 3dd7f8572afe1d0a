// System log: messages recorded even when the trace is off, to the debugger output and to a
// daily file "SystemLog_%Y_%m_%d.log" in <temporary folder>/Kalvor/log.
#pragma once

#include "sharedlibs/KxString.h"

#include <ctime>

// Formats the message, adds a line end, sends it to the debugger output and to the daily log.
void SystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends one line (time prefix + text, cut to 511 characters) to the daily log.
void SystemLogWrite(const char* text);
// The clock the system log reads (seconds since the epoch); null restores the system clock.
using SystemLogClock = time_t (*)();
void SetSystemLogClock(SystemLogClock clock);
// The folder of the daily log: <temporary folder>/Kalvor/log.
CKxString systemLogFolder();
// Full path of today's log file.
CKxString systemLogPath();

// True when path names an existing folder (a trailing "/" is ignored).
bool directoryExists(const CKxString& path);
// Creates the folder and every missing parent; 0 when it exists afterwards, -1 on failure.
int createDirectories(const CKxString& path);
