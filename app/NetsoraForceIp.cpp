// Members of the main window that change a camera's network settings: the free address search,
// Force IP, the IP configuration and the user-defined name.
#include "app/AddressHelpers.h"
#include "app/Netsora.h"
#include "app/NetsoraGlobals.h"
#include "app/NetsoraLibrary.h"
#include "app/ProgressDialog.h"
#include "app/StyledMessageBox.h"
#include "ui_Netsora.h"
#include "ui_ProgressDialog.h"

#include "tlconsumer/include/KXAPI2Device.h"
#include "tlconsumer/include/KXAPI2Interface.h"

#include <QApplication>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace
{

// Shared by setConfiguration, which writes the flag either way, and unsetPersistentIp, which
// writes false, so that both act on the same remote node.
const char* const kPersistentIpFeature = "GevCurrentIPConfigurationPersistentIP";
// 224.0.0.0: multicast, and reserved above it.
const uint32_t kFirstMulticast = 0xE0000000u;

// The IPv4 addresses of this machine's interfaces (first octet in bits 31-24).
std::vector<uint32_t> machineAddresses()
{
    // Stays empty when getifaddrs fails; ownAddresses then has nothing but the interface addresses
    // the library reported. Interfaces are not filtered, so loopback addresses are listed too.
    std::vector<uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return addresses;
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        // An interface may have no address at all, so the pointer is tested before the family.
        // ntohl turns the stored network order into plain numbers that can be compared with masks
        // and candidates.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
        {
            addresses.push_back(
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
        }
    }
    freeifaddrs(list);
    return addresses;
}

// True for a mask whose set bits are one run from bit 31 down (0 is no prefix).
bool isPrefixMask(uint32_t mask)
{
    const uint32_t host = ~mask;
    return mask != 0 && (host & (host + 1)) == 0;
}

// True in 0.0.0.0/8, where no host can reach a camera (0.0.0.0 included).
bool inNetworkZero(uint32_t address)
{
    return (address >> 24) == 0;
}

// Works on UTF-16 units: both halves of a surrogate pair lie above 0xFF, so characters outside the
// basic plane fail as well. Empty text passes, which lets the user-defined name be written as an
// empty string.
bool isLatin1(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

bool contains(const std::vector<uint32_t>& list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Packs six raw bytes, first byte highest, into the low 48 bits: 02 4b 58 00 00 01 becomes
// 0x024B58000001. The caller must have checked that the string holds six bytes.
uint64_t macValue(const KXAPI2::String& mac)
{
    uint64_t value = 0;
    for (int i = 0; i < 6; ++i)
    {
        // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise
        // be sign-extended and overwrite the octets already shifted in.
        value = (value << 8) | static_cast<uint8_t>(mac.get()[i]);
    }
    return value;
}

} // namespace

// Joins the addresses the operating system reports with those the library reported per interface.
// An address may appear twice, which does no harm because callers just test for membership.
std::vector<uint32_t> Netsora::ownAddresses()
{
    std::vector<uint32_t> addresses = machineAddresses();
    for (const auto& entry : interfaceAddresses)
    {
        addresses.push_back(entry.second);
    }
    return addresses;
}

// Reads the interface's address and mask into interfaceAddresses and interfaceMasks and derives
// the first host address from them. forceIP reads both maps right after this call, so the call has
// to come first. A null interface or a library exception gives 0.
uint32_t Netsora::firstCandidateIp(KXAPI2::Interface* itf)
{
    if (!itf)
    {
        return 0;
    }
    readFeatureWarning(getFeatureValueUInt(itf, "GevInterfaceSubnetIPAddress", &interfaceAddresses),
                       "GevInterfaceSubnetIPAddress", "");
    readFeatureWarning(getFeatureValueUInt(itf, "GevInterfaceSubnetMask", &interfaceMasks),
                       "GevInterfaceSubnetMask", "");
    try
    {
        const KXAPI2::String id = itf->GetID();
        // If a read failed and nothing was stored earlier, operator[] yields 0 here and for the
        // mask. The result is then meaningless, and forceIP rejects the zero address before using
        // it.
        const uint32_t address = interfaceAddresses[id];
        const uint32_t network = address & interfaceMasks[id];
        return network + 1 == address ? network + 2 : network + 1;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("firstCandidateIp", e);
        return 0;
    }
}

// Walks upward from *candidate to lastCandidate inclusive and returns 0 with *candidate left on
// the first address found free. A null candidate gives -1; an exhausted range or a failed probe
// gives StatusError. Each skipped address advances *candidate, so the loop ends.
int Netsora::findFreeIp(uint64_t sourceAddress, uint64_t* candidate, uint32_t lastCandidate,
                        uint8_t* answerMac)
{
    if (!candidate)
    {
        return -1;
    }
    const std::vector<uint32_t> taken = ownAddresses();
    // A skipped candidate: its line in the log and in the progress window, then the next one.
    auto skip = [&](const QString& logged, const QString& shown)
    {
        writeLog(logged);
        progressDialog->appendNormal(shown, 3);
        // The search runs on the GUI thread, so events are processed by hand to let the progress
        // window repaint between probes.
        QCoreApplication::processEvents();
        ++*candidate;
    };
    while (true)
    {
        if (*candidate > lastCandidate)
        {
            writeLog("no more IPs to try :-(\r\n");
            progressDialog->appendRed("no more IPs to try :-(", 3);
            QCoreApplication::processEvents();
            return StatusError;
        }
        const uint32_t address = static_cast<uint32_t>(*candidate);
        const QString text = ipToString(address);
        // The list lookups come before the probe because they cost no network traffic.
        // assignedAddresses covers cameras forced earlier in the same run, whose new addresses are
        // not in deviceAddresses until the rescan.
        if (contains(taken, address) || contains(assignedAddresses, address))
        {
            skip(QString("IP %1 belongs to this PC or was just assigned - skipped.\r\n").arg(text),
                 QString("IP %1 belongs to this PC or was just assigned -> skipped").arg(text));
            continue;
        }
        // A camera of the last scan holds its address even where ARP does not answer for it.
        const auto holder =
            std::find_if(deviceAddresses.begin(), deviceAddresses.end(),
                         [address](const auto& entry) { return entry.second == address; });
        if (holder != deviceAddresses.end())
        {
            const auto mac = deviceMacs.find(holder->first);
            const QString macText =
                mac == deviceMacs.end() ? QString("unknown") : macToString(mac->second);
            skip(QString("IP %1 already in use by a listed camera (MAC %2) - skipped.\r\n")
                     .arg(text, macText),
                 QString("IP %1 already in use by a listed camera (MAC: %2) -> skipped")
                     .arg(text, macText));
            continue;
        }
        // Sends the probe from the interface's own address. Free ends the search, in use moves on
        // to the next address, and any other result stops it, since a failed check does not show
        // whether the address is free.
        const int r = checkIpInUse(static_cast<uint32_t>(sourceAddress), address, answerMac);
        if (r == ProbeFree)
        {
            return 0;
        }
        if (r == ProbeInUse)
        {
            const QString mac = macBytesToString(answerMac);
            skip(QString("IP %1 already in use (MAC %2) - skipped.\r\n").arg(text, mac),
                 QString("IP %1 already in use (MAC: %2) -> skipped").arg(text, mac));
            continue;
        }
        writeLog("Error while checking IP address.\r\n");
        progressDialog->appendRed(QString("error while checking IP %1 -> giving up").arg(text), 3);
        QCoreApplication::processEvents();
        return StatusError;
    }
}

// Runs the device's ForceIP command with the values that forceIP has written beforehand. Returns
// 0, StatusNotImplemented if the node is missing, or the code of a library exception.
int Netsora::ExecuteForceIP(KXAPI2::INode* device)
{
    if (!device)
    {
        return StatusInvalidParameter;
    }
    try
    {
        KXAPI2::NodeMap* map = device->GetNodeList();
        // Looking the node up in the map first lets a device without the feature be reported as a
        // plain status instead of through the exception path.
        if (map->find("ForceIP") == map->end())
        {
            handleError("ExecuteForceIP; feature not available! \n");
            return StatusNotImplemented;
        }
        device->GetNode("ForceIP")->Execute();
        return 0;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("ExecuteForceIP", e);
        return exceptionCode(e);
    }
}

// Returns the first listed camera whose MAC matches the six raw bytes, or null for a wrong length,
// no match or an exception. Each camera's MAC is read afresh on the way, which also updates
// deviceMacs.
KXAPI2::Device* Netsora::findDeviceByMac(KXAPI2::String mac)
{
    if (mac.size() != 6)
    {
        return nullptr;
    }
    const uint64_t wanted = macValue(mac);
    try
    {
        for (const auto& [id, camera] : devices)
        {
            // The read must come first in this condition, because it fills the deviceMacs entry
            // compared next. The mask drops everything above the 48 address bits, as wanted holds
            // just those.
            if (camera && getFeatureValueUInt(camera, "GevDeviceMACAddress", &deviceMacs) == 0 &&
                (deviceMacs[id] & 0xFFFFFFFFFFFFull) == wanted)
            {
                return camera;
            }
        }
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Force IP", e);
    }
    return nullptr;
}

// Clears and shows the progress window. forceIP calls this for each camera, so in a run over
// several cameras the text of the previous one is removed. The OK button stays hidden until the
// slot that started the run shows it again.
void Netsora::prepareProgressWindow()
{
    progressDialog->ui->pushButton_ok->hide();
    progressDialog->ui->textEdit_progress->clear();
    progressDialog->setWindowTitle("ForceIP to Mac address progress");
    progressDialog->appendBold("*** Starting ForceIP to MAC address ***");
    progressDialog->appendNormal("");
    progressDialog->show();
    QCoreApplication::processEvents();
}

// 0 means unknown, whether the ID has no entry or the stored MAC is 0. The lookup uses find, so
// asking does not add an entry.
uint64_t Netsora::knownMac(const KXAPI2::String& id) const
{
    const auto mac = deviceMacs.find(id);
    return mac == deviceMacs.end() ? 0 : mac->second & 0xFFFFFFFFFFFFull;
}

// Gives one camera a free address in the subnet of the interface it is attached to. The camera is
// passed directly or found by its MAC; with neither, the call is refused. It validates the
// interface, searches an address, writes the parameters and then executes the command. Returns 0
// or a status code; the rescan is left to the calling slot.
int Netsora::forceIP(KXAPI2::Device* device, KXAPI2::String mac)
{
    if (!device && mac.size() == 0)
    {
        return StatusInvalidParameter;
    }
    try
    {
        if (!device)
        {
            device = findDeviceByMac(mac);
            if (!device)
            {
                handleError("forceIP; no device with specified MAC-address was found \n");
                return StatusNotAvailable;
            }
        }
        prepareProgressWindow();
        const KXAPI2::String id = device->GetID();
        KXAPI2::Interface* itf = device->GetParent();
        uint64_t candidate = firstCandidateIp(itf);
        const KXAPI2::String itfId = itf->GetID();
        const uint32_t itfAddress = interfaceAddresses[itfId];
        const uint32_t mask = interfaceMasks[itfId];
        // The search range is computed from these two values, so they are checked before any
        // arithmetic on them. The zero test also catches an interface address that could not be
        // read.
        if (inNetworkZero(itfAddress) || !isPrefixMask(mask))
        {
            const QString values = ipToString(itfAddress) + " / " + ipToString(mask);
            progressDialog->appendRed(
                QString("interface address or subnet mask unusable (%1) -> giving up").arg(values),
                3);
            handleError(kxText("forceIP; interface address or subnet mask unusable: " + values));
            return StatusNotAvailable;
        }
        // A MAC the scan could not read is read again: a FORCEIP to MAC 0 reaches no camera.
        if (knownMac(id) == 0 &&
            (getFeatureValueUInt(device, "GevDeviceMACAddress", &deviceMacs) != 0 ||
             knownMac(id) == 0))
        {
            progressDialog->appendRed("MAC address of the camera unknown -> giving up", 3);
            handleError(kxText("forceIP; MAC address of device " + qText(id) + " unknown"));
            return StatusNotAvailable;
        }
        const uint32_t lastCandidate = ((itfAddress & mask) | ~mask) - 1;
        uint8_t answer[6] = {};
        if (findFreeIp(itfAddress, &candidate, lastCandidate, answer) != 0)
        {
            return StatusNotAvailable;
        }
        const QString model = qText(device->GetModel());
        // Level 1 is requested for the device's own nodes used here; the methods that write remote
        // camera nodes request level 2. A refusal is logged without stopping, and the writes below
        // then decide whether the operation fails.
        if (forceAccessPrivilege(device, 1) != 0)
        {
            handleErrorQuiet(kxText("forceIP; device " + model + " denies access;"));
        }
        // ForceIP takes its parameters from these nodes, so they must be in place before it is
        // executed. The first failed write ends the method, because the command would otherwise
        // run with an incomplete set.
        const std::pair<const char*, uint64_t> writes[] = {
            {"MACAddressNeededToForce", knownMac(id)},
            {"ForcedIPAddress", candidate},
            {"ForcedSubnetMask", mask}};
        for (const auto& [feature, value] : writes)
        {
            const int r = setFeatureValueUInt(device, feature, value);
            if (r != 0)
            {
                handleError(kxText(
                    QString("forceIP; set value%1failed with error %2\n").arg(feature).arg(r)));
                return r;
            }
        }
        const QString target = ipToString(static_cast<uint32_t>(candidate));
        writeLog(QString("trying to set IP %1 ...\r\n").arg(target));
        progressDialog->appendBlue(QString("trying to set IP %1 ...").arg(target), 3);
        QCoreApplication::processEvents();
        if (forceAccessPrivilege(device, 1) != 0)
        {
            handleErrorQuiet(kxText("ExecuteforceIP; device " + model + " denies access;"));
        }
        const int r = ExecuteForceIP(device);
        if (r != 0)
        {
            handleError(kxText(QString("forceIP; ExecuteForceIP failed with error %1\n").arg(r)));
            return r;
        }
        // Recorded after the command succeeded, so an address whose command failed remains
        // available to the next camera of the run.
        assignedAddresses.push_back(static_cast<uint32_t>(candidate));
        return 0;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Force IP", e);
        return StatusError;
    }
}

// Turns off the persistent IP flag of one camera, looked up by ID in the current device list. With
// skipMissing a camera that is no longer listed is passed over silently. Failures are reported but
// not returned, so the other cameras still get their turn.
void Netsora::unsetPersistentIp(const KXAPI2::String& id, bool skipMissing)
{
    const auto found = devices.find(id);
    KXAPI2::Device* camera = found == devices.end() ? nullptr : found->second;
    if (!camera && skipMissing)
    {
        return;
    }
    if (camera && forceAccessPrivilege(camera, 2) != 0)
    {
        handleError("ForceDeviceAccessPrivilege 2 failed; ");
    }
    const int r = setRemoteNodeValueBool(camera, kPersistentIpFeature, false);
    if (r != 0)
    {
        handleError(
            kxText(QString("Set %1 failed with error %2").arg(kPersistentIpFeature).arg(r)));
    }
}

// Reports a failed attempt in the log and the progress window and takes back the busy cursor. It
// may run several times in one run: Qt ignores a restore when no override cursor is set.
void Netsora::reportForceIpFailure()
{
    writeLog("*** ForceIP failed! ***\r\n\r\n");
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
    progressDialog->appendNormal("");
    progressDialog->appendNormal("Failed to Force IP ...");
}

// Common ending of the ForceIP slots: restores the cursor, refreshes the device list and, if the
// option is set, clears the persistent IP flag of the forced cameras. The refresh comes first so
// that the flag is written through the newly listed devices.
void Netsora::rescanAfterForceIp(const std::vector<KXAPI2::String>& forced, const char* done,
                                 bool skipMissing)
{
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
    progressDialog->appendNormal("");
    progressDialog->appendNormal("Rescanning hardware ...");
    refreshDevices();
    if (unsetPersistentAfterForceIp)
    {
        // The list carries IDs rather than device pointers, since each camera is looked up again
        // in the list that refreshDevices has rebuilt.
        for (const KXAPI2::String& id : forced)
        {
            unsetPersistentIp(id, skipMissing);
        }
    }
    progressDialog->appendNormal("... completed", 3);
    progressDialog->appendNormal("");
    progressDialog->appendBold(done);
}

// Forces the selected camera, provided the last scan placed it in wrongSubnet. With no selection
// or a camera that needs no change, a hint is shown and no address is touched.
void Netsora::slot_ForceIp()
{
    OperationScope scope(*this);
    // Dialogs and processEvents let further clicks arrive while an operation is running. A nested
    // call returns here, before it changes the cursor, the log or the shared address lists.
    if (scope.nested())
    {
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    writeLog("*** Performing ForceIP ... ***\r\n");
    if (selectedCameraIndex == -1)
    {
        writeLog("No camera selected.\r\n");
        writeLog("*** ForceIP completed ***\r\n\r\n");
        StyledMessageBox::information(this, "Hint", "Please select a camera first.",
                                      QMessageBox::Ok);
        QApplication::restoreOverrideCursor();
        return;
    }
    KXAPI2::String id;
    KXAPI2::Device* camera = cameraAt(selectedCameraIndex, &id);
    if (!camera)
    {
        QApplication::restoreOverrideCursor();
        return;
    }
    try
    {
        writeLog(QString("Selected camera is %1 - SN: %2.\r\n")
                     .arg(qText(camera->GetModel()), qText(camera->GetSerialNumber())));
        if (!wrongSubnet.count(id))
        {
            writeLog("Camera does not need to be forced.\r\n");
            writeLog("*** ForceIP completed ***\r\n\r\n");
            StyledMessageBox::information(this, "Hint", "This camera does not need to be forced.",
                                          QMessageBox::Ok);
            QApplication::restoreOverrideCursor();
            return;
        }
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Force IP", e);
        return;
    }
    // Starts a new run: addresses handed out by an earlier one are by now covered by the scan or
    // the probe and must not block candidates.
    assignedAddresses.clear();
    if (forceIP(camera, KXAPI2::String()) != 0)
    {
        reportForceIpFailure();
    }
    else
    {
        writeLog("*** ForceIP completed ***\r\n\r\n");
        rescanAfterForceIp({id}, "*** ForceIP completed ***", false);
    }
    progressDialog->ui->pushButton_ok->show();
}

// Forces each camera listed in wrongSubnet, one after the other, counting successes and failures.
// A failure does not stop the run, and one rescan at the end serves them all.
void Netsora::slot_ForceIpAll()
{
    OperationScope scope(*this);
    if (scope.nested())
    {
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    writeLog("*** Performing ForceIP for all cameras ... ***\r\n");
    // Cleared once before the loop and not per camera, so that two cameras of the same run cannot
    // be given the same address.
    assignedAddresses.clear();
    int successes = 0;
    int failures = 0;
    std::vector<KXAPI2::String> forced;
    std::vector<KXAPI2::String> targets;
    // The IDs are copied first because forceIP processes events and displays windows; the loop
    // then does not depend on wrongSubnet staying unchanged.
    for (const auto& entry : wrongSubnet)
    {
        targets.push_back(entry.first);
    }
    for (const KXAPI2::String& id : targets)
    {
        const auto found = devices.find(id);
        KXAPI2::Device* camera = found == devices.end() ? nullptr : found->second;
        try
        {
            if (camera)
            {
                writeLog(QString("      Camera %1 - SN: %2 ...\r\n")
                             .arg(qText(camera->GetModel()), qText(camera->GetSerialNumber())));
            }
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            handleException("Force IP", e);
        }
        // A camera that has left the device list arrives here as null. With the empty MAC, forceIP
        // refuses it, and it is counted as a failure.
        if (forceIP(camera, KXAPI2::String()) != 0)
        {
            reportForceIpFailure();
            ++failures;
        }
        else
        {
            ++successes;
            forced.push_back(id);
        }
    }
    // Written after the loop because each forceIP call clears the window; the totals would
    // otherwise be lost with the text of earlier cameras.
    const QString summary =
        QString("*** ForceIP_All: %1 successfull, %2 failed").arg(successes).arg(failures);
    progressDialog->appendNormal("");
    progressDialog->appendNormal(summary);
    writeLog(summary);
    rescanAfterForceIp(forced, "*** ForceIP completed ***", false);
    progressDialog->ui->pushButton_ok->show();
}

// Forces a camera chosen by a typed MAC address, whether or not it is in wrongSubnet. The camera
// must still be listed, as forceIP finds it by comparing MACs of known devices.
void Netsora::slot_ForceIpMac()
{
    OperationScope scope(*this);
    if (scope.nested())
    {
        return;
    }
    const char* const prefix[] = {"02", "4b", "58"};
    // The first three octets are prefilled and can be edited; the focus then goes to the fourth,
    // where typing normally starts.
    for (int i = 0; i < 3; ++i)
    {
        macOctetEdits[i]->setText(prefix[i]);
    }
    macOctetEdits[3]->setFocus();
    if (macDialog->exec() != QDialog::Accepted)
    {
        return;
    }
    try
    {
        uint8_t octets[6];
        // The dialog reopens until the octets can be read or the user cancels. The busy cursor is
        // set after this loop, so cancelling leaves nothing to restore.
        while (!readMacOctets(octets))
        {
            StyledMessageBox::warning(this, "Error", "Please fill in correct MAC", QMessageBox::Ok);
            QCoreApplication::processEvents();
            if (macDialog->exec() != QDialog::Accepted)
            {
                return;
            }
        }
        QApplication::setOverrideCursor(Qt::BusyCursor);
        writeLog("*** Performing ForceIP to MAC address... ***\r\n");
        writeLog("Check IP state and do ForceIP on interface 0 ( IP 0.0.0.0 ).\r\n");
        progressDialog->appendNormal(
            "<br>Check IP state and do ForceIP on interface 0 ( IP 0.0.0.0 )\n");
        // The length is given explicitly because the octets are binary: a 0 byte inside the MAC
        // would end a C string early.
        const KXAPI2::String mac(reinterpret_cast<const char*>(octets), 6);
        std::vector<KXAPI2::String> forced;
        // The ID is noted before forcing, as the rescan needs it to find the camera again. If no
        // camera matches, the list stays empty and forceIP reports the failure.
        if (KXAPI2::Device* camera = findDeviceByMac(mac))
        {
            forced.push_back(camera->GetID());
        }
        assignedAddresses.clear();
        if (forceIP(nullptr, mac) != 0)
        {
            reportForceIpFailure();
        }
        else
        {
            writeLog("*** ForceIP to MAC completed ***\r\n\r\n");
            rescanAfterForceIp(forced, "*** ForceIP to MAC completed ***", true);
        }
        progressDialog->ui->pushButton_ok->show();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Unexpected exception; forceIpMac", e);
    }
    catch (...)
    {
        handleError("Unknown unexpected exception; forceIpMac");
    }
}

// Writes the DHCP flag, the persistent IP flag and, if that is enabled, mask and address to the
// camera at this index. Returns 0 if every write succeeded, otherwise the code of the last one
// that failed; a bad index, a missing camera or refused values return before anything is written.
int Netsora::setConfiguration(unsigned index)
{
    if (index >= deviceIds.size())
    {
        return StatusInvalidParameter;
    }
    KXAPI2::String id;
    KXAPI2::Device* camera = cameraAt(index, &id);
    if (!camera)
    {
        return StatusObjectInvalid;
    }
    const bool dhcp = ui->checkBox_dhcp->isChecked();
    const bool persistent = ui->checkBox_persistentIP->isChecked();
    const uint32_t address = persistent ? readPersistentIp() : 0;
    const uint32_t mask = persistent ? readPersistentSubnet() : 0;
    // Everything is checked before the first write.
    if (persistent)
    {
        if (address == 0 || mask == 0)
        {
            StyledMessageBox::warning(this, "Error", "Invalid IP and/or Subnet, operation aborted.",
                                      QMessageBox::Ok);
            return StatusInvalidParameter;
        }
        // No host could reach the camera at an address refused here once it restarts.
        const char* refused = nullptr;
        if (!isPrefixMask(mask))
        {
            refused = "Non-contiguous subnet mask";
        }
        else if (address == ((address & mask) | ~mask))
        {
            refused = "Broadcast address";
        }
        else if (address == (address & mask))
        {
            refused = "Network address";
        }
        else if (inNetworkZero(address))
        {
            refused = "Address in 0.0.0.0/8";
        }
        else if ((address >> 24) == 127)
        {
            refused = "Loopback address";
        }
        else if (address >= kFirstMulticast)
        {
            refused = "Multicast or reserved address";
        }
        else if (contains(ownAddresses(), address))
        {
            refused = "Address of this PC";
        }
        if (refused)
        {
            writeLog(QString("      %1 is not permitted => aborted.\r\n").arg(refused));
            writeLog("*** setPersistent completed ***\r\n\r\n");
            StyledMessageBox::warning(this, "Error", QString("%1 is not permitted").arg(refused),
                                      QMessageBox::Ok);
            QCoreApplication::processEvents();
            return StatusInvalidParameter;
        }
    }
    const QString model = qText(camera->GetModel());
    const QString cameraLine =
        QString("   Camera %1 - SN: %2 ...\r\n").arg(model, qText(camera->GetSerialNumber()));
    if (forceAccessPrivilege(camera, 2) != 0)
    {
        handleErrorQuiet(kxText("Error; forceIP; device " + model + " denies access;"));
    }
    int result = 0;
    // A failed write is logged and shown, and the next write is still made.
    auto failed = [&](int r, const QString& logLines, const QString& box)
    {
        writeLog(logLines);
        StyledMessageBox::warning(this, "Error", box, QMessageBox::Ok);
        QApplication::restoreOverrideCursor();
        // A later failure overwrites an earlier code, while a later success leaves it in place. A
        // failed DHCP write is therefore still returned when the remaining writes succeed.
        result = r;
    };
    auto persistentIpFailed = [&](int r)
    {
        failed(r,
               QString("         KXAPI::Camera::setGVSPersistentIP failed with error code %1.\r\n"
                       "*** setPersistent completed ***\r\n\r\n")
                   .arg(r),
               QString("Error in setGVSPersistentIP - error code: %1").arg(r));
    };

    writeLog("*** Performing setDHCP ... ***\r\n");
    writeLog(cameraLine);
    int r = setRemoteNodeValueBool(camera, "GevCurrentIPConfigurationDHCP", dhcp);
    if (r != 0)
    {
        failed(r,
               QString("      KXAPI::Camera::setGVSDHCP(%1) failed with error code %2.\r\n"
                       "*** setDHCP completed ***\r\n\r\n")
                   .arg(dhcp ? "true" : "false")
                   .arg(r),
               QString("Error in setGVSDHCP - error code: %1").arg(r));
    }
    else
    {
        writeLog(QString("      ... succeeded - DHCP %1\r\n").arg(dhcp ? "enabled" : "disabled"));
        writeLog("*** setDHCP completed ***\r\n\r\n");
    }

    writeLog("*** Performing setPersistent ... ***\r\n");
    writeLog(cameraLine);
    r = setRemoteNodeValueBool(camera, kPersistentIpFeature, persistent);
    if (r != 0)
    {
        persistentIpFailed(r);
    }
    // With the flag off, the address and mask already stored in the camera are left as they are.
    if (!persistent)
    {
        return result;
    }

    r = setRemoteNodeValueUInt(camera, "GevPersistentSubnetMask", mask);
    if (r != 0)
    {
        failed(r,
               "         KXAPI::Camera::setGVSPersistentSubnet failed \r\n"
               "*** setPersistent completed ***\r\n\r\n",
               "Error in setGVSPersistentSubnet");
    }
    writeLog(QString("      Trying to %1 with IP %2, Subnet %3 and Gateway %4 ...\r\n")
                 .arg("enable", ipToString(address), ipToString(mask), ipToString(0)));
    r = setRemoteNodeValueUInt(camera, "GevPersistentIPAddress", address);
    if (r != 0)
    {
        persistentIpFailed(r);
    }
    else
    {
        writeLog("         ... completed.\r\n");
        writeLog("*** setPersistent completed ***\r\n\r\n");
    }
    return result;
}

// Applies the network settings from the form to the selected camera, then rescans and shows the
// camera again. A failed configuration ends the slot before the rescan.
void Netsora::slot_OnSetIpConfig()
{
    OperationScope scope(*this);
    if (scope.nested())
    {
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    try
    {
        const int index = checkSelection(true);
        if (index != -1)
        {
            // The rescan may list the camera at another index.
            const KXAPI2::String id = deviceIds[static_cast<size_t>(index)];
            if (setConfiguration(static_cast<unsigned>(index)) != 0)
            {
                QApplication::restoreOverrideCursor();
                QCoreApplication::processEvents();
                StyledMessageBox::warning(
                    this, "Error",
                    "SetConfiguration failed. See logging file for additional informations.",
                    QMessageBox::Ok);
                return;
            }
            StyledMessageBox::information(this, "Information", "Set configuration successfully",
                                          QMessageBox::Ok);
            // A failed rescan is reported, but the camera's information is still requested by its
            // ID.
            if (refreshDevices() != 0)
            {
                handleError("OnSetIpConfig; refreshDevices failed;");
            }
            showCameraInformation(id);
        }
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("Unexpected exception; onSetIpConfig", e);
    }
    catch (...)
    {
        handleError("Unknown unexpected error; onSetIpConfig");
    }
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

// Writes the user-defined name to the selected camera. The outcome is one of three: refused before
// writing, failed with an error code, or written and shown again.
void Netsora::slot_OnSetUserDefinedName()
{
    OperationScope scope(*this);
    if (scope.nested())
    {
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    try
    {
        const int index = checkSelection(true);
        KXAPI2::String id;
        KXAPI2::Device* camera = cameraAt(index, &id);
        if (camera)
        {
            const QString model = qText(camera->GetModel());
            writeLog("*** Performing setUserDefinedName ... ***\r\n");
            writeLog(QString("   Camera %1 - SN: %2 ...\r\n")
                         .arg(model, qText(camera->GetSerialNumber())));
            if (forceAccessPrivilege(camera, 2) != 0)
            {
                handleErrorQuiet(
                    kxText("Error; setUserDefinedName; device " + model + " denies access;"));
            }
            // Trimmed before the checks, so surrounding spaces do not count towards the length. An
            // empty result is allowed and written as an empty name.
            const QString name = ui->lineEdit_userDefinedName->text().trimmed();
            writeLog(
                name.isEmpty()
                    ? QString("      Trying to set user defined name with empty string ...\r\n")
                    : QString("      Trying to set user defined name \"%1\" ...\r\n").arg(name));
            // The camera holds the name as Latin-1 bytes, at most its feature's length; a name
            // it cannot hold whole is refused, never cut or garbled.
            const QByteArray latin1 = name.toLatin1();
            // Latin-1 uses one byte per character, so the byte count can be compared with this
            // limit: at a limit of 16, 16 characters pass and 17 are refused. A reported length of
            // 0 sets no limit. If the length cannot be read, r keeps the error and nothing is
            // written.
            int64_t length = 0;
            QString refused;
            QString shown;
            int r = 0;
            // Tested before the length, because toLatin1 cannot represent such characters and the
            // converted bytes would no longer be the name that was typed.
            if (!isLatin1(name))
            {
                refused = "characters outside Latin-1";
                shown = "The user-defined name can hold Latin-1 characters only; nothing was "
                        "written.";
            }
            else if ((r = getRemoteStringLength(camera, userNameFeature, &length)) == 0 &&
                     length > 0 && latin1.size() > length)
            {
                refused = QString("%1 characters, the camera holds at most %2")
                              .arg(latin1.size())
                              .arg(length);
                shown = QString("The user-defined name is too long: the camera holds at most %1 "
                                "characters; nothing was written.")
                            .arg(length);
            }
            else if (r == 0)
            {
                r = setRemoteNodeValueString(camera, userNameFeature,
                                             KXAPI2::String(latin1.constData(), latin1.size()));
            }
            // The refusal must be tested before r: in both refused cases r is still 0, and the
            // name would otherwise be reported as successfully set.
            if (!refused.isEmpty())
            {
                writeLog(QString("         User defined name refused: %1.\r\n").arg(refused));
                writeLog("*** setUserDefinedName completed ***\r\n\r\n");
                StyledMessageBox::warning(this, "Error", shown, QMessageBox::Ok);
            }
            else if (r != 0)
            {
                writeLog(QString("         KXAPI::Camera::setUserId failed with error code %1.\r\n")
                             .arg(r));
                writeLog("*** setUserDefinedName completed ***\r\n\r\n");
                StyledMessageBox::information(
                    this, "Error",
                    QString("Error while writing user defined name - error code: %1.").arg(r),
                    QMessageBox::Ok);
            }
            else
            {
                writeLog("         ... succeeded.\r\n");
                writeLog("*** setUserDefinedName completed ***\r\n\r\n");
                // Puts the trimmed text back into the field, so that it shows what was actually
                // written.
                ui->lineEdit_userDefinedName->setText(name);
                StyledMessageBox::information(
                    this, "Success", "User defined name successfully set.", QMessageBox::Ok);
                showCameraInformation(id);
            }
        }
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        handleException("onSetUserDefinedName", e);
    }
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}
