// Force IP (selected camera, all unreachable cameras, by MAC), the IP configuration and the
// user-defined name against the simulated cameras; ARP answers come through the probe's seam.
#include "tests/app/CameraWindow.h"

#include "app/NetsoraGlobals.h"
#include "app/NetsoraLibrary.h"
#include "app/ProgressDialog.h"
#include "ui_Netsora.h"
#include "ui_ProgressDialog.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace
{

using A = NetsoraTestAccess;

// Puts the first octet into the highest byte: ip(192, 168, 10, 2) is 0xC0A80A02. The parameters
// are unsigned so that shifting an octet of 128 or more by 24 does not overflow.
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

// The Force IP writes (device module registers) to one camera, in order.
std::vector<std::pair<uint32_t, uint64_t>> forceWrites(const std::vector<Write>& all,
                                                       const std::string& port)
{
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (const auto& w : all)
    {
        // Both ends of the range belong to it: 0x300 takes the MAC address and 0x314 the command.
        // Writes to other cameras or registers are dropped and the order is kept, so a test can
        // see that the command comes last.
        if (w.port == port && w.address >= 0x300 && w.address <= 0x314)
        {
            out.emplace_back(w.address, w.value);
        }
    }
    return out;
}

// Sets the selection directly instead of clicking. Rows count from 1 as in clickCamera, the index
// from 0. The slot runs directly in this thread, so Force IP is over when this returns.
void forceSelected(Netsora& window, int row)
{
    A::selectedCameraIndex(window) = row - 1;
    ModalAnswerer answerer;
    QMetaObject::invokeMethod(&window, "slot_ForceIp");
}

// Answers the MAC dialog with the last three octets typed and "Execute".
std::function<void(QWidget*)> typeMac(Netsora& window, const QStringList& lastOctets)
{
    // The octets are copied because the returned function outlives the argument. The window is
    // held by reference and has to outlive the function.
    return [&window, lastOctets](QWidget* modal)
    {
        // Other boxes may open during the same operation and are left alone here.
        if (modal == A::macDialog(window))
        {
            // Fields 0 to 2 keep what the dialog filled in; fields 3 to 5 take list entries 0 to
            // 2.
            for (int i = 3; i < 6; ++i)
            {
                A::macOctet(window, i)->setText(lastOctets[i - 3]);
            }
            static_cast<QDialog*>(modal)->accept();
        }
    };
}

TEST_F(CameraWindowTest, ForceIpSkipsAnAnsweringHostAndMakesTheCameraReachable)
{
    open();
    arpCodes[ip(192, 168, 10, 2)] = ArpNoError;
    // Each call returns the writes since the call before. This one discards what opening the
    // window wrote.
    writes();
    forceSelected(*window, 2);

    // The MAC address, the new address and the mask have to be in place before 0x314 starts the
    // command. The MAC 02:4b:58:10:00:02 appears as the number 0x024b58100002.
    EXPECT_EQ(forceWrites(writes(), "SimGev-KX0002"),
              (std::vector<std::pair<uint32_t, uint64_t>>{{0x300, 0x024b58100002ull},
                                                          {0x308, ip(192, 168, 10, 3)},
                                                          {0x30C, ip(255, 255, 255, 0)},
                                                          {0x314, 1}}));
    EXPECT_EQ(probed, (std::vector<uint32_t>{ip(192, 168, 10, 2), ip(192, 168, 10, 3)}));
    EXPECT_NE(world.control("state KX0002").find("\"ip\":\"192.168.10.3\""), std::string::npos);
    EXPECT_TRUE(A::wrongSubnet(*window).empty()) << "the rescan finds it reachable";
    EXPECT_FALSE(A::banner(*window)->isVisible());

    const std::string progress = progressText();
    size_t at = 0;
    for (const char* line : {"*** Starting ForceIP to MAC address ***",
                             "IP 192.168.10.2 already in use (MAC: 02:4b:58:aa:bb:cc) -> skipped",
                             "trying to set IP 192.168.10.3 ...", "Rescanning hardware ...",
                             "... completed", "*** ForceIP completed ***"})
    {
        // Each search starts where the line before was found, so the lines must come in this
        // order. After a miss the position is npos and the later searches fail as well.
        at = progress.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << progress;
    }
    // isHidden asks for the button's own state and does not depend on whether the dialog is on
    // screen.
    EXPECT_FALSE(A::progressDialog(*window)->ui->pushButton_ok->isHidden());
    for (const char* line :
         {"Selected camera is KXG-100 - SN: KX0002.\r\n",
          "IP 192.168.10.2 already in use (MAC 02:4b:58:aa:bb:cc) - skipped.\r\n",
          "trying to set IP 192.168.10.3 ...\r\n", "*** ForceIP completed ***\r\n\r\n"})
    {
        // The log words the skip differently from the progress window, so its lines have their own
        // list, each expected exactly once.
        EXPECT_EQ(logCount(line), 1) << line;
    }
}

// Esc leaves the progress window open while Force IP pumps events between probes, and what the
// user asks for meanwhile runs neither inside it nor after it: the Rescan is met by Force IP's
// own rescan, the rest is refused.
TEST_F(CameraWindowTest, UserRequestsDuringForceIpDoNotRunInsideIt)
{
    open();
    arpCodes[ip(192, 168, 10, 2)] = ArpNoError; // skipped: the search pumps events
    // Each scan logs this line, so the difference in the count is the number of scans since here.
    const int scans = logCount("refreshDevice\n");
    // Uses find because operator[] would insert an empty entry for a camera that is missing.
    const auto cameraOf = [&](const char* id)
    {
        const auto found = A::devices(*window).find(id);
        return found == A::devices(*window).end() ? nullptr : found->second;
    };
    // Remembered to show later that no scan inside the operation replaced the device object Force
    // IP is working on.
    KXAPI2::Device* const forced = cameraOf("SimGev-KX0002");
    // Joins the eight octets into one text, so that a single comparison shows whether a click
    // changed any of them.
    const auto fields = [&]
    {
        QString text;
        for (int i = 0; i < 8; ++i)
        {
            text += A::octet(*window, i)->text() + ".";
        }
        return text;
    };
    // Runs from the event loop that Force IP pumps, so the whole block happens in the middle of
    // the operation.
    const auto askEverything = [&]
    {
        QTest::keyClick(A::progressDialog(*window), Qt::Key_Escape);
        EXPECT_TRUE(A::progressDialog(*window)->isVisible()) << "Esc closed the progress window";
        const std::string log = logText();
        const QString octets = fields();
        ui().groupBox_persistentIP->setEnabled(true); // where an interface click fills the fields
        for (const char* slot :
             {"slot_RefreshDevices", "slot_ForceIp", "slot_ForceIpAll", "slot_ForceIpMac",
              "slot_OnSetIpConfig", "slot_OnSetUserDefinedName"})
        {
            QMetaObject::invokeMethod(window.get(), slot);
        }
        // Row 1 is another camera than the one being forced. A click that got through would set
        // the selected index to 0.
        clickCamera(1);
        QMetaObject::invokeMethod(window.get(), "slot_OnInterfaceListEntryClicked",
                                  Q_ARG(QModelIndex, A::interfaceListModel(*window)->index(1, 0)));
        // The box was enabled only for the clicks; the running operation gets it back disabled.
        ui().groupBox_persistentIP->setEnabled(false);
        // A slot that started its work would write to the log, so an unchanged log shows that all
        // of the requests were turned away.
        EXPECT_EQ(logText().substr(log.size()), "");
        // Index 1 is row 2, the camera being forced.
        EXPECT_EQ(A::selectedCameraIndex(*window), 1);
        EXPECT_EQ(fields(), octets);
        EXPECT_EQ(cameraOf("SimGev-KX0002"), forced);
    };
    bool asked = false;
    // setArpRequest hands back the function it replaces. Installing an empty one is a way to get
    // hold of the fixture's, which the wrapper below passes each probe on to.
    const ArpRequest fixture = setArpRequest({});
    setArpRequest(
        [&, fixture](uint32_t destination, uint8_t* mac, uint32_t* length)
        {
            // One round of requests is enough; without the flag each further probe would queue
            // another.
            if (!asked)
            {
                asked = true;
                // A timer of 0 ms does not run inside the probe but at the next event pumping,
                // where a user's click would arrive.
                QTimer::singleShot(0, askEverything);
            }
            return fixture(destination, mac, length);
        });
    forceSelected(*window, 2);
    // The wrapper refers to local variables of this test and must not stay installed after it.
    setArpRequest(fixture);

    // If the requests had never been made, the checks below would pass without testing anything.
    ASSERT_TRUE(asked);
    EXPECT_EQ(logCount("*** ForceIP completed ***\r\n\r\n"), 1) << logText();
    EXPECT_EQ(logCount("invalid"), 0) << logText();
    EXPECT_NE(world.control("state KX0002").find("\"ip\":\"192.168.10.3\""), std::string::npos);
    // One more scan in all: the rescan that Force IP does itself. The one asked for by the user
    // adds none.
    EXPECT_EQ(logCount("refreshDevice\n"), scans + 1);
}

// A Rescan asked for during an operation that does not scan runs once, after it.
TEST_F(CameraWindowTest, RescanAskedDuringAnOperationRunsOnceAfterIt)
{
    open();
    clickCamera(1);
    const int scans = logCount("refreshDevice\n");
    // Stays -1 if the box never opens, and the comparison after the block then fails.
    int scansInside = -1;
    {
        ModalAnswerer answerer(
            [&](QWidget* modal)
            {
                // The operation waits for this box to close, so a request made while it is open
                // falls inside the operation.
                if (modal->windowTitle() == "Success")
                {
                    QMetaObject::invokeMethod(window.get(), "slot_RefreshDevices");
                    // Asked for twice on purpose: both requests have to end in one scan.
                    QMetaObject::invokeMethod(window.get(), "slot_RefreshDevices");
                    scansInside = logCount("refreshDevice\n");
                }
            });
        QMetaObject::invokeMethod(window.get(), "slot_OnSetUserDefinedName");
    }
    // Neither request may have scanned while the box was open.
    EXPECT_EQ(scansInside, scans);
    EXPECT_EQ(logCount("refreshDevice\n"), scans + 1);
    const std::string log = logText();
    // rfind takes the last scan, which must come after the line that ends the operation.
    EXPECT_LT(log.find("*** setUserDefinedName completed ***"), log.rfind("refreshDevice\n"));
}

TEST_F(CameraWindowTest, ForceIpRefusesAndStopsWithoutExecutingTheCommand)
{
    struct Case
    {
        const char* name;
        std::string interfaceIp, interfaceMask;
        // Answers by address; an address without an entry is silent and so free.
        std::map<uint32_t, int> arp;
        // Null when the case needs no fault.
        const char* fault; // GenTL function whose next call fails with -1005
        const char* shown; // progress line
        const char* logged;
    };
    // In the first case the mask leaves four addresses: .0 is the network, .1 the PC, .2 answers
    // and .3 is the broadcast address, so none is left. The second stops at the failed probe, the
    // third at the first write to the camera. The rest have an interface address or mask from
    // which no candidate can be derived.
    const Case cases[] = {
        {"no address left",
         "192.168.10.1",
         "255.255.255.252",
         {{ip(192, 168, 10, 2), ArpNoError}},
         nullptr,
         "no more IPs to try :-(",
         "no more IPs to try :-(\r\n"},
        {"probe error",
         "192.168.10.1",
         "255.255.255.0",
         {{ip(192, 168, 10, 2), ArpAccessDenied}},
         nullptr,
         "error while checking IP 192.168.10.2 -> giving up",
         "Error while checking IP address.\r\n"},
        {"refused write",
         "192.168.10.1",
         "255.255.255.0",
         {},
         "GCWritePort",
         "Failed to Force IP ...",
         "Error: forceIP; set valueMACAddressNeededToForcefailed with error -1005\n.\r\n"},
        {"interface without address",
         "0.0.0.0",
         "255.255.255.0",
         {},
         nullptr,
         "interface address or subnet mask unusable (0.0.0.0 / 255.255.255.0) -> giving up",
         "Error: forceIP; interface address or subnet mask unusable"},
        {"interface in 0.0.0.0/8",
         "0.0.0.5",
         "255.255.255.0",
         {},
         nullptr,
         "interface address or subnet mask unusable (0.0.0.5 / 255.255.255.0) -> giving up",
         "Error: forceIP; interface address or subnet mask unusable"},
        {"mask no prefix",
         "192.168.10.1",
         "255.0.255.0",
         {},
         nullptr,
         "interface address or subnet mask unusable",
         "Error: forceIP; interface address or subnet mask unusable"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Has to come before open, whose scan reads this interface and its single camera.
        useInterface(c.interfaceIp, c.interfaceMask, {unreachableCamera(1)});
        open();
        // Force IP works only on a camera in a wrong subnet; otherwise the case would end at a
        // hint.
        ASSERT_EQ(A::wrongSubnet(*window).size(), 1u);
        arpCodes = c.arp;
        probed.clear();
        // Discards the writes of the scan, so that those below come from Force IP alone.
        writes();
        if (c.fault)
        {
            // Set after open, so that the fault meets Force IP and not the scan.
            world.injectFault(c.fault, -1005);
        }
        forceSelected(*window, 1);
        const auto written = forceWrites(writes(), "SimGev-KX1001");
        // Only the case with the fault gets as far as writing; the others must give up before they
        // touch the camera.
        EXPECT_TRUE(written.empty() || c.fault);
        for (const auto& w : written)
        {
            EXPECT_NE(w.first, 0x314u) << "ForceIP is never executed";
        }
        EXPECT_NE(progressText().find(c.shown), std::string::npos) << progressText();
        EXPECT_NE(progressText().find("Failed to Force IP ..."), std::string::npos);
        EXPECT_EQ(logCount(c.logged), 1) << logText();
        EXPECT_EQ(logCount("*** ForceIP failed! ***\r\n\r\n"), 1);
        // The camera is still unreachable, and the failure has not removed it from the list.
        EXPECT_EQ(A::wrongSubnet(*window).size(), 1u);
        // In the /30 network of the first case .3 is the broadcast address. The other cases stop
        // at .2 or before any probe, so the check holds for them too.
        EXPECT_EQ(std::count(probed.begin(), probed.end(), ip(192, 168, 10, 3)), 0)
            << "the broadcast address is never probed";
        window.reset();
        // Faults outlast the window and would otherwise hit the next case.
        world.control("clear-faults");
    }
}

// The FORCEIP names the camera by its MAC: one the scan could not read is read again, and a
// camera whose MAC cannot be read is not forced (MAC 0 reaches no camera).
TEST_F(CameraWindowTest, ForceIpNeverSendsToAnUnknownMac)
{
    useInterface("192.168.10.1", "255.255.255.0", {unreachableCamera(1)});
    open();
    // Makes the MAC look as if the scan had failed to read it, while the camera can still be asked
    // for it.
    A::deviceMacs(*window).erase(A::deviceIds(*window).at(0));
    writes();
    forceSelected(*window, 1);
    auto written = forceWrites(writes(), "SimGev-KX1001");
    ASSERT_FALSE(written.empty());
    // The first write carries the MAC read again, 02:4b:58:20:00:01, and not 0.
    EXPECT_EQ(written[0], std::make_pair(0x300u, uint64_t{0x024B58200001}));
    window.reset();

    useInterface("192.168.10.1", "255.255.255.0", {unreachableCamera(1)});
    open();
    A::deviceMacs(*window).erase(A::deviceIds(*window).at(0));
    // Now the second reading fails too. The fault is set after open because the scan itself has to
    // find the camera.
    world.injectFault("GCReadPort", -1005, 100);
    writes();
    forceSelected(*window, 1);
    world.control("clear-faults");
    // Not even the MAC register is written: the operation ends before the first write.
    EXPECT_TRUE(forceWrites(writes(), "SimGev-KX1001").empty());
    EXPECT_NE(progressText().find("MAC address of the camera unknown -> giving up"),
              std::string::npos)
        << progressText();
    EXPECT_EQ(logCount("Error: forceIP; MAC address of device SimGev-KX1001 unknown"), 1)
        << logText();
    window.reset();
}

TEST_F(CameraWindowTest, ForceIpNeedsASelectedCameraOnAWrongSubnet)
{
    open();
    struct Case
    {
        int selected;
        const char* hint;
    };
    // Index -1 means that no camera is selected. Index 0 is KX0001, which is in the right subnet
    // and needs no new address.
    for (const Case& c : {Case{-1, "Please select a camera first."},
                          Case{0, "This camera does not need to be forced."}})
    {
        A::selectedCameraIndex(*window) = c.selected;
        writes();
        ModalAnswerer answerer;
        QMetaObject::invokeMethod(window.get(), "slot_ForceIp");
        // The hint is the only box: the operation ends there, before any probe or write.
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "Hint");
        EXPECT_EQ(answerer.seen[0].text, c.hint);
        EXPECT_TRUE(forceWrites(writes(), "SimGev-KX0001").empty());
        EXPECT_TRUE(probed.empty());
    }
}

TEST_F(CameraWindowTest, ForceIpAllSkipsThisPcAndAddressesHandedOutBefore)
{
    // The PC is 192.168.10.3; 192.168.10.1 answers; every other address is silent.
    useInterface("192.168.10.3", "255.255.255.0", {unreachableCamera(1), unreachableCamera(2)});
    // Makes Force IP switch off the persistent IP of each camera it has forced, which the end of
    // the test checks.
    unsetPersistentAfterForceIp = true;
    open();
    ASSERT_EQ(A::wrongSubnet(*window).size(), 2u);
    arpCodes[ip(192, 168, 10, 1)] = ArpNoError;
    writes();
    {
        ModalAnswerer answerer;
        QMetaObject::invokeMethod(window.get(), "slot_ForceIpAll");
    }
    // The search starts over for the second camera. The first finds .1 in use and takes .2. The
    // second probes .1 again, passes .2, just given away, and .3, the PC, without a probe, and
    // takes .4.
    EXPECT_EQ(probed, (std::vector<uint32_t>{ip(192, 168, 10, 1), ip(192, 168, 10, 2),
                                             ip(192, 168, 10, 1), ip(192, 168, 10, 4)}));
    const auto all = writes();
    // Entry 1 is the second Force IP write, the one to 0x308 with the new address.
    EXPECT_EQ(forceWrites(all, "SimGev-KX1001")[1].second, ip(192, 168, 10, 2));
    EXPECT_EQ(forceWrites(all, "SimGev-KX1002")[1].second, ip(192, 168, 10, 4));
    EXPECT_TRUE(A::wrongSubnet(*window).empty());
    EXPECT_NE(progressText().find("*** ForceIP_All: 2 successfull, 0 failed"), std::string::npos);
    EXPECT_EQ(logCount("*** ForceIP_All: 2 successfull, 0 failed"), 1);
    // Only the second search gets as far as .3. The first one stopped at .2, so both skips are
    // logged once.
    EXPECT_EQ(logCount("IP 192.168.10.3 belongs to this PC or was just assigned - skipped."), 1);
    EXPECT_EQ(logCount("IP 192.168.10.2 belongs to this PC or was just assigned - skipped."), 1);
    for (const char* serial : {"KX1001", "KX1002"})
    {
        EXPECT_NE(world.control(std::string("state ") + serial).find("\"persistentIp\":false"),
                  std::string::npos);
    }
    // Reading the state shows the result; this shows that switching off also reported no error on
    // the way.
    EXPECT_EQ(logCount("Set GevCurrentIPConfigurationPersistentIP failed"), 0) << logText();
}

TEST_F(CameraWindowTest, ForceIpNeverOffersAnAddressAListedCameraHolds)
{
    // No host answers ARP: only the scan knows that KX0002 holds the address forced onto it.
    open();
    forceSelected(*window, 2);
    // The rest of the test needs KX0002 to hold .2, the address that the next search would
    // otherwise try first.
    ASSERT_NE(world.control("state KX0002").find("\"ip\":\"192.168.10.2\""), std::string::npos);
    // Forget the probe of .2 made for KX0002, so that a second one would show below.
    probed.clear();
    {
        // Together with the first three octets of the dialog this is 02:4b:58:10:00:03, the MAC of
        // KX0003.
        ModalAnswerer answerer(typeMac(*window, {"10", "00", "03"}));
        QMetaObject::invokeMethod(window.get(), "slot_ForceIpMac");
    }
    EXPECT_NE(world.control("state KX0003").find("\"ip\":\"192.168.10.3\""), std::string::npos);
    EXPECT_NE(world.control("state KX0002").find("\"ip\":\"192.168.10.2\""), std::string::npos);
    // .2 is silent and a probe would call it free. It is passed over because the list of cameras
    // has it, so .3 is the only address probed.
    EXPECT_EQ(probed, std::vector<uint32_t>{ip(192, 168, 10, 3)}) << "counted without a probe";
    EXPECT_EQ(logCount("IP 192.168.10.2 already in use by a listed camera (MAC 02:4b:58:10:00:02) "
                       "- skipped.\r\n"),
              1)
        << logText();
    EXPECT_NE(progressText().find("IP 192.168.10.2 already in use by a listed camera (MAC: "
                                  "02:4b:58:10:00:02) -> skipped"),
              std::string::npos)
        << progressText();
}

TEST_F(CameraWindowTest, ForceIpToATypedMacAddress)
{
    struct Case
    {
        std::vector<const char*> typed; // one entry per showing of the dialog: octets 4 to 6
        bool forced;
        const char* logged;
    };
    // The first case leaves the octets empty, is told so and types a MAC at the second showing.
    // The second names a MAC that no camera has. The third closes the dialog.
    const Case cases[] = {
        {{"", "10:00:02"}, true, "*** ForceIP to MAC completed ***\r\n\r\n"},
        {{"99:99:99"}, false, "Error: forceIP; no device with specified MAC-address was found \n"},
        {{nullptr}, false, nullptr},
    };
    for (const Case& c : cases)
    {
        open();
        // Counts the showings of the dialog and picks the entry to type.
        size_t shown = 0;
        std::vector<SeenModal> seen;
        {
            ModalAnswerer answerer(
                [&](QWidget* modal)
                {
                    if (modal != A::macDialog(*window))
                    {
                        return;
                    }
                    // The dialog opens with the first three octets filled in; the user adds the
                    // last three.
                    EXPECT_EQ(A::macOctet(*window, 0)->text(), "02");
                    EXPECT_EQ(A::macOctet(*window, 2)->text(), "58");
                    // A showing beyond the list closes the dialog, so an unexpected repeat ends
                    // the test instead of looping, and the count below reports it.
                    const char* typed = shown < c.typed.size() ? c.typed[shown] : nullptr;
                    ++shown;
                    if (!typed)
                    {
                        return; // closed without "Execute"
                    }
                    const QStringList octets = QString(typed).split(':');
                    for (int i = 0; i < 3; ++i)
                    {
                        // value gives an empty text for a missing part, so the entry "" clears all
                        // three fields.
                        A::macOctet(*window, 3 + i)->setText(octets.value(i));
                    }
                    static_cast<QDialog*>(modal)->accept();
                });
            QMetaObject::invokeMethod(window.get(), "slot_ForceIpMac");
            // Copied out because answerer ends with this block.
            seen = answerer.seen;
        }
        EXPECT_EQ(shown, c.typed.size());
        // Only the case with two entries starts with an invalid MAC, so only there the request to
        // correct it appears, once.
        const bool invalidFirst = c.typed.size() > 1;
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const SeenModal& m)
                                { return m.text == "Please fill in correct MAC"; }),
                  invalidFirst ? 1 : 0);
        EXPECT_EQ(A::wrongSubnet(*window).empty(), c.forced);
        if (c.logged)
        {
            EXPECT_EQ(logCount(c.logged), 1) << logText();
        }
        else
        {
            // Closing the dialog must not even start the operation.
            EXPECT_EQ(logCount("Performing ForceIP to MAC"), 0);
        }
        window.reset();
        // Puts the simulated cameras back, so that KX0002 is unreachable again for the next case.
        world.control("reload");
    }
}

TEST_F(CameraWindowTest, ForceIpToMacSwitchesOffThePersistentIpOfACameraTheRescanFinds)
{
    // One reachable camera with a persistent IP; unplugged as the rescan starts, it is missed.
    const std::string camera =
        R"({"serial":"KX2001","ip":"192.168.10.11","mask":"255.255.255.0",)"
        R"("mac":"02:4b:58:30:00:01","persistentIp":true,"persistentAddress":"192.168.10.11",)"
        R"("persistentMask":"255.255.255.0"})";
    unsetPersistentAfterForceIp = true;
    develMode = true;
    for (const bool unplugged : {false, true})
    {
        SCOPED_TRACE(unplugged ? "unplugged" : "found");
        useInterface("192.168.10.1", "255.255.255.0", {camera});
        open();
        // Without a persistent IP at the start, its absence at the end would prove nothing.
        ASSERT_NE(world.control("state KX2001").find("\"persistentIp\":true"), std::string::npos);
        bool removed = false;
        QTextEdit* progress = A::progressDialog(*window)->ui->textEdit_progress;
        // The dialog's text serves as a clock: the handler runs inside the change that shows the
        // rescan line, just before the camera is looked for. The text field is also the context
        // object, so the connection ends with it.
        QObject::connect(progress, &QTextEdit::textChanged, progress,
                         [&]
                         {
                             // The line stays in the text, so later changes would match it again;
                             // removed limits the unplugging to one.
                             if (unplugged && !removed &&
                                 progressText().find("Rescanning hardware ...") !=
                                     std::string::npos)
                             {
                                 removed = true;
                                 world.control("remove-camera KX2001");
                             }
                         });
        std::vector<SeenModal> seen;
        {
            // The typed octets complete the MAC of KX2001, 02:4b:58:30:00:01.
            ModalAnswerer answerer(typeMac(*window, {"30", "00", "01"}));
            QMetaObject::invokeMethod(window.get(), "slot_ForceIpMac");
            seen = answerer.seen;
        }
        // Confirms that the unplugged round really lost its camera at the rescan.
        EXPECT_EQ(removed, unplugged);
        // Forcing the address worked in both rounds. A camera that is gone afterwards has no
        // persistent IP to switch off, and this is not an error.
        EXPECT_EQ(logCount("*** ForceIP to MAC completed ***\r\n\r\n"), 1) << logText();
        EXPECT_EQ(logCount("Error"), 0) << logText();
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const SeenModal& m) { return m.icon == QMessageBox::Critical; }),
                  0);
        // The final list shows that the rescan missed the camera in one round and found it in the
        // other.
        EXPECT_EQ(A::deviceIds(*window).size(), unplugged ? 0u : 1u);
        if (!unplugged)
        {
            EXPECT_NE(world.control("state KX2001").find("\"persistentIp\":false"),
                      std::string::npos);
        }
        window.reset();
    }
}

TEST_F(CameraWindowTest, IpConfigurationChecksBeforeItWrites)
{
    struct Case
    {
        const char* name;
        bool dhcp, persistent;
        uint32_t address, mask;
        // Text of the first box the user sees.
        const char* box;
        // Empty when the check refuses the input: then none of these registers may be touched.
        std::vector<uint32_t> written; // camera registers, in order
    };
    const Case cases[] = {
        {"broadcast",
         false,
         true,
         ip(192, 168, 10, 255),
         ip(255, 255, 255, 0),
         "Broadcast address is not permitted",
         {}},
        {"network",
         false,
         true,
         ip(192, 168, 10, 0),
         ip(255, 255, 255, 0),
         "Network address is not permitted",
         {}},
        {"empty fields",
         false,
         true,
         0,
         ip(255, 255, 255, 0),
         "Invalid IP and/or Subnet, operation aborted.",
         {}},
        // Addresses no host could reach once the camera restarts.
        {"this network",
         false,
         true,
         ip(0, 0, 0, 50),
         ip(255, 255, 255, 0),
         "Address in 0.0.0.0/8 is not permitted",
         {}},
        {"loopback",
         false,
         true,
         ip(127, 0, 0, 1),
         ip(255, 0, 0, 0),
         "Loopback address is not permitted",
         {}},
        {"multicast",
         false,
         true,
         ip(224, 0, 0, 1),
         ip(255, 255, 255, 0),
         "Multicast or reserved address is not permitted",
         {}},
        {"reserved",
         false,
         true,
         ip(240, 1, 2, 3),
         ip(255, 255, 255, 0),
         "Multicast or reserved address is not permitted",
         {}},
        {"this PC's interface",
         false,
         true,
         ip(192, 168, 10, 1),
         ip(255, 255, 255, 0),
         "Address of this PC is not permitted",
         {}},
        {"mask not contiguous",
         false,
         true,
         ip(192, 168, 10, 50),
         ip(255, 0, 255, 0),
         "Non-contiguous subnet mask is not permitted",
         {}},
        {"persistent",
         false,
         true,
         ip(10, 1, 2, 3),
         ip(255, 255, 255, 0),
         "Set configuration successfully",
         {0x14, 0x14, 0x65C, 0x64C}},
        {"dhcp only", true, false, 0, 0, "Set configuration successfully", {0x14, 0x14}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        open();
        clickCamera(1);
        ui().checkBox_dhcp->setChecked(c.dhcp);
        ui().checkBox_persistentIP->setChecked(c.persistent);
        window->setPersistentIpFields(c.address, false);
        window->setPersistentSubnetFields(c.mask);
        // An address of 0 stands for incomplete input, so the first octet is emptied. In the DHCP
        // case this does no harm, because the persistent address is switched off and not checked.
        if (c.address == 0)
        {
            A::octet(*window, 0)->clear();
        }
        // Selecting the camera and filling the fields is over; from here on only the writes of the
        // slot count.
        writes();
        ModalAnswerer answerer;
        QMetaObject::invokeMethod(window.get(), "slot_OnSetIpConfig");
        ASSERT_FALSE(answerer.seen.empty());
        EXPECT_EQ(answerer.seen[0].text, c.box);
        std::vector<uint32_t> written;
        for (const auto& w : writes())
        {
            // Writes to other registers or cameras may happen as well and are not part of this
            // check.
            if (w.port == "SimGev-KX0001" &&
                (w.address == 0x14 || w.address == 0x64C || w.address == 0x65C))
            {
                written.push_back(w.address);
            }
        }
        EXPECT_EQ(written, c.written);
        const std::string state = world.control("state KX0001");
        if (c.written.empty())
        {
            // A refusal shows two boxes: first the reason, then the general message that the
            // configuration failed.
            EXPECT_EQ(answerer.seen.back().text,
                      "SetConfiguration failed. See logging file for additional informations.");
            // The camera still holds its old persistent address.
            EXPECT_NE(state.find("\"persistentAddress\":\"192.168.10.11\""), std::string::npos);
            // Called directly, without the slot and its boxes: the check sits in setConfiguration
            // itself and must refuse there too, again without a write.
            EXPECT_EQ(window->setConfiguration(0), StatusInvalidParameter);
            EXPECT_TRUE(writes().empty());
            if (QString(c.box).endsWith(" is not permitted"))
            {
                // Two entries, one from the slot and one from the direct call above. The message
                // for empty fields has another form and is left out by the condition.
                EXPECT_EQ(logCount("      " + std::string(c.box) + " => aborted.\r\n"), 2)
                    << logText();
            }
        }
        else
        {
            // The state of the simulated camera shows that the writes had their effect, not only
            // that they were sent.
            EXPECT_NE(state.find(c.dhcp ? "\"dhcp\":true" : "\"dhcp\":false"), std::string::npos);
            EXPECT_NE(state.find(c.persistent ? "\"persistentIp\":true" : "\"persistentIp\":false"),
                      std::string::npos);
        }
        if (std::string(c.name) == "persistent")
        {
            EXPECT_NE(state.find("\"persistentAddress\":\"10.1.2.3\""), std::string::npos);
            EXPECT_EQ(logCount("      Trying to enable with IP 10.1.2.3, Subnet 255.255.255.0 and "
                               "Gateway 0.0.0.0 ...\r\n"),
                      1);
        }
        window.reset();
        // The cases that pass change the camera, so each case starts from a reloaded world.
        world.control("reload");
    }
}

// After "Set" the information shows the configured camera, found by its ID in the new scan,
// or nothing once it is gone.
TEST_F(CameraWindowTest, InformationAfterSetFollowsTheCameraThroughTheRescan)
{
    struct Case
    {
        const char* change; // made while the success box is open
        const char* firstRow;
    };
    const Case cases[] = {
        {R"(add-camera {"serial":"KX0000","ip":"192.168.10.77","mask":"255.255.255.0"})",
         "IP address:|192.168.10.11"},
        {"remove-camera KX0001", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        open();
        clickCamera(1);
        ASSERT_EQ(A::selectedCameraIndex(*window), 0);
        ui().checkBox_dhcp->setChecked(true);
        ui().checkBox_persistentIP->setChecked(false);
        bool changed = false;
        std::vector<SeenModal> seen;
        {
            ModalAnswerer answerer(
                [&](QWidget* modal)
                {
                    // The success box is open after the camera was configured and before the new
                    // scan, which is the moment when the list of cameras can change unnoticed. The
                    // flag keeps a later box with the same title from changing it again.
                    if (!changed && modal->windowTitle() == "Information")
                    {
                        changed = true;
                        world.control(c.change);
                    }
                });
            QMetaObject::invokeMethod(window.get(), "slot_OnSetIpConfig");
            seen = answerer.seen;
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].text, "Set configuration successfully");
        const auto info = rows(A::cameraInfoModel(*window));
        if (c.firstRow)
        {
            ASSERT_FALSE(info.empty());
            // The address identifies the camera: it is the one KX0001 had before the change.
            EXPECT_EQ(info[0], c.firstRow);
        }
        else
        {
            // info[0] is evaluated only when the check fails, and then the list has an entry.
            EXPECT_TRUE(info.empty()) << info[0];
        }
        window.reset();
        world.control("reload");
    }
}

TEST_F(CameraWindowTest, UserDefinedNameIsTrimmedAndWritten)
{
    open();
    clickCamera(1);
    ui().lineEdit_userDefinedName->setText("  Cam A  ");
    ModalAnswerer answerer;
    QMetaObject::invokeMethod(window.get(), "slot_OnSetUserDefinedName");
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Success");
    EXPECT_NE(world.control("state KX0001").find("\"userName\":\"Cam A\""), std::string::npos);
    // The field shows the name as the camera holds it, without the blanks that were typed.
    EXPECT_EQ(ui().lineEdit_userDefinedName->text(), "Cam A");
    EXPECT_EQ(logCount("      Trying to set user defined name \"Cam A\" ...\r\n"), 1);
    const auto info = rows(A::cameraInfoModel(*window));
    EXPECT_NE(std::find(info.begin(), info.end(), "User-defined name:|Cam A"), info.end());

    // Blanks alone are trimmed to nothing. An empty name is valid and erases the old one, with a
    // log line of its own.
    ui().lineEdit_userDefinedName->setText("   ");
    QMetaObject::invokeMethod(window.get(), "slot_OnSetUserDefinedName");
    EXPECT_NE(world.control("state KX0001").find("\"userName\":\"\""), std::string::npos);
    EXPECT_EQ(logCount("      Trying to set user defined name with empty string ...\r\n"), 1);
}

TEST_F(CameraWindowTest, UserDefinedNameReadsBackAsWrittenOrIsRefused)
{
    // The demo cameras hold the name as 16 bytes of Latin-1.
    struct Case
    {
        QString name;
        const char* bytes; // the register as written; null when the name is refused
        const char* box;
        const char* logged;
    };
    // "Größe" takes one byte per character, F6 for ö and DF for ß, and zeros fill the rest. The
    // name of 16 letters uses the whole register and leaves no room for a final zero. 17 letters
    // are one too many, and the euro sign U+20AC has no place in Latin-1.
    const Case cases[] = {
        {QString::fromUtf8("Größe"), "4772F6DF650000000000000000000000",
         "User defined name successfully set.", "         ... succeeded.\r\n"},
        {"ABCDEFGHIJKLMNOP", "4142434445464748494A4B4C4D4E4F50",
         "User defined name successfully set.", "         ... succeeded.\r\n"},
        {"ABCDEFGHIJKLMNOPQ", nullptr,
         "The user-defined name is too long: the camera holds at most 16 characters; nothing was "
         "written.",
         "         User defined name refused: 17 characters, the camera holds at most 16.\r\n"},
        {QString::fromUtf8("Kamera \u20AC"), nullptr,
         "The user-defined name can hold Latin-1 characters only; nothing was written.",
         "         User defined name refused: characters outside Latin-1.\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name.toStdString());
        open();
        clickCamera(1);
        QLineEdit* field = ui().lineEdit_userDefinedName;
        EXPECT_EQ(field->maxLength(), 16);
        field->setText(c.name);
        // For the name of 17 letters this is the text without its last letter; the other names are
        // unchanged.
        EXPECT_EQ(field->text(), c.name.left(16)) << "the field stops at the camera's length";
        // A longer text that reaches the check all the same is refused.
        field->setMaxLength(32767);
        // Set again because the first attempt may have been cut to 16 characters.
        field->setText(c.name);
        writes();
        std::vector<SeenModal> seen;
        {
            ModalAnswerer answerer;
            QMetaObject::invokeMethod(window.get(), "slot_OnSetUserDefinedName");
            seen = answerer.seen;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, c.box);
        EXPECT_EQ(seen[0].icon, c.bytes ? QMessageBox::Information : QMessageBox::Warning);
        std::vector<std::string> written;
        for (const Write& w : writes())
        {
            // Picks the name register of the selected camera, so that writes elsewhere do not
            // count.
            if (w.port == "SimGev-KX0001" && w.address == 0xE8)
            {
                written.push_back(w.bytes);
            }
        }
        // An accepted name goes out as one write of all 16 bytes, padding included; a refused one
        // causes no write at all.
        EXPECT_EQ(written,
                  c.bytes ? std::vector<std::string>{c.bytes} : std::vector<std::string>{});
        EXPECT_EQ(logCount(c.logged), 1) << logText();

        // What the camera holds, read back by a new scan.
        const QString held = c.bytes ? c.name : QString("LineCam");
        // The new scan and the click fill the field from the camera, so the comparison below does
        // not see the text typed before.
        window->refreshDevices();
        clickCamera(1);
        EXPECT_EQ(field->text(), held);
        const auto info = rows(A::cameraInfoModel(*window));
        EXPECT_NE(std::find(info.begin(), info.end(), "User-defined name:|" + held.toStdString()),
                  info.end());
        window.reset();
        // Restores the original name, which the refused cases expect to read back.
        world.control("reload");
    }
}

} // namespace
