// Fixture of the tests that drive the main window against the simulated cameras: the window
// works in the simulator's producer folder (the scan looks for producers in the working
// directory), logs, and its ARP probes are answered through the probe's seam.
#pragma once

#include "tests/app/AppTestSupport.h"
#include "tests/app/NetsoraTestAccess.h"
#include "tests/support/SimWorld.h"

#include "app/ArpProbe.h"
#include "app/Netsora.h"
#include "app/TableItemModel.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A register write of the simulator's log: port ID, address, the little-endian value of the
// bytes and the bytes as hex text.
struct Write
{
    std::string port;
    uint32_t address;
    uint64_t value;
    std::string bytes;
};

class CameraWindowTest : public ::testing::Test
{
protected:
    CameraWindowTest();
    ~CameraWindowTest() override;

    // Builds the window (after removing an earlier one and its log) and runs its first scan; the
    // boxes it showed are in `boxes`.
    void open();
    // The text of the window's log file (in the working directory).
    std::string logText();
    // How often `text` occurs in the log.
    int logCount(const std::string& text);
    // Clicks camera row `row` (1 for the first camera).
    void clickCamera(int row);
    // Resizes the window to what its content asks for, as a desktop's screen allows (the
    // offscreen screen is smaller), and lays it out.
    void showAtContentSize();
    // The texts of a table's cells, row by row ("a|b").
    static std::vector<std::string> rows(TableItemModel* model);
    // The progress window's plain text.
    std::string progressText();
    // The register writes since the last call.
    std::vector<Write> writes();
    // A world with one interface SimIf0 (address/mask given) and these camera JSON objects.
    void useInterface(const std::string& ip, const std::string& mask,
                      const std::vector<std::string>& cameras);
    // A camera outside every subnet, serial KX10nn.
    static std::string unreachableCamera(int n);

    Ui::NetsoraClass& ui() { return NetsoraTestAccess::ui(*window); }

    SwitchesGuard switches;
    SimWorld world;
    QString previousDir;
    std::unique_ptr<Netsora> window;
    std::vector<SeenModal> boxes;
    // ARP answers by address (first octet in bits 31-24); unlisted addresses are free.
    std::map<uint32_t, int> arpCodes;
    std::vector<uint32_t> probed;

private:
    void removeLogs();
    ArpRequest previousArp;
};
