// Bytes of the log file as logging is switched on and off.
#include "tests/app/AppTestSupport.h"
#include "app/LogFile.h"
#include "app/NetsoraGlobals.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The file's text with every "hh:mm:ss" time replaced by "T".
std::string withoutTimes(const std::string& path)
{
    // The captured group puts the newline back, so the line breaks under test survive, and a time
    // counts only at the start of a line: "12:00:05 one" becomes "T one".
    return QString::fromStdString(TempDir::ReadFile(path))
        .replace(QRegularExpression("(^|\n)\\d\\d:\\d\\d:\\d\\d "), "\\1T ")
        .toStdString();
}

class LogFileTest : public ::testing::Test
{
protected:
    SwitchesGuard switches;
    TempDir dir;
    // Only a name until a test or the log creates the file. Its initializer uses dir, so dir has
    // to be declared before it.
    std::string path = dir / "Kalvor_Netsora_20240101_120000.log";
};

TEST_F(LogFileTest, LoggingOffCreatesNothing)
{
    LogFile log(QString::fromStdString(path));
    log.write("refreshDevice\n");
    log.write("*** Hardware scan completed ***\r\n\r\n");
    // Neither the constructor nor a write with logging off may open the file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LogFileTest, FirstLineWithLoggingOnTruncatesAndAnnounces)
{
    ASSERT_TRUE(TempDir::WriteFile(path, "old content of an earlier run\n"));
    LogFile log(QString::fromStdString(path));
    // This text is lost, not kept for later: the expected file starts with the announcement.
    log.write("dropped while off\r\n");
    loggingEnabled = true;
    // write adds a newline of its own after the text, which is why three line ends follow the
    // message in the expected bytes.
    log.write("*** Hardware scan completed ***\r\n\r\n");
    // Flushed at once: the bytes are on disk while the file is still open.
    EXPECT_EQ(withoutTimes(path), "T Logging was enabled\n"
                                  "T *** Hardware scan completed ***\r\n\r\n\n");
    const std::string raw = TempDir::ReadFile(path);
    // A time takes 8 characters and the second line begins right after the first newline, so this
    // compares the two times without knowing them.
    EXPECT_EQ(raw.substr(0, 8), raw.substr(raw.find('\n') + 1, 8)) << "both lines share one time";
}

TEST_F(LogFileTest, SwitchingOffAndOnAppends)
{
    LogFile log(QString::fromStdString(path));
    loggingEnabled = true;
    log.write("one\r\n");
    loggingEnabled = false;
    log.write("two\r\n");
    // Two lines are dropped while logging is off, but the file gets a single "disabled" line.
    log.write("three\r\n");
    // Unlike the first switch-on, this one must keep what the file already holds.
    loggingEnabled = true;
    log.write("four\r\n");
    EXPECT_EQ(withoutTimes(path), "T Logging was enabled\n"
                                  "T one\r\n\n"
                                  "T Logging was disabled\n"
                                  "T Logging was enabled\n"
                                  "T four\r\n\n");
}

TEST_F(LogFileTest, UnopenableFileWarnsOnceThenStaysSilent)
{
    // A directory in the file's place cannot be opened, even by root; a read-only file can
    // only be used where the test does not run as root.
    std::vector<std::string> blocked = {path};
    ASSERT_TRUE(std::filesystem::create_directory(path));
    if (geteuid() != 0)
    {
        const std::string readOnly = dir / "readonly.log";
        ASSERT_TRUE(TempDir::WriteFile(readOnly, "kept"));
        chmod(readOnly.c_str(), 0444);
        blocked.push_back(readOnly);
    }
    for (const std::string& file : blocked)
    {
        SCOPED_TRACE(file);
        // Made anew for each path, so seen counts the boxes of this log alone.
        ModalAnswerer answerer;
        LogFile log(QString::fromStdString(file));
        loggingEnabled = true;
        log.write("one\r\n");
        log.write("two\r\n");
        // Also leaves the switch off for the next round, whose log must see it go on again.
        loggingEnabled = false;
        log.write("three\r\n");
        // One box for three writes: the second write does not warn again, and switching off after
        // a failed open is silent too.
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "warning");
        EXPECT_EQ(answerer.seen[0].text, "Could not open logfile for writing!\r\n\r\n");
        EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(answerer.seen[0].buttons, QStringList{"OK"});
    }
    // The read-only file is in the list only when the test does not run as root. Its text shows
    // that the failed open did not truncate it.
    if (blocked.size() > 1)
    {
        EXPECT_EQ(TempDir::ReadFile(blocked[1]), "kept");
    }
}

// A log whose every write fails as on a full disk.
class FullDiskLogFile : public LogFile
{
public:
    using LogFile::LogFile;

protected:
    qint64 writeData(const char*, qint64) override
    {
        // The error string becomes the end of the writeFailed message, and -1 is how a QIODevice
        // reports a failed write. Opening still works, so only the write path is tested.
        setErrorString("No space left on device");
        return -1;
    }
};

// Writes `lines` lines with logging on; the messages of writeFailed.
QStringList writeFailures(LogFile& log, int lines = 50)
{
    QStringList failures;
    // Without a context object the lambda runs inside the write that emits the signal, so the list
    // is complete when the loop ends.
    QObject::connect(&log, &LogFile::writeFailed,
                     [&failures](const QString& message) { failures << message; });
    loggingEnabled = true;
    for (int i = 0; i < lines; ++i)
    {
        log.write(("line " + std::to_string(i) + "\r\n").c_str());
    }
    return failures;
}

TEST_F(LogFileTest, WriteFailureIsReportedOnceWithItsReason)
{
    ModalAnswerer answerer;
    FullDiskLogFile seam(QString::fromStdString(path));
    EXPECT_EQ(writeFailures(seam),
              QStringList{QString::fromStdString("Could not write logfile " + path +
                                                 ": No space left on device")});
    // Linux offers this device, where opening works and writing fails for lack of space. It
    // repeats the check with a real system error.
    if (std::filesystem::exists("/dev/full"))
    {
        LogFile full("/dev/full");
        EXPECT_EQ(writeFailures(full),
                  QStringList{"Could not write logfile /dev/full: No space left on device"});
    }
    EXPECT_TRUE(answerer.seen.empty()) << "the window reports it";
}

TEST_F(LogFileTest, FullDiskIsReportedOnce)
{
    const std::string disk = dir / "disk";
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    std::string why;
    // The result tells the outcomes apart: 0 for the one expected message, 1 when the disk could
    // not be filled, 2 for other messages.
    const int result = RunOnSmallDisk(
        disk, 1 << 20,
        [&]
        {
            LogFile log(QString::fromStdString(disk + "/net.log"));
            loggingEnabled = true;
            // Written while there is room, so the file is open before the disk fills and the later
            // failure is one of writing, not of opening.
            log.write("first\r\n");
            if (FillDisk(disk, 0).empty())
                return 1;
            // A line takes about 21 bytes with its time and newline, so 5000 lines make some 100
            // KB, far more than the free rest of the file's last block can take.
            const QStringList failures = writeFailures(log, 5000);
            return failures ==
                           QStringList{QString::fromStdString("Could not write logfile " + disk +
                                                              "/net.log: No space left on device")}
                       ? 0
                       : 2;
        },
        &why);
    if (result == kSmallDiskUnavailable)
    {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(0, result) << why;
}

} // namespace
