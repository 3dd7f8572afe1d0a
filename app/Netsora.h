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
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace KXAPI2
{
class SystemList;
class System;
class InterfaceList;
class Interface;
class Device;
class INode;
class Node;
namespace Exceptions
{
class IException;
}
namespace Events
{
class PnPEvent;
}
} // namespace KXAPI2

namespace Ui
{
class NetsoraClass;
}

struct FeatureTexts;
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
    // After the first scan: runs the event loop until the last window is closed and returns
    // its result; 0 at once when the window was closed or "Close" chosen before. Never fails.
    int runUntilClosed();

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
    // system was found, -1001 after an exception (reported). A request while a scan runs is
    // not nested: the running scan runs once more when it ends (and the request returns 0).
    int refreshDevices();
    // Closes and releases everything the scans opened, every step also after a failed one: 0,
    // or -1001 when a step threw (reported).
    int releaseResources();
    // Register PnP on the scanned interfaces; -1001 after an exception (reported).
    int initPnP();
    // Unregister PnP on every scanned interface; -1001 when one threw (reported).
    int deInitPnP();
    // After a scan, completed or failed partway, with or without cameras: PnP again on the
    // interfaces it walked, when PnP is on.
    void keepPnPAfterScan();
    // Called by the library's PnP thread with the window as owner: emits triggerPnPreceived
    // with the notification's values (a value the event cannot give stays empty). Never throws.
    static void pnpEventCallback(void* owner, KXAPI2::Events::PnPEvent* event);
    // Fill the camera information table, the configuration and the name group for a camera of
    // deviceIds; an index out of range or without camera does nothing. Never throw.
    void updateCameraInformation(unsigned index);
    void updateConfigOptions(int index);
    void updateUserDefinedName(int index);

    // Feature access by name; each stores what it reads under the owner's ID. Results: 0, -1009
    // for a null owner or map, -1003 for a feature the node map lacks (logged), otherwise the
    // code of the library exception (reported through handleException).
    int getFeatureValueUInt(KXAPI2::Device* device, KXAPI2::String feature,
                            IdMap<uint32_t>* values);
    int getFeatureValueUInt(KXAPI2::Device* device, KXAPI2::String feature,
                            IdMap<uint64_t>* values);
    int getFeatureValueUInt(KXAPI2::Interface* itf, KXAPI2::String feature,
                            IdMap<uint32_t>* values);
    int setFeatureValueUInt(KXAPI2::INode* node, KXAPI2::String feature, uint64_t value);
    // The 48-bit MAC the scan read for the camera of id; 0 when none was read.
    uint64_t knownMac(const KXAPI2::String& id) const;
    int getRemoteNodeValueBool(KXAPI2::Device* device, KXAPI2::String feature, IdMap<bool>* values);
    int getRemoteNodeValueString(KXAPI2::Device* device, KXAPI2::String feature,
                                 IdMap<KXAPI2::String>* values);
    int getRemoteNodeValueUInt(KXAPI2::Device* device, KXAPI2::String feature,
                               IdMap<uint32_t>* values);
    int setRemoteNodeValueBool(KXAPI2::Device* device, KXAPI2::String feature, bool value);
    int setRemoteNodeValueString(KXAPI2::Device* device, KXAPI2::String feature,
                                 KXAPI2::String value);
    int setRemoteNodeValueUInt(KXAPI2::Device* device, KXAPI2::String feature, uint64_t value);
    // The most bytes the camera's string feature holds, into *length (0: no limit known); the
    // results of the getters.
    int getRemoteStringLength(KXAPI2::Device* device, KXAPI2::String feature, int64_t* length);
    // Reads every value the window shows of one camera: 0; -1009 null; -1014 when the program
    // holds no access (only the device module's values are read); -1001 when a read failed.
    int getDeviceFeatureValues(KXAPI2::Device* device);
    // getDeviceFeatureValues, reporting a failure as "getDeviceFeatureValues <model> failed;"
    // and `ending`; -1014 (a camera held elsewhere or on a wrong subnet) is not reported.
    void readCameraValues(KXAPI2::Device* device, const char* ending);

    // 0 on success or when the camera already has the privilege (0 None .. 3 Exclusive); -1009
    // for a null camera or an unknown privilege (nothing changes); -1001 when the library threw.
    int forceAccessPrivilege(KXAPI2::Device* device, int privilege);

    // This PC's IPv4 addresses: its own and the scanned interfaces'. Never fails.
    std::vector<uint32_t> ownAddresses();
    // First Force IP candidate in the interface's subnet (not its own address); 0 for null.
    uint32_t firstCandidateIp(KXAPI2::Interface* itf);
    // Probes candidates upward from *candidate (sent from the interface with sourceAddress,
    // the camera's interface), skipping this PC's addresses, those handed out in the current run
    // and those the cameras of the last scan hold: 0 when *candidate is free; -1001 when the subnet
    // is exhausted or a probe failed (logged and shown); -1 for a null candidate.
    int findFreeIp(uint64_t sourceAddress, uint64_t* candidate, uint32_t lastCandidate,
                   uint8_t* answerMac);
    // Forces a free address onto the camera (or the camera with the 6-byte MAC): 0; -1009 for
    // neither; -1014 no such camera, unusable interface values or no free address; the code of
    // a failed write or of the command.
    int forceIP(KXAPI2::Device* device, KXAPI2::String mac);
    // The scanned camera whose MAC equals the 6 bytes, else null. Never throws.
    KXAPI2::Device* findDeviceByMac(KXAPI2::String mac);
    // Executes the device module's ForceIP: 0; -1009 null; -1003 missing; else the code thrown.
    int ExecuteForceIP(KXAPI2::INode* device);
    // Writes DHCP, persistent IP and (with persistent IP) its address and mask after checking
    // them: 0; -1009 index out of range or values refused (nothing written); -1098 no camera;
    // otherwise the code of the last failed write.
    int setConfiguration(unsigned index);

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
    // The camera of deviceIds entry `index` (its ID in *id), or null. Never fails.
    KXAPI2::Device* cameraAt(int64_t index, KXAPI2::String* id);
    // updateCameraInformation for the camera with this ID wherever the last scan listed it;
    // nothing for an ID it did not list. Never throws.
    void showCameraInformation(const KXAPI2::String& id);
    int scanOnce();
    void walkInterfaces();
    void walkCameras(KXAPI2::Interface* itf);
    void addTitleRows();
    // Asks the layout for room for a few cameras, both interface columns and the camera
    // information in this font; lets the lists shrink to one entry.
    void reserveTableRoom();
    void finishScan();
    void handlePnPNotice(const PnPNotice& notice);
    // Runs one step of a release; 0, or -1001 when it threw (a library exception is reported).
    int releaseStep(const char* operation, const std::function<void()>& step);
    void handlePendingNotices();
    // Marks a scan or camera operation for its scope; the last one to end handles the waiting
    // PnP notices and a waiting Rescan.
    class OperationScope
    {
    public:
        explicit OperationScope(Netsora& window);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;
        // True when it began inside another one: a user's request then does nothing.
        bool nested() const { return inside; }

    private:
        Netsora& window;
        bool inside;
    };
    void prepareProgressWindow();
    void reportForceIpFailure();
    // skipMissing: a forced camera the rescan did not find is left alone instead of reported.
    void rescanAfterForceIp(const std::vector<KXAPI2::String>& forced, const char* done,
                            bool skipMissing);
    void unsetPersistentIp(const KXAPI2::String& id, bool skipMissing);
    bool isWrongSubnet(const KXAPI2::String& id);
    int accessFeature(KXAPI2::INode* local, KXAPI2::Device* remote, const FeatureTexts& texts,
                      const KXAPI2::String& feature, const std::function<void(KXAPI2::Node*)>& use);
    template <class Owner, class T, class Read>
    int readFeature(Owner* owner, bool remote, const FeatureTexts& texts,
                    const KXAPI2::String& feature, IdMap<T>* values, Read read);
    void readFeatureWarning(int result, const char* feature, const char* ending);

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
    bool quitRequested = false;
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
    bool scanRunning = false;
    bool rescanRequested = false;
    // PnP notices and a Rescan wait while a scan, an operation or another notice runs; they are
    // handled in arrival order when the last one ends (the Rescan when no scan has met it).
    int operationDepth = 0;
    bool drainingNotices = false;
    std::deque<PnPNotice> pendingNotices;
    // Addresses handed out by Force IP since the current slot began.
    std::vector<uint32_t> assignedAddresses;
};
