/*
 * Runs the main window against a simulated world and turns what it leaves behind into plain values
 * for tests. The constructor enters the producer folder and installs an ARP answerer; open() then
 * builds the window and runs its first scan while modal boxes are answered. After that, tests
 * click rows and read back tables, progress text, log files and register writes. A test that needs
 * other cameras or ARP answers sets them up before the step that uses them.
 */
#include "tests/app/CameraWindow.h"

#include "app/NetsoraGlobals.h"
#include "app/ProgressDialog.h"
#include "ui_Netsora.h"
#include "ui_ProgressDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QTextEdit>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

bool isLogFile(const std::filesystem::path& path)
{
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    return path.filename().string().rfind("Kalvor_Netsora_", 0) == 0;
}

} // namespace

// The switches member has already cleared all four switches when this body runs, so logging has to
// be turned on here.
CameraWindowTest::CameraWindowTest() : previousDir(QDir::currentPath())
{
    loggingEnabled = true;
    QDir::setCurrent(QString::fromStdString(world.producerFolder()));
    removeLogs();
    previousArp = setArpRequest(
        [this](uint32_t destination, uint8_t* mac, uint32_t* macLength)
        {
            // The request carries network order, while the keys of arpCodes and the values in
            // probed are in host order.
            const uint32_t address = ntohl(destination);
            probed.push_back(address);
            const auto found = arpCodes.find(address);
            // An address that is not listed gets ArpBadNetName, which the probe reports as free.
            const int code = found == arpCodes.end() ? ArpBadNetName : found->second;
            if (code == ArpNoError)
            {
                const uint8_t answer[6] = {0x02, 0x4b, 0x58, 0xaa, 0xbb, 0xcc};
                std::copy(answer, answer + 6, mac);
                *macLength = 6;
            }
            return code;
        });
}

// The window goes first, while the replaced ARP request and the producer folder are still in
// place. Left to member destruction, it would outlive both.
CameraWindowTest::~CameraWindowTest()
{
    window.reset();
    setArpRequest(previousArp);
    removeLogs();
    QDir::setCurrent(previousDir);
}

void CameraWindowTest::removeLogs()
{
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(world.producerFolder(), error))
    {
        if (isLogFile(entry.path()))
        {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

void CameraWindowTest::open()
{
    // Each window starts with no log file beside it.
    window.reset();
    removeLogs();
    window = std::make_unique<Netsora>();
    // The answerer must exist before the scan, because a box shown there blocks until it is
    // answered. Its records are copied out before it ends with this function.
    ModalAnswerer answerer;
    window->initialScan();
    boxes = answerer.seen;
}

// Joins all matching files in directory order, without a separator; with no log the text is empty.
std::string CameraWindowTest::logText()
{
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
    {
        if (isLogFile(entry.path()))
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            text += content.str();
        }
    }
    return text;
}

int CameraWindowTest::logCount(const std::string& text)
{
    const std::string log = logText();
    int count = 0;
    // The search resumes one character further on, so overlapping hits count: "aa" occurs twice in
    // "aaa". An empty text is not a useful argument.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    {
        ++count;
    }
    return count;
}

void CameraWindowTest::clickCamera(int row)
{
    TableItemModel* cameras = NetsoraTestAccess::cameraListModel(*window);
    // The slot is found by its name at run time, so renaming it breaks this call without a compile
    // error.
    QMetaObject::invokeMethod(window.get(), "slot_OnCameraListEntryClicked",
                              Q_ARG(QModelIndex, cameras->index(row, 0)));
}

void CameraWindowTest::showAtContentSize()
{
    window->resize(window->sizeHint());
    // Lets the pending resize and layout events take effect before a test measures anything.
    QCoreApplication::processEvents();
}

std::vector<std::string> CameraWindowTest::rows(TableItemModel* model)
{
    std::vector<std::string> out;
    for (int r = 0; r < model->rowCount(); ++r)
    {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
        {
            cells << model->data(model->index(r, c), Qt::EditRole).toString();
        }
        out.push_back(cells.join("|").toStdString());
    }
    return out;
}

std::string CameraWindowTest::progressText()
{
    return NetsoraTestAccess::progressDialog(*window)
        ->ui->textEdit_progress->toPlainText()
        .replace(QChar(0xA0), ' ')
        .toStdString();
}

std::vector<Write> CameraWindowTest::writes()
{
    std::vector<Write> out;
    for (const std::string& line : world.writeLog())
    {
        // The fields are separated by blanks; module and port name are read only to get past them.
        std::istringstream in(line);
        std::string module, portName, port, address, bytes;
        in >> module >> portName >> port >> address >> bytes;
        uint64_t value = 0;
        // Takes the hex pairs from last to first, so the first byte ends up lowest: "01020000"
        // gives 0x0201. Beyond eight bytes only the first eight remain in value, while the bytes
        // text stays complete.
        for (size_t i = bytes.size(); i >= 2; i -= 2)
        {
            value = (value << 8) | std::stoul(bytes.substr(i - 2, 2), nullptr, 16);
        }
        out.push_back(
            {port, static_cast<uint32_t>(std::stoul(address, nullptr, 16)), value, bytes});
    }
    return out;
}

void CameraWindowTest::useInterface(const std::string& ip, const std::string& mask,
                                    const std::vector<std::string>& cameras)
{
    std::string json = "{\"vendor\":\"Kalvor\",\"interfaces\":[{\"id\":\"SimIf0\",\"ip\":\"" + ip +
                       "\",\"mask\":\"" + mask + "\"}],\"cameras\":[";
    // The camera texts go in unchanged, so each must be a complete JSON object. An empty list
    // gives an empty array.
    for (size_t i = 0; i < cameras.size(); ++i)
    {
        json += (i > 0 ? "," : "") + cameras[i];
    }
    world.useConfig(json + "]}");
}

std::string CameraWindowTest::unreachableCamera(int n)
{
    const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
    return "{\"serial\":\"KX10" + number + "\",\"ip\":\"169.254.9." + std::to_string(n) +
           "\",\"mask\":\"255.255.0.0\",\"mac\":\"02:4b:58:20:00:" + number + "\"}";
}
