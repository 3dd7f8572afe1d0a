// The main window of Netsora: camera and interface tables, configuration fields, menus, dialogs,
// log file and what the last scan learned about every interface and camera.
#pragma once

#include "app/MyLineEdit.h"
#include "app/PnPNotice.h"

#include "tlconsumer/include/KXAPI2String.h"

#include <QColor>
#include <QMainWindow>
#include <QPalette>

#include <cstdint>
#include <map>
#include <vector>

namespace KXAPI2
{
class SystemList;
class System;
class InterfaceList;
class Interface;
class Device;
namespace Exceptions
{
class IException;
}
} // namespace KXAPI2

namespace Ui
{
class NetsoraClass;
}

class LogFile;
class ProgressDialog;
class QAction;
class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QTableView;
class QVBoxLayout;
class SettingsDialog;
class TableItemModel;
class ToolInfo;

class Netsora : public QMainWindow
{
    Q_OBJECT
    friend struct NetsoraTestAccess;

public:
    template <class T> using IdMap = std::map<KXAPI2::String, T>;

    // Builds the whole window and its log file; scans nothing. Failures are written to standard
    // output and leave a partly built window.
    explicit Netsora(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Netsora() override;

    // On the first call: shows the window, creates the table models and runs the first scan.
    // Failures are reported through the error helpers.
    void initialScan();

    // Logs "Error: <message>." (and shows it with -devel), then returns to the idle state.
    void handleError(KXAPI2::String message);
    // Logs "<operation> failed with error code <description>." (shown with -devel), then idle.
    void handleException(KXAPI2::String operation, KXAPI2::Exceptions::IException& e);
    // Logs "Error: <message>." only. Never fails.
    void handleErrorQuiet(KXAPI2::String message);

    // "None", "ReadOnly", "Control", "Exclusive", else "Unknown". Never fails.
    static QString privilegeName(int privilege);
    // Index of the selected camera, or -1 (with a hint box when asked). Never fails.
    int checkSelection(bool showHints);
    // The six MAC octet fields as hex bytes; false at the first field that is no byte.
    bool readMacOctets(uint8_t out[6]);
    // The four persistent IP (subnet) fields as an address; 0 when a field is no byte.
    uint32_t readPersistentIp();
    uint32_t readPersistentSubnet();
    // Writes an address into the four persistent IP (subnet) fields. Never fails.
    void setPersistentIpFields(uint32_t address, bool selectLast);
    void setPersistentSubnetFields(uint32_t mask);
    void showPersistentIpEnabled();
    void showPersistentSubnetEnabled();
    void showPersistentIpDisabled();
    void showPersistentSubnetDisabled();
    // The window as before a scan; no camera selected. Never fails.
    void resetWindowState();
    void resetConfigurationFields();
    // Empties every map and list of the last scan and the camera table's rows. Never fails.
    void clearScanState();
    // Sizes the view's rows and columns from the model; a null model does nothing.
    void fitTableToModel(QTableView* view, TableItemModel* model);
    // Installs the status row of widget_topMain: 0 result row, 1 system scan, 2 camera scan;
    // other values do nothing. Changes no visibility.
    void setStatusArea(int mode);
    // A bold heading in `colour` across both columns of the camera information table.
    void writeInfoHeading(int row, const QColor& colour, const QString& text);

    // Scan and camera operations. refreshDevices: 0 when the walk completed, -1014 when no
    // system was found, -1001 after an exception (reported).
    int refreshDevices();
    int releaseResources();
    int initPnP();
    int deInitPnP();
    void updateCameraInformation(unsigned index);
    void updateConfigOptions(int index);
    void updateUserDefinedName(int index);
    uint32_t firstCandidateIp(KXAPI2::Interface* itf);

signals:
    void triggerPnPreceived(PnPNotice notice);

protected slots:
    void slot_RefreshDevices();
    void slot_ForceIp();
    void slot_ForceIpAll();
    void slot_ForceIpMac();
    void slot_UpdatePersistentIP(int state);
    void slot_OnCameraListEntryClicked(const QModelIndex& index);
    void slot_OnInterfaceListEntryClicked(const QModelIndex& index);
    void slot_OnSetIpConfig();
    void slot_OnSetUserDefinedName();
    void slot_ShowSettings();
    void slot_OnMyLineEditLeave(MyLineEdit* lineEditLeft, MovementDirection direction,
                                bool selectContents);
    void slot_PnPSettingsChanged();
    void slot_PNPeventReceived(PnPNotice notice);

private:
    void initLayout();
    void initConnections();
    void initPalettes();
    void replaceOctetEdits(QHBoxLayout* row, QLineEdit** fields, MyLineEdit** octets);
    void buildMacDialog();
    void returnToIdle();
    void writeLog(const QString& text);
    uint32_t readOctets(MyLineEdit* const* fields);
    void setOctets(MyLineEdit* const* fields, uint32_t address);
    void paintPersistentRow(QWidget* row, MyLineEdit* const* fields, const QPalette& palette);
    int clickedRow(QTableView* view, const QModelIndex& index);

    Ui::NetsoraClass* ui = nullptr;

    QColor colorWhite, colorBlue, colorLightGrey, colorGrey, colorDarkGrey, colorBlack, colorRed;
    QPalette paletteWindow, paletteBanner, paletteButton, paletteDisabledEdit, paletteCaption,
        paletteImage;

    QLabel* labelScanningCameras = nullptr;
    QLabel* labelScanningSystems = nullptr;
    QPushButton* pushButtonForceIp = nullptr;
    QPushButton* pushButtonForceIpAll = nullptr;
    QPushButton* pushButtonExecute = nullptr;
    QLabel* labelStatusBanner = nullptr;
    QDialog* macDialog = nullptr;
    QMenu* menuApplication = nullptr;
    QMenu* menuForceIp = nullptr;
    QAction* actionClose = nullptr;
    QAction* actionForceIpToMac = nullptr;
    QAction* actionForceIpCamera = nullptr;
    QAction* actionForceIpAllCameras = nullptr;
    QAction* actionInfo = nullptr;
    QAction* actionSettings = nullptr;
    QLineEdit* macOctetEdits[6] = {};
    QLabel* labelTargetMac = nullptr;
    QLabel* macSeparators[5] = {};
    ToolInfo* toolInfoDialog = nullptr;
    QHBoxLayout* macOctetLayout = nullptr;
    QVBoxLayout* macDialogLayout = nullptr;
    ProgressDialog* progressDialog = nullptr;
    SettingsDialog* settingsDialog = nullptr;
    MyLineEdit* octetEdits[8] = {};
    QBoxLayout* topLayouts[3] = {};
    int selectedCameraIndex = -1;
    bool firstShow = true;
    LogFile* logFile = nullptr;
    std::vector<KXAPI2::String> deviceIds;
    std::vector<KXAPI2::String> interfaceIds;
    IdMap<KXAPI2::Device*> devices;
    IdMap<KXAPI2::Interface*> interfaces;
    KXAPI2::SystemList* systemList = nullptr;
    TableItemModel* cameraInfoModel = nullptr;
    TableItemModel* cameraListModel = nullptr;
    TableItemModel* interfaceListModel = nullptr;
    IdMap<uint32_t> interfaceAddresses;
    IdMap<uint32_t> interfaceMasks;
    IdMap<uint64_t> deviceMacs;
    IdMap<uint32_t> deviceAddresses;
    IdMap<uint32_t> deviceMasks;
    IdMap<uint32_t> persistentAddresses;
    IdMap<uint32_t> persistentMasks;
    IdMap<KXAPI2::String> userDefinedNames;
    IdMap<bool> dhcpEnabled;
    IdMap<bool> persistentIpEnabled;
    IdMap<bool> llaEnabled;
    IdMap<bool> pnpRegistered;
    IdMap<bool> wrongSubnet;
    IdMap<int> accessPrivileges;

    // The scan's own state.
    KXAPI2::System* currentSystem = nullptr;
    KXAPI2::InterfaceList* currentInterfaceList = nullptr;
    IdMap<uint8_t> cameraStatus;
};
