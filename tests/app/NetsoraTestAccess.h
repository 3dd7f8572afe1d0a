// Reaches the main window's members from the tests (declared a friend of Netsora).
#pragma once

#include "app/LogFile.h"
#include "app/Netsora.h"
#include "ui_Netsora.h"

#include <functional>

// Hands out the private widgets, models and scan state of a Netsora window, so tests can check and
// prepare them without a wider public interface. Every function is static and takes the window by
// reference, so the struct keeps no state of its own, and what it returns must not be used after
// the window is gone. Pointers come back by value: a test can act on the widget but not swap it.
// The maps, the vectors and the selected index come back as plain references, so a test writes
// straight into the window's state.
struct NetsoraTestAccess
{
    static Ui::NetsoraClass& ui(Netsora& w) { return *w.ui; }
    static LogFile* logFile(Netsora& w) { return w.logFile; }
    // Fields 0 to 3 hold the persistent address and 4 to 7 the subnet mask, so 5 is the mask's
    // second octet. The index is not checked here.
    static MyLineEdit* octet(Netsora& w, int i) { return w.octetEdits[i]; }
    static QLineEdit* macOctet(Netsora& w, int i) { return w.macOctetEdits[i]; }
    static QDialog* macDialog(Netsora& w) { return w.macDialog; }
    static QLabel* labelTargetMac(Netsora& w) { return w.labelTargetMac; }
    // Holds a layout only for the mode now on display; after a change from mode 0 to mode 1 the
    // entry for 0 is null.
    static QBoxLayout* topLayout(Netsora& w, int mode) { return w.topLayouts[mode]; }
    static QLabel* banner(Netsora& w) { return w.labelStatusBanner; }
    static QLabel* scanningSystems(Netsora& w) { return w.labelScanningSystems; }
    static QLabel* scanningCameras(Netsora& w) { return w.labelScanningCameras; }
    static QPushButton* forceIp(Netsora& w) { return w.pushButtonForceIp; }
    static QPushButton* forceIpAll(Netsora& w) { return w.pushButtonForceIpAll; }
    static QMenu* menuApplication(Netsora& w) { return w.menuApplication; }
    static QMenu* menuForceIp(Netsora& w) { return w.menuForceIp; }
    static QAction* actionClose(Netsora& w) { return w.actionClose; }
    static QAction* actionForceIpCamera(Netsora& w) { return w.actionForceIpCamera; }
    static QAction* actionForceIpAllCameras(Netsora& w) { return w.actionForceIpAllCameras; }
    static SettingsDialog* settingsDialog(Netsora& w) { return w.settingsDialog; }
    static ProgressDialog* progressDialog(Netsora& w) { return w.progressDialog; }
    static ToolInfo* toolInfoDialog(Netsora& w) { return w.toolInfoDialog; }
    static TableItemModel* cameraInfoModel(Netsora& w) { return w.cameraInfoModel; }
    static TableItemModel* cameraListModel(Netsora& w) { return w.cameraListModel; }
    static TableItemModel* interfaceListModel(Netsora& w) { return w.interfaceListModel; }
    // Writable, so a test can select a camera without a click, even with an index past the end of
    // deviceIds.
    static int& selectedCameraIndex(Netsora& w) { return w.selectedCameraIndex; }
    static bool firstShow(Netsora& w) { return w.firstShow; }
    // The order counts: selectedCameraIndex is a position in this vector, and its ids are the keys
    // of maps such as wrongSubnet.
    static std::vector<KXAPI2::String>& deviceIds(Netsora& w) { return w.deviceIds; }
    static Netsora::IdMap<uint64_t>& deviceMacs(Netsora& w) { return w.deviceMacs; }
    static Netsora::IdMap<bool>& wrongSubnet(Netsora& w) { return w.wrongSubnet; }
    static const QPalette& paletteWindow(Netsora& w) { return w.paletteWindow; }
    static const QPalette& paletteDisabledEdit(Netsora& w) { return w.paletteDisabledEdit; }
    static const QColor& colorBlue(Netsora& w) { return w.colorBlue; }
    static Netsora::IdMap<KXAPI2::Device*>& devices(Netsora& w) { return w.devices; }
    static Netsora::IdMap<int>& accessPrivileges(Netsora& w) { return w.accessPrivileges; }
    static Netsora::IdMap<uint8_t>& cameraStatus(Netsora& w) { return w.cameraStatus; }
    static Netsora::IdMap<uint32_t>& deviceAddresses(Netsora& w) { return w.deviceAddresses; }
    static Netsora::IdMap<uint32_t>& deviceMasks(Netsora& w) { return w.deviceMasks; }
    static Netsora::IdMap<uint32_t>& interfaceAddresses(Netsora& w) { return w.interfaceAddresses; }
    static Netsora::IdMap<uint32_t>& interfaceMasks(Netsora& w) { return w.interfaceMasks; }
    static Netsora::IdMap<bool>& dhcpEnabled(Netsora& w) { return w.dhcpEnabled; }
    static std::vector<KXAPI2::String>& interfaceIds(Netsora& w) { return w.interfaceIds; }
    static Netsora::IdMap<KXAPI2::Interface*>& interfaces(Netsora& w) { return w.interfaces; }
    static Netsora::IdMap<bool>& pnpRegistered(Netsora& w) { return w.pnpRegistered; }
    // Runs a step of the test's own choosing through the window's releaseStep and passes the
    // result back unchanged.
    static int releaseStep(Netsora& w, const char* operation, const std::function<void()>& step)
    {
        return w.releaseStep(operation, step);
    }
};
