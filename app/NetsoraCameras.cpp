// Members of the main window that talk to the library: feature access, access privilege, the
// scan, the camera information and PnP.
#include "app/AddressHelpers.h"
#include "app/Netsora.h"
#include "app/NetsoraGlobals.h"
#include "app/NetsoraLibrary.h"
#include "app/StyledMessageBox.h"
#include "app/TableItemModel.h"
#include "app/ToolInfo.h"
#include "ui_Netsora.h"

#include "tlconsumer/include/KXAPI2System.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <QTableView>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <vector>

namespace
{

// Compared with each system's transport layer type in scanOnce; systems of another type are
// skipped there.
const char* const kGevType = "GEV";
const char* const kToolVersion = "Version 2.0.2";
// Camera status flag: the camera's network values could not be read.
const uint8_t kStatusUnusable = 0x10;

const char* const kInterfaceTitles[2] = {"IP Address", "Subnet Mask"};
const char* const kCameraTitles[2] = {"Type", "Serial number"};
// Headings above the information of a camera on a wrong subnet (%1: its access mode) and of a
// camera another application holds.
const char* const kWrongSubnetHeadings[] = {
    "Device is in wrong subnet!", "It is unreachable unless Force-IP is executed.",
    "Currently used access mode: %1", "Please use the \"Force-IP\" or \"Force-IP all\" button."};
const char* const kInUseHeadings[] = {"This camera is used by another application!",
                                      "Any attempt to modify camera parameters will fail!",
                                      "Please close the respective application and rescan."};
// Row titles of the camera information; the empty one separates the address rows from the
// configuration rows.
const char* const kInfoTitles[] = {
    "IP address:", "Subnet mask:", "MAC address:",  "User-defined name:", "Interface:", "",
    "LLA:",        "DHCP:",        "Persistent IP:"};
// Rows put above the information: the headings and an empty row.
const int kHeadingRowsMax = 5;
// Cameras the camera table shows before it scrolls, and the widest texts of its rows and of the
// other tables' values.
const int kCamerasInView = 5;
const char* const kSampleCamera[2] = {"XXX-0000", "00000000"};
const char* const kSampleAddress = "255.255.255.255";
const char* const kSampleMac = "00:00:00:00:00:00";
// A line edit's own limit: no limit on the name field.
const int kUnlimitedText = 32767;

} // namespace

// What a feature access writes when the feature is missing, and how its failures are reported.
struct FeatureTexts
{
    const char* missing; // beginning of the "not implemented" line
    const char* report;  // operation text of the exception report
    bool listNodes;      // list the node map on standard output when the feature is missing
};

// Looks the feature up in one node map and hands its node to use. With remote set, both map and
// node come from the camera's remote side and local is not touched; with remote null, both come
// from local, which must then be non-null. Returns 0 after use has run, StatusNotImplemented when
// the map has no such feature, and the exception's code when the library throws, also from inside
// use. The getters and setters below supply the texts and the action.
int Netsora::accessFeature(KXAPI2::INode* local, KXAPI2::Device* remote, const FeatureTexts& texts,
                           const KXAPI2::String& feature,
                           const std::function<void(KXAPI2::Node*)>& use)
{
    try
    {
        KXAPI2::NodeMap* map = remote ? remote->GetRemoteNodeList() : local->GetNodeList();
        // The lookup comes before fetching the node, so a feature the camera lacks ends as a log
        // line and a status of its own rather than as an exception report.
        if (map->find(feature) == map->end())
        {
            // Of the text sets below, kGetUInt is the one that turns this listing on. It prints
            // each node's key and display name, so the wanted feature can be compared with what
            // the map offers.
            if (texts.listNodes)
            {
                for (KXAPI2::NodeMap::iterator it = map->begin(); it != map->end(); ++it)
                {
                    std::cout << it->first.get() << " - " << it->second->GetDisplayName().get()
                              << "\n";
                }
                std::cout.flush();
            }
            writeLog(QString("%1%2 is not implemented! \n").arg(texts.missing, qText(feature)));
            return StatusNotImplemented;
        }
        // Runs inside the try block, so an exception from reading or writing the value is reported
        // under the same operation text as one from the lookup.
        use(remote ? remote->GetRemoteNode(feature) : local->GetNode(feature));
        return 0;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException(texts.report, e);
        return exceptionCode(e);
    }
}

// Common body of the getters: checks the pointers, lets accessFeature find the node, converts it
// with read and files the result under the owner's ID. Owner is a Device or an Interface. A failed
// read leaves the map as it was, so an ID without an entry tells the caller that no value was
// obtained; walkCameras relies on this.
template <class Owner, class T, class Read>
int Netsora::readFeature(Owner* owner, bool remote, const FeatureTexts& texts,
                         const KXAPI2::String& feature, IdMap<T>* values, Read read)
{
    if (!owner || !values)
    {
        return StatusInvalidParameter;
    }
    KXAPI2::Device* remoteOwner = nullptr;
    // Decided at compile time, because the assignment is valid just for a Device. For an Interface
    // the branch is dropped, remoteOwner stays null and the local node map is used whatever remote
    // says.
    if constexpr (std::is_same_v<Owner, KXAPI2::Device>)
    {
        remoteOwner = remote ? owner : nullptr;
    }
    return accessFeature(owner, remoteOwner, texts, feature,
                         [&](KXAPI2::Node* node)
                         {
                             // Read into a local first: if the node throws, no empty entry has
                             // been created in the map for this ID.
                             const T value = read(node);
                             (*values)[owner->GetID()] = value;
                         });
}

namespace
{

const FeatureTexts kGetUInt{"getFeatureValueUInt; feature", "GetFeatureValueUInt", true};
const FeatureTexts kSetUInt{"setFeatureValueUInt; feature", "SetFeatureValueUInt", false};
const FeatureTexts kGetBool{"getRemoteNodeValueBool; feature", "getRemoteNodeValueBool", false};
const FeatureTexts kGetString{"getRemoteNodeValueString; feature", "getRemoteNodeValueString",
                              false};
const FeatureTexts kGetRemoteUInt{"getRemoteNodeValueUInt; feature", "getRemoteNodeValueUInt",
                                  false};
const FeatureTexts kSetBool{"setRemoteNodeValueBool; feature", "setRemoteNodeValueBool", false};
const FeatureTexts kSetString{"setRemoteNodeValueString; feature", "setRemoteNodeValueString",
                              false};
const FeatureTexts kSetRemoteUInt{"setRemoteNodeValueUInt; feature", "setRemoteNodeValueUInt",
                                  false};
const FeatureTexts kGetLength{"getRemoteStringLength; feature", "getRemoteStringLength", false};

// Keeps the lower 32 bits of the node's integer, enough for an IPv4 address or mask. A value of
// 0x1C0A80001 would come back as 0xC0A80001.
uint32_t low32(KXAPI2::Node* node)
{
    return static_cast<uint32_t>(node->GetInt());
}

// Keeps the full width for values beyond 32 bits, such as a MAC address with its 48 bits. A
// negative integer turns into a large unsigned one.
uint64_t asUInt64(KXAPI2::Node* node)
{
    return static_cast<uint64_t>(node->GetInt());
}

} // namespace

// Reads from the device's local node map, not from the camera's remote one, so
// getDeviceFeatureValues can call it before checking the access privilege. The value type of the
// map passed in picks between this overload and the 64-bit one.
int Netsora::getFeatureValueUInt(KXAPI2::Device* device, KXAPI2::String feature,
                                 IdMap<uint32_t>* values)
{
    return readFeature(device, false, kGetUInt, feature, values, low32);
}

int Netsora::getFeatureValueUInt(KXAPI2::Device* device, KXAPI2::String feature,
                                 IdMap<uint64_t>* values)
{
    return readFeature(device, false, kGetUInt, feature, values, asUInt64);
}

// The same local read for an interface. The result is filed under the interface's ID, which is how
// isWrongSubnet later finds the address and mask of a camera's parent.
int Netsora::getFeatureValueUInt(KXAPI2::Interface* itf, KXAPI2::String feature,
                                 IdMap<uint32_t>* values)
{
    return readFeature(itf, false, kGetUInt, feature, values, low32);
}

// Reads through the remote node map and files the result under the device ID. On failure the entry
// is left alone, and a later operator[] on a missing entry yields false, which the information
// table shows as "disabled".
int Netsora::getRemoteNodeValueBool(KXAPI2::Device* device, KXAPI2::String feature,
                                    IdMap<bool>* values)
{
    return readFeature(device, true, kGetBool, feature, values,
                       [](KXAPI2::Node* node) { return node->GetBool(); });
}

int Netsora::getRemoteNodeValueString(KXAPI2::Device* device, KXAPI2::String feature,
                                      IdMap<KXAPI2::String>* values)
{
    return readFeature(device, true, kGetString, feature, values,
                       [](KXAPI2::Node* node) { return node->GetString(); });
}

int Netsora::getRemoteNodeValueUInt(KXAPI2::Device* device, KXAPI2::String feature,
                                    IdMap<uint32_t>* values)
{
    return readFeature(device, true, kGetRemoteUInt, feature, values, low32);
}

// Writes to the node's local map, since no remote device is passed on. The node takes a signed
// integer, so a value above 0x7FFFFFFFFFFFFFFF arrives as a negative number; addresses and masks
// stay far below that.
int Netsora::setFeatureValueUInt(KXAPI2::INode* node, KXAPI2::String feature, uint64_t value)
{
    if (!node)
    {
        return StatusInvalidParameter;
    }
    return accessFeature(node, nullptr, kSetUInt, feature,
                         [value](KXAPI2::Node* n) { n->SetInt(static_cast<int64_t>(value)); });
}

int Netsora::setRemoteNodeValueBool(KXAPI2::Device* device, KXAPI2::String feature, bool value)
{
    if (!device)
    {
        return StatusInvalidParameter;
    }
    return accessFeature(device, device, kSetBool, feature,
                         [value](KXAPI2::Node* n) { n->SetBool(value); });
}

int Netsora::setRemoteNodeValueString(KXAPI2::Device* device, KXAPI2::String feature,
                                      KXAPI2::String value)
{
    if (!device)
    {
        return StatusInvalidParameter;
    }
    // Capturing value by reference is sound because accessFeature runs the lambda before it
    // returns, while the parameter still exists.
    return accessFeature(device, device, kSetString, feature,
                         [&value](KXAPI2::Node* n) { n->SetString(value); });
}

int Netsora::setRemoteNodeValueUInt(KXAPI2::Device* device, KXAPI2::String feature, uint64_t value)
{
    if (!device)
    {
        return StatusInvalidParameter;
    }
    return accessFeature(device, device, kSetRemoteUInt, feature,
                         [value](KXAPI2::Node* n) { n->SetInt(static_cast<int64_t>(value)); });
}

// Asks the remote string feature how many characters it can hold. *length is written just on
// success, so a caller that needs a defined value after a failure must set one beforehand, as
// updateUserDefinedName does with 0.
int Netsora::getRemoteStringLength(KXAPI2::Device* device, KXAPI2::String feature, int64_t* length)
{
    if (!device || !length)
    {
        return StatusInvalidParameter;
    }
    return accessFeature(device, device, kGetLength, feature,
                         [length](KXAPI2::Node* n) { *length = n->GetMaxStringLength(); });
}

// Turns a nonzero result of a feature read into a log line and does nothing for 0. It does not
// stop the caller, so one unreadable feature does not keep the following ones from being read.
void Netsora::readFeatureWarning(int result, const char* feature, const char* ending)
{
    if (result != 0)
    {
        writeLog(QString("Warning: Feature %1 raised an error%2").arg(feature, ending));
    }
}

// Fills the per-camera maps in two stages: address, mask and MAC from the local node map, then the
// IP configuration and the user-defined name from the remote one. The second stage needs an access
// privilege of at least 1. Without it the result is StatusNotAvailable, even if a read of the
// first stage failed; otherwise it is StatusError if one or more reads failed, and 0 if none did.
int Netsora::getDeviceFeatureValues(KXAPI2::Device* device)
{
    if (!device)
    {
        return StatusInvalidParameter;
    }
    bool failed = false;
    // The read is evaluated as an argument before note runs, so an earlier failure never skips a
    // later read; failed just remembers that there was one.
    auto note = [&](int result, const char* feature)
    {
        readFeatureWarning(result, feature, " \n");
        failed = failed || result != 0;
    };
    note(getFeatureValueUInt(device, "GevDeviceIPAddress", &deviceAddresses), "GevDeviceIPAddress");
    note(getFeatureValueUInt(device, "GevDeviceSubnetMask", &deviceMasks), "GevDeviceSubnetMask");
    note(getFeatureValueUInt(device, "GevDeviceMACAddress", &deviceMacs), "GevDeviceMACAddress");
    try
    {
        // An ID with no recorded privilege gets an entry of 0 here and so counts as not
        // accessible.
        if (accessPrivileges[device->GetID()] < 1)
        {
            return StatusNotAvailable;
        }
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("getDeviceFeatureValues", e);
        return StatusError;
    }
    const std::pair<const char*, IdMap<bool>*> switches[] = {
        {"GevCurrentIPConfigurationDHCP", &dhcpEnabled},
        {"GevCurrentIPConfigurationPersistentIP", &persistentIpEnabled},
        {"GevCurrentIPConfigurationLLA", &llaEnabled}};
    for (const auto& [feature, values] : switches)
    {
        note(getRemoteNodeValueBool(device, feature, values), feature);
    }
    note(getRemoteNodeValueUInt(device, "GevPersistentIPAddress", &persistentAddresses),
         "GevPersistentIPAddress");
    note(getRemoteNodeValueUInt(device, "GevPersistentSubnetMask", &persistentMasks),
         "GevPersistentSubnetMask");
    note(getRemoteNodeValueString(device, userNameFeature, &userDefinedNames), userNameFeature);
    return failed ? StatusError : 0;
}

// Refreshes the stored values of a camera and reports a failure with its model name.
// StatusNotAvailable is let through silently: it means the camera could not be opened, which
// forceAccessPrivilege has already reported, and its local values may still have been read.
void Netsora::readCameraValues(KXAPI2::Device* device, const char* ending)
{
    const int r = getDeviceFeatureValues(device);
    if (r != 0 && r != StatusNotAvailable)
    {
        handleError(
            kxText("getDeviceFeatureValues " + qText(device->GetModel()) + " failed;" + ending));
    }
}

// Brings the device to the wanted privilege: 0 closed, 1 read-only, 2 normal open, 3 exclusive. It
// compares with the recorded privilege, not with the device itself, so accessPrivileges must be
// kept in step with each open and close made here. Going from 2 to 3 closes the device, opens it
// exclusively and records 3. If that open throws, the device has already been closed and the
// record becomes 0.
int Netsora::forceAccessPrivilege(KXAPI2::Device* device, int privilege)
{
    if (!device)
    {
        return StatusInvalidParameter;
    }
    KXAPI2::String id;
    try
    {
        id = device->GetID();
        if (accessPrivileges[id] == privilege)
        {
            return 0;
        }
        if (privilege < 0 || privilege > 3)
        {
            handleError("forceAccessPrivilege; unknown access privilege;");
            return StatusInvalidParameter;
        }
        // An open device is closed first, as the new mode is set by opening it again. For
        // privilege 0 this is the whole work, and the switch below falls to its default.
        if (device->IsOpen())
        {
            device->Close();
        }
        switch (privilege)
        {
        case 1:
            device->OpenReadOnly();
            break;
        case 2:
            device->Open();
            break;
        case 3:
            device->OpenExclusive();
            break;
        default:
            break;
        }
        // Recorded after the open call has returned, so a privilege that was refused is not stored
        // as held.
        accessPrivileges[id] = privilege;
        return 0;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        // An empty id means that GetID itself threw, and then there is no key under which to
        // record the loss of access.
        if (id.size() > 0)
        {
            accessPrivileges[id] = 0;
        }
        handleException("Unexpected exception raised; forceAccessPrivilege;", e);
        return StatusError;
    }
}

// Entry point of the scan, guarded against re-entry. scanOnce processes events, so a click or a
// notice can lead back here while it runs; such a call just sets rescanRequested and returns 0 at
// once. The running call sees the flag when its scan ends and scans again, so several requests
// during one scan cost a single extra pass. The result is that of the last pass.
int Netsora::refreshDevices()
{
    if (scanRunning)
    {
        rescanRequested = true;
        return 0;
    }
    // Held over all passes: operationDepth stays above zero, so PnP notices arriving meanwhile
    // wait in pendingNotices. If this is the outermost scope, they are handled when it is
    // destroyed on return.
    OperationScope scope(*this);
    int result = 0;
    do
    {
        // Cleared before the scan, not after it; otherwise a request made during the scan would be
        // lost.
        rescanRequested = false;
        scanRunning = true;
        result = scanOnce();
        scanRunning = false;
    } while (rescanRequested);
    return result;
}

// One full pass: reset the window and the lists, release the old library instance, create a new
// one, then walk GEV systems until one of them yields a camera. finishScan shows the result.
// Pointers to systems, interfaces and devices from the previous pass are not valid after the
// release, which is why the maps are emptied first. It must be called through refreshDevices, as
// it has no guard of its own against the events it processes.
int Netsora::scanOnce()
{
    writeLog("refreshDevice\n");
    ui->pushButton_rescan->setEnabled(false);
    resetWindowState();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Lets the disabled button and the busy cursor be painted before the library calls below block
    // the event loop.
    QCoreApplication::processEvents();
    clearScanState();
    // Emptied before anything can throw, so keepPnPAfterScan in the handlers below sees just
    // interfaces that this pass has walked.
    interfaces.clear();
    try
    {
        if (systemList)
        {
            KXAPI2::SystemList::ReleaseInstance();
            // The three pointers refer into the instance just released. Setting them to null also
            // keeps a later pass or releaseResources from using them if creating the new instance
            // fails.
            systemList = nullptr;
            currentSystem = nullptr;
            currentInterfaceList = nullptr;
        }
        // getcwd fails when the path does not fit into the buffer, terminator included. The scan
        // then goes on with ".", which names the same directory in relative form.
        std::vector<char> directory(4096);
        if (!getcwd(directory.data(), directory.size()))
        {
            handleError("refreshDevices; getcurrentDir failed");
            directory.assign({'.', '\0'});
        }
        systemList = KXAPI2::SystemList::CreateInstanceFromPath(directory.data());
        systemList->Refresh();
        if (systemList->size() == 0)
        {
            handleError("refresh Devices; No system found;");
            return StatusNotAvailable;
        }
        for (KXAPI2::SystemList::iterator it = systemList->begin(); it != systemList->end(); ++it)
        {
            KXAPI2::System* system = it->second;
            if (!system)
            {
                handleError("refresh Devices; system invalid;");
                return StatusNotAvailable;
            }
            try
            {
                if (!system->IsOpen())
                {
                    system->Open();
                }
            }
            catch (KXAPI2::Exceptions::IException& e)
            {
                // A system that fails to open is reported but does not end the scan; its type is
                // still checked below.
                handleException("Open System", e);
            }
            if (!(system->GetTLType() == kGevType))
            {
                continue;
            }
            currentSystem = system;
            toolInfoDialog->setToolVersion(kToolVersion);
            toolInfoDialog->setSystemPath(qText(system->GetPathName()));
            toolInfoDialog->setSystemRevision(qText(system->GetVersion()));
            currentInterfaceList = system->GetInterfaces();
            currentInterfaceList->Refresh(100);
            writeLog(QString("Found %1 interface(s) on GigE system.\r\n")
                         .arg(currentInterfaceList->size()));
            addTitleRows();
            walkInterfaces();
            // The first system with a camera ends the search, so currentSystem and
            // currentInterfaceList stay on that system. A system without cameras leaves its
            // interface rows in the table and the next one adds to them.
            if (!devices.empty())
            {
                break;
            }
        }
        finishScan();
        return 0;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Refresh devices", e);
        keepPnPAfterScan();
        return StatusError;
    }
    catch (...)
    {
        returnToIdle();
        keepPnPAfterScan();
        return StatusError;
    }
}

// Called at the end of a completed scan and from both exception handlers of scanOnce, so an
// aborted scan also keeps PnP reporting for the interfaces it reached.
void Netsora::keepPnPAfterScan()
{
    // The scan released the old registrations first: the interfaces it walked get them again,
    // also with no camera found, or no arrival or removal would be reported until a rescan.
    if (pnpEnabled && !interfaces.empty())
    {
        initPnP();
    }
}

// Puts the titles into row 0 of both list models, so entries start at row 1. scanOnce calls this
// once per GEV system; the check for an empty model keeps a second system from inserting a second
// title row.
void Netsora::addTitleRows()
{
    const std::pair<TableItemModel*, const char* const*> titles[] = {
        {interfaceListModel, kInterfaceTitles}, {cameraListModel, kCameraTitles}};
    for (const auto& [model, title] : titles)
    {
        if (model && model->rowCount() == 0)
        {
            model->setColumnCount(2);
            model->insertRow(0);
            model->setData(model->index(0, 0), title[0], Qt::EditRole);
            model->setData(model->index(0, 1), title[1], Qt::EditRole);
        }
    }
}

// Measures sample texts and gives the layouts a preferred size for the three tables. With a row
// height of 16 the camera table asks for (1 + 5) * 16 = 96 pixels, the interface table for 3 * 16
// = 48 and the information table for (5 + 9) * 16 = 224.
void Netsora::reserveTableRoom()
{
    // Sizes follow the table model: a row is as high as its font, a column as wide as its
    // widest text plus 10 (2 after the last column); headings span both columns.
    QFont bold = ui->tableView_cameraInformation->font();
    bold.setWeight(QFont::Bold);
    const QFontMetrics metrics(ui->tableView_cameraInformation->font());
    const QFontMetrics boldMetrics(bold);
    const int rowHeight = std::max(metrics.height(), boldMetrics.height());
    const auto widest = [](const QFontMetrics& m, const auto& texts)
    {
        int width = 0;
        for (const auto& text : texts)
        {
            width = std::max(width, m.horizontalAdvance(text));
        }
        return width;
    };
    // Width of a two-column list: per column the wider of its bold title and its sample value,
    // plus 10 for the first column and 2 for the last.
    const auto listWidth = [&](const char* const* titles, const char* first, const char* second)
    {
        return std::max(boldMetrics.horizontalAdvance(titles[0]),
                        metrics.horizontalAdvance(first)) +
               std::max(boldMetrics.horizontalAdvance(titles[1]),
                        metrics.horizontalAdvance(second)) +
               12;
    };
    // A heading spans both columns, so the table must be as wide as the larger of two things: the
    // widest title plus the widest value, or the widest bold heading.
    const int infoWidth =
        std::max(widest(metrics, kInfoTitles) +
                     widest(metrics, std::initializer_list<QString>{kSampleAddress, kSampleMac,
                                                                    notAvailableText, "disabled"}),
                 std::max(widest(boldMetrics, kWrongSubnetHeadings),
                          widest(boldMetrics, kInUseHeadings))) +
        12;
    const int infoRows = kHeadingRowsMax + static_cast<int>(std::size(kInfoTitles));

    const std::pair<QTableView*, QSize> rooms[] = {
        {ui->tableView_cameras,
         {listWidth(kCameraTitles, kSampleCamera[0], kSampleCamera[1]),
          (1 + kCamerasInView) * rowHeight}},
        {ui->tableView_interfaces,
         {listWidth(kInterfaceTitles, kSampleAddress, kSampleAddress), 3 * rowHeight}},
        {ui->tableView_cameraInformation, {infoWidth, infoRows * rowHeight}}};
    // The lists may shrink to their title row and one entry before the groups below overlap.
    for (QTableView* list : {ui->tableView_cameras, ui->tableView_interfaces})
    {
        list->setMinimumHeight(2 * rowHeight);
    }
    for (const auto& [view, room] : rooms)
    {
        // A spacer beside the table asks the layout for the room without making it a minimum.
        if (auto* grid = qobject_cast<QGridLayout*>(view->parentWidget()->layout()))
        {
            // The grid layout takes ownership of the spacer. Each call adds another one to cell
            // 0,0, so repeated calls pile up items in the layout.
            grid->addItem(new QSpacerItem(room.width(), room.height(), QSizePolicy::Preferred,
                                          QSizePolicy::Preferred),
                          0, 0);
        }
    }
}

// Opens each interface of the current system, records its ID, address and mask, adds its row and
// then walks its cameras. The interface values must be stored before walkCameras runs, because
// isWrongSubnet compares them with the camera's. An interface that cannot be opened is reported
// and left out of the lists; other library exceptions from here end the scan in scanOnce.
void Netsora::walkInterfaces()
{
    for (KXAPI2::InterfaceList::iterator it = currentInterfaceList->begin();
         it != currentInterfaceList->end(); ++it)
    {
        KXAPI2::Interface* itf = it->second;
        try
        {
            if (!itf->IsOpen())
            {
                itf->Open();
            }
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            handleException("Open Interface", e);
            continue;
        }
        const KXAPI2::String id = itf->GetID();
        interfaceIds.push_back(id);
        interfaces[id] = itf;
        readFeatureWarning(getFeatureValueUInt(itf, "GevInterfaceSubnetMask", &interfaceMasks),
                           "GevInterfaceSubnetMask", " \n");
        readFeatureWarning(
            getFeatureValueUInt(itf, "GevInterfaceSubnetIPAddress", &interfaceAddresses),
            "GevInterfaceSubnetIPAddress", " \n");
        // If the read above failed, operator[] creates an entry of 0, and the row shows the text
        // for address 0.
        const QString address = ipToString(interfaceAddresses[id]);
        const QString mask = ipToString(interfaceMasks[id]);
        const int row = interfaceListModel->rowCount();
        interfaceListModel->insertRow(row);
        const QModelIndex first = interfaceListModel->index(row, 0);
        // Stores the position in interfaceIds with the row. The row number cannot serve for this,
        // as the title row shifts it: the first interface sits in row 1 but has index 0.
        interfaceListModel->setData(first, static_cast<int>(interfaceIds.size() - 1),
                                    kRowIndexRole);
        interfaceListModel->setData(first, address, Qt::EditRole);
        interfaceListModel->setData(interfaceListModel->index(row, 1), mask, Qt::EditRole);
        writeLog(QString("   %1 - %2\r\n").arg(address, mask));
        ui->groupBox_interfaceList->setEnabled(true);
        fitTableToModel(ui->tableView_interfaces, interfaceListModel);

        QCoreApplication::processEvents();
        labelScanningSystems->hide();
        setStatusArea(2);
        labelScanningCameras->show();
        QCoreApplication::processEvents();
        selectedCameraIndex = -1;
        walkCameras(itf);
    }
}

bool Netsora::isWrongSubnet(const KXAPI2::String& id)
{
    KXAPI2::Device* device = devices[id];
    const KXAPI2::String itfId = device->GetParent()->GetID();
    return (deviceAddresses[id] & deviceMasks[id]) !=
           (interfaceAddresses[itfId] & interfaceMasks[itfId]);
}

// Opens, reads and lists the cameras of one interface. The try block sits inside the loop, so a
// camera that throws is reported and the walk goes on with the next. Row, status and subnet flag
// are all keyed by the device ID or its index in deviceIds, which cameraAt later turns back into a
// device.
void Netsora::walkCameras(KXAPI2::Interface* itf)
{
    KXAPI2::DeviceList* list = itf->GetDevices();
    list->Refresh(100);
    for (KXAPI2::DeviceList::iterator it = list->begin(); it != list->end(); ++it)
    {
        KXAPI2::Device* device = it->second;
        try
        {
            // A camera that cannot be opened, for example because another application holds it, is
            // still listed; updateCameraInformation then shows the in-use headings for it.
            if (forceAccessPrivilege(device, 2) != 0)
            {
                handleErrorQuiet(kxText("forceDeviceAccessPrivilege for device " +
                                        qText(device->GetModel()) + " failed; \n"));
            }
            const KXAPI2::String id = device->GetID();
            const auto listed = std::find(deviceIds.begin(), deviceIds.end(), id);
            // For a new ID, listed is the end of the vector, so the index equals the old size,
            // which is the position push_back gives it. With three known cameras a fourth gets
            // index 3. An ID met before keeps its first index, and its new row refers to the same
            // entry.
            const int index = static_cast<int>(listed - deviceIds.begin());
            if (listed == deviceIds.end())
            {
                deviceIds.push_back(id);
            }
            // emplace keeps an existing entry, so if an ID turns up twice the first device stays
            // the one used by later operations.
            devices.emplace(id, device);
            readCameraValues(device, " \n");
            // Must be tested before the two lines below, because operator[] creates the missing
            // entries and the failed read could no longer be told apart from a value of 0.
            const bool unreadable = deviceAddresses.find(id) == deviceAddresses.end() ||
                                    deviceMasks.find(id) == deviceMasks.end();
            deviceAddresses[id];
            deviceMasks[id];

            const int row = cameraListModel->rowCount();
            cameraListModel->insertRow(row);
            const QModelIndex first = cameraListModel->index(row, 0);
            const QModelIndex second = cameraListModel->index(row, 1);
            cameraListModel->setData(first, index, kRowIndexRole);
            cameraListModel->setData(first, qText(device->GetModel()), Qt::EditRole);
            cameraListModel->setData(second, qText(device->GetSerialNumber()), Qt::EditRole);
            // Read again per cell: a failure here marks its cell; one above drops the camera.
            const std::pair<QModelIndex, const char*> reads[] = {{first, "GetModel"},
                                                                 {second, "GetSerial"}};
            for (const auto& [cell, what] : reads)
            {
                try
                {
                    cameraListModel->setData(
                        cell,
                        qText(cell.column() == 0 ? device->GetModel() : device->GetSerialNumber()),
                        Qt::EditRole);
                }
                catch (KXAPI2::Exceptions::IException& e)
                {
                    cameraListModel->setData(cell, QString("%1-Exception").arg(what), Qt::EditRole);
                    writeLog(QString("%1 - KXAPI2 - Exception: %2\r\n")
                                 .arg(what, qText(e.GetErrorDescription())));
                }
                catch (...)
                {
                    cameraListModel->setData(cell, QString("%1-Exception").arg(what), Qt::EditRole);
                }
            }
            if (isWrongSubnet(id))
            {
                // Entries are made just for cameras on a wrong subnet. Other methods test with
                // count(id), and finishScan takes the size as the number of such cameras, so a
                // false entry would be counted too.
                wrongSubnet[id] = true;
                writeLog(
                    QString("   %1 - SN: %2 - wrong subnet\r\n")
                        .arg(ipToString(deviceAddresses[id]), qText(device->GetSerialNumber())));
                for (const QModelIndex& cell : {first, second})
                {
                    cameraListModel->setData(cell, 2, Qt::FontRole);
                    cameraListModel->setData(cell, QBrush(colorBlue), Qt::ForegroundRole);
                }
            }
            // The unusable flag is combined with 1, giving 0x11, so it must be tested with a bit
            // mask, not by comparison.
            cameraStatus[id] = unreadable ? (1 | kStatusUnusable) : 1;
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            handleException("Refresh devices; Open device;", e);
        }
    }
}

// Presents the result of a pass: settles the camera table, offers Force-IP if cameras are on a
// wrong subnet, and undoes the busy state set by scanOnce. The message box shown for an empty
// result runs its own event loop; scanRunning is still set then, so a refresh requested meanwhile
// is just noted for another pass.
void Netsora::finishScan()
{
    // Row 0 is the title row, so more than one row means at least one camera. Otherwise the model
    // is cleared and the title goes as well.
    if (cameraListModel->rowCount() > 1)
    {
        ui->groupBox_cameraList->setEnabled(true);
    }
    else
    {
        cameraListModel->clear();
        ui->groupBox_cameraList->setEnabled(false);
    }
    fitTableToModel(ui->tableView_cameras, cameraListModel);
    labelScanningCameras->hide();
    setStatusArea(0);
    ui->widget_topMain->show();
    QCoreApplication::processEvents();
    if (deviceIds.empty())
    {
        writeLog("No cameras found.\r\n");
        StyledMessageBox::information(this, "Information", "No cameras found.", QMessageBox::Ok);
    }
    if (!wrongSubnet.empty())
    {
        const int n = static_cast<int>(wrongSubnet.size());
        writeLog(QString("%1 camera(s) on wrong subnet.\r\n").arg(n));
        pushButtonForceIp->show();
        pushButtonForceIpAll->show();
        actionForceIpCamera->setEnabled(true);
        actionForceIpAllCameras->setEnabled(true);
        labelStatusBanner->setText(QString("%1 camera(s) on wrong subnet").arg(n));
        labelStatusBanner->show();
    }
    ui->pushButton_rescan->setEnabled(true);
    writeLog("*** Hardware scan completed ***\r\n\r\n");
    // Qt keeps override cursors on a stack, so this call takes off the one that scanOnce pushed at
    // its start.
    QApplication::restoreOverrideCursor();
    keepPnPAfterScan();
}

// Runs one step of a shutdown and turns an exception into a status, so the caller can go on with
// the next step. Library exceptions are reported under the operation text. Returns 0 or
// StatusError.
int Netsora::releaseStep(const char* operation, const std::function<void()>& step)
{
    try
    {
        step();
        return 0;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException(operation, e);
    }
    catch (...)
    {
        // Any other exception fails the step without a report.
    }
    return StatusError;
}

// Closes from the inside out: cameras, PnP registrations, interfaces, systems, then the library
// instance. A parent must outlive what was opened through it, so the order matters. The results
// are combined with OR, which serves just as a sign that some step failed, and the return value is
// 0 or StatusError.
int Netsora::releaseResources()
{
    // Every step runs even after a failed one: PnP always ends and the library is released.
    int result = 0;
    for (auto& [id, device] : devices)
    {
        // The init capture copies the pointer, since C++17 does not allow a lambda to capture a
        // structured binding directly.
        result |= releaseStep("Release resources",
                              [device = device]
                              {
                                  if (device && device->IsOpen())
                                  {
                                      device->Close();
                                  }
                              });
    }
    devices.clear();
    // Has to run while interfaces is still filled and its interfaces are open, because deInitPnP
    // finds the registrations through that map.
    result |= deInitPnP();
    if (currentInterfaceList)
    {
        for (KXAPI2::InterfaceList::iterator it = currentInterfaceList->begin();
             it != currentInterfaceList->end(); ++it)
        {
            result |= releaseStep("Release resources",
                                  [itf = it->second]
                                  {
                                      if (itf && itf->IsOpen())
                                      {
                                          itf->Close();
                                      }
                                  });
        }
        currentInterfaceList->clear();
    }
    if (systemList)
    {
        for (KXAPI2::SystemList::iterator it = systemList->begin(); it != systemList->end(); ++it)
        {
            result |= releaseStep("Release resources",
                                  [system = it->second]
                                  {
                                      if (system && system->IsOpen())
                                      {
                                          system->Close();
                                      }
                                  });
        }
    }
    result |= releaseStep("Release resources", [] { KXAPI2::SystemList::ReleaseInstance(); });
    // Null marks the instance as released: the next scanOnce then skips its own release and
    // creates a new instance.
    systemList = nullptr;
    currentSystem = nullptr;
    currentInterfaceList = nullptr;
    interfaces.clear();
    clearScanState();
    return result == 0 ? 0 : StatusError;
}

// Resolves a list index to the device ID and then to the device. Returns null for an index out of
// range and for an ID with no device; in the second case *id has been set all the same. The 64-bit
// signed parameter takes int and unsigned callers alike: -1 is rejected as negative, and -1
// converted to unsigned, 4294967295, as beyond the list.
KXAPI2::Device* Netsora::cameraAt(int64_t index, KXAPI2::String* id)
{
    if (index < 0 || index >= static_cast<int64_t>(deviceIds.size()))
    {
        return nullptr;
    }
    *id = deviceIds[static_cast<size_t>(index)];
    const auto found = devices.find(*id);
    return found == devices.end() ? nullptr : found->second;
}

// Maps an ID back to its index and shows that camera. An ID that is no longer listed, for instance
// after a rescan, is ignored.
void Netsora::showCameraInformation(const KXAPI2::String& id)
{
    const auto listed = std::find(deviceIds.begin(), deviceIds.end(), id);
    if (listed != deviceIds.end())
    {
        updateCameraInformation(static_cast<unsigned>(listed - deviceIds.begin()));
    }
}

// Reads the camera's values anew and rebuilds the information table from the per-ID maps. There
// are four layouts: a short notice if the network values were unreadable, the nine rows below
// wrong-subnet headings, the same rows below in-use headings, or the rows alone. Wrong subnet is
// tested before in use, so a camera to which both apply gets the first headings.
void Netsora::updateCameraInformation(unsigned index)
{
    KXAPI2::String id;
    KXAPI2::Device* device = cameraAt(index, &id);
    if (!device || !cameraInfoModel)
    {
        return;
    }
    try
    {
        readCameraValues(device, " error 1 \n");
        cameraInfoModel->clear();
        QTableView* view = ui->tableView_cameraInformation;
        // Spans belong to the view, not to the model, so clearing the model leaves them in place.
        // An old heading's span would otherwise cover the value column of a normal row.
        view->clearSpans();
        if (cameraStatus[id] & kStatusUnusable)
        {
            cameraInfoModel->setColumnCount(1);
            cameraInfoModel->setRowCount(3);
            cameraInfoModel->setData(cameraInfoModel->index(0, 0),
                                     "No information for this camera!", Qt::EditRole);
            cameraInfoModel->setData(cameraInfoModel->index(1, 0), "Rescan recommended!",
                                     Qt::EditRole);
        }
        else
        {
            cameraInfoModel->setColumnCount(2);
            cameraInfoModel->setRowCount(9);
            // Row offset of the information below the headings. With the wrong-subnet headings,
            // rows 0 to 3 hold text and row 4 is empty, so "IP address:" lands in row 5. With the
            // three in-use headings it lands in row 4, and without headings in row 0.
            int v = 0;
            if (wrongSubnet.count(id))
            {
                cameraInfoModel->insertRows(0, kHeadingRowsMax);
                for (int i = 0; i < 4; ++i)
                {
                    const QString text(kWrongSubnetHeadings[i]);
                    // Just the third text contains %1; Qt prints a warning when arg is called on a
                    // string without a placeholder.
                    writeInfoHeading(i, colorBlue,
                                     i == 2 ? text.arg(privilegeName(accessPrivileges[id])) : text);
                }
                v = kHeadingRowsMax;
            }
            else if (!device->IsOpen())
            {
                cameraInfoModel->insertRows(0, 4);
                for (int i = 0; i < 3; ++i)
                {
                    writeInfoHeading(i, colorRed, kInUseHeadings[i]);
                }
                v = 4;
            }
            const KXAPI2::String itfId = device->GetParent()->GetID();
            auto enabled = [](bool on) { return QString(on ? "enabled" : "disabled"); };
            // Must keep the order and number of kInfoTitles, as both are read with the same index;
            // the empty value at index 5 belongs to the separating row. Missing map entries come
            // out as 0, false or an empty name here.
            const QString values[] = {ipToString(deviceAddresses[id]),
                                      ipToString(deviceMasks[id]),
                                      macToString(deviceMacs[id]),
                                      latin1Text(userDefinedNames[id]),
                                      ipToString(interfaceAddresses[itfId]),
                                      "",
                                      enabled(llaEnabled[id]),
                                      enabled(dhcpEnabled[id]),
                                      enabled(persistentIpEnabled[id])};
            for (int i = 0; i < 9; ++i)
            {
                const bool spacer = QString(kInfoTitles[i]).isEmpty();
                cameraInfoModel->setData(cameraInfoModel->index(v + i, 0), kInfoTitles[i],
                                         Qt::EditRole);
                // The condition groups as (spacer or value not empty): the separating row stays
                // blank, while an empty value in another row is replaced by the not-available
                // text.
                cameraInfoModel->setData(
                    cameraInfoModel->index(v + i, 1),
                    spacer || !values[i].isEmpty() ? values[i] : notAvailableText, Qt::EditRole);
            }
        }
        fitTableToModel(view, cameraInfoModel);
        ui->groupBox_cameraInformation->setEnabled(true);
        QCoreApplication::processEvents();
    }
    catch (...)
    {
        handleError("unexpected Exception: updateCameraInformation");
    }
}

// Sets the configuration fields from the values stored at the last read; it does not ask the
// camera for them again. A camera with unreadable network values or with address 0 gets the reset
// fields. An index with no device leaves the fields unchanged.
void Netsora::updateConfigOptions(int index)
{
    KXAPI2::String id;
    KXAPI2::Device* device = cameraAt(index, &id);
    if (!device)
    {
        return;
    }
    try
    {
        if ((cameraStatus[id] & kStatusUnusable) || deviceAddresses[id] == 0)
        {
            resetConfigurationFields();
        }
        else
        {
            // The options can be edited just for a camera that is open and on the right subnet,
            // since changing them needs access to its remote features.
            ui->groupBox_configOptions->setEnabled(!wrongSubnet.count(id) && device->IsOpen());
            ui->checkBox_dhcp->setChecked(dhcpEnabled[id]);
            ui->checkBox_persistentIP->setChecked(persistentIpEnabled[id]);
            ui->checkBox_lla->setChecked(llaEnabled[id]);
            // The stored persistent address and mask are shown just while persistent IP is on;
            // otherwise the fields are disabled and filled from 0.
            if (persistentIpEnabled[id])
            {
                ui->groupBox_persistentIP->setEnabled(true);
                showPersistentIpEnabled();
                showPersistentSubnetEnabled();
                setPersistentIpFields(persistentAddresses[id], false);
                setPersistentSubnetFields(persistentMasks[id]);
            }
            else
            {
                ui->groupBox_persistentIP->setEnabled(false);
                showPersistentIpDisabled();
                showPersistentSubnetDisabled();
                setPersistentIpFields(0, false);
                setPersistentSubnetFields(0);
            }
            ui->pushButton_setIpConfig->setEnabled(true);
        }
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("updateConfigOptions", e);
    }
    QCoreApplication::processEvents();
}

// Fills the name field for the chosen camera, or disables it and shows a blank if the camera is
// closed or on a wrong subnet.
void Netsora::updateUserDefinedName(int index)
{
    KXAPI2::String id;
    KXAPI2::Device* device = cameraAt(index, &id);
    if (!device)
    {
        return;
    }
    try
    {
        const bool usable = device->IsOpen() && !wrongSubnet.count(id);
        // The field takes no more characters than the camera's feature holds.
        int64_t length = 0;
        // The order of the tests keeps an unusable camera from being queried at all. A reported
        // length of 16 becomes the limit; a failed query, 0, or 40000 falls back to 32767.
        if (!usable || getRemoteStringLength(device, userNameFeature, &length) != 0 ||
            length <= 0 || length > kUnlimitedText)
        {
            length = kUnlimitedText;
        }
        // The limit is set before the text, because QLineEdit cuts text to the limit in force.
        // With a limit of 16 left from the previous camera, a longer name of this one would be
        // shortened.
        ui->lineEdit_userDefinedName->setMaxLength(static_cast<int>(length));
        ui->groupBox_userDefinedName->setEnabled(usable);
        ui->lineEdit_userDefinedName->setText(usable ? latin1Text(userDefinedNames[id]) : " ");
        ui->lineEdit_userDefinedName->setPalette(usable ? paletteWindow : dialogPalette);
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("updateUserDefinedName", e);
    }
}

// Registers for PnP events on the interfaces that are not registered yet, so it can be called
// repeatedly. The first exception ends the loop, and the interfaces after it stay unregistered
// until the next call.
int Netsora::initPnP()
{
    try
    {
        for (auto& [id, itf] : interfaces)
        {
            if (!itf || pnpRegistered[id])
            {
                continue;
            }
            itf->RegisterPnPEvent(KXAPI2::Events::Handler);
            itf->RegisterPnPEventHandler(this, &Netsora::pnpEventCallback);
            // Set after both library calls, so an interface whose registration threw is tried
            // again next time.
            pnpRegistered[id] = true;
        }
        return 0;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Unexpected exception raised; initPnP;", e);
        return StatusError;
    }
}

// Ends the registration on each known interface, also after one has failed. The flag is cleared in
// either case, so a later initPnP registers the interface again.
int Netsora::deInitPnP()
{
    int result = 0;
    for (auto& [id, itf] : interfaces)
    {
        result |= releaseStep("Unexpected exception raised; deInitPnP;",
                              [itf = itf]
                              {
                                  if (itf)
                                  {
                                      itf->UnregisterPnPEvent();
                                  }
                              });
        pnpRegistered[id] = false;
    }
    return result == 0 ? 0 : StatusError;
}

// Called by the library with the window passed as owner at registration. It copies the event's
// data into a notice and emits a signal; widgets and the scan maps must not be touched here, as
// they belong to the window's thread.
void Netsora::pnpEventCallback(void* owner, KXAPI2::Events::PnPEvent* event)
{
    if (!owner || !event)
    {
        return;
    }
    // On the library's thread: only the event's getters, then the queued signal.
    PnPNotice notice;
    try
    {
        notice.pnpType = static_cast<int>(event->GetPnPType());
        notice.deviceId = qText(event->GetId());
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    // A try block of its own, so the serial number is still read when the type or the ID could not
    // be. A getter that fails leaves its field at the notice's initial value.
    try
    {
        notice.serialNumber = qText(event->GetSerialNumber());
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    emit static_cast<Netsora*>(owner)->triggerPnPreceived(notice);
}

void Netsora::slot_PnPSettingsChanged()
{
    if (pnpEnabled)
    {
        initPnP();
    }
    else
    {
        deInitPnP();
    }
}

// Queues the notice and handles it at once if no operation is running. Otherwise the last
// OperationScope to close does so, which keeps a rescan from replacing devices that a running
// operation still uses.
void Netsora::slot_PNPeventReceived(PnPNotice notice)
{
    pendingNotices.push_back(notice);
    if (operationDepth == 0)
    {
        handlePendingNotices();
    }
}

// Works off queued notices and a requested rescan, one at a time. The scope in the loop raises
// operationDepth to 1, so a notice arriving during the message box or the scan is just appended,
// and the loop picks it up. When that scope closes, the depth returns to 0 and its destructor
// calls this method again; drainingNotices makes that inner call return at once instead of
// recursing.
void Netsora::handlePendingNotices()
{
    if (drainingNotices)
    {
        return;
    }
    drainingNotices = true;
    while (!pendingNotices.empty() || rescanRequested)
    {
        OperationScope scope(*this);
        // Notices go before a bare rescan request, since handling one ends in refreshDevices,
        // which clears the request as well.
        if (pendingNotices.empty())
        {
            refreshDevices();
            continue;
        }
        // Copied and removed before it is handled, because the handling processes events and can
        // append to the queue.
        const PnPNotice notice = pendingNotices.front();
        pendingNotices.pop_front();
        handlePnPNotice(notice);
    }
    drainingNotices = false;
}

// Marks an operation for as long as the object lives. inside is taken before the count goes up:
// the first scope has inside false and depth 1, one nested in it has inside true and depth 2.
Netsora::OperationScope::OperationScope(Netsora& window)
    : window(window), inside(window.operationDepth > 0)
{
    ++window.operationDepth;
}

// Closing a nested scope just lowers the count. Closing the outermost one brings it to 0 and
// handles what was queued during the operation.
Netsora::OperationScope::~OperationScope()
{
    if (--window.operationDepth == 0)
    {
        window.handlePendingNotices();
    }
}

// Tells the user about the camera, closes it if it was removed, and rescans in both cases. Type 1
// means added; any other value is treated as removed. The caller must hold an OperationScope,
// because the message box processes events and further notices have to wait for this one.
void Netsora::handlePnPNotice(const PnPNotice& notice)
{
    const QString typeText = notice.pnpType == 1 ? " Added" : " Removed";
    StyledMessageBox::information(this, "PnP Event received", typeText + " " + notice.serialNumber,
                                  QMessageBox::Ok);
    writeLog(QString("PnPEvent received: %1 device with serial number %2\r\n")
                 .arg(typeText, notice.serialNumber));
    if (notice.pnpType != 1)
    {
        // The notice names the camera by its device ID, the key of devices.
        const auto found =
            devices.find(kxText(notice.deviceId.isEmpty() ? notice.serialNumber : notice.deviceId));
        if (found != devices.end() && found->second)
        {
            try
            {
                // Done before the rescan, as refreshDevices releases the library instance to which
                // this device belongs. A failure is reported and the rescan still follows.
                found->second->Close();
            }
            catch (KXAPI2::Exceptions::IException& e)
            {
                handleException("PnP; close removed device", e);
            }
        }
    }
    refreshDevices();
}
