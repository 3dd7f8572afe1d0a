// The scan, the camera information, access privileges and PnP notices against the simulated
// cameras (demo topology unless a test sets its own world).
#include "tests/app/CameraWindow.h"

#include "app/NetsoraGlobals.h"
#include "app/PnPNotice.h"
#include "tests/support/TempDir.h"
#include "ui_Netsora.h"

#include "tlconsumer/include/KXAPI2Device.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>

namespace
{

using A = NetsoraTestAccess;

TEST_F(CameraWindowTest, ScanListsInterfacesAndCamerasAndMarksTheWrongSubnet)
{
    open();
    EXPECT_TRUE(boxes.empty());
    // rows() joins the cells of a row with "|". Row 0 is the title row, so two interfaces make
    // three rows and the first one sits at row 1.
    EXPECT_EQ(rows(A::interfaceListModel(*window)),
              (std::vector<std::string>{"IP Address|Subnet Mask", "192.168.10.1|255.255.255.0",
                                        "10.20.0.1|255.255.0.0"}));
    EXPECT_EQ(rows(A::cameraListModel(*window)),
              (std::vector<std::string>{"Type|Serial number", "KXG-100|KX0001", "KXG-100|KX0002",
                                        "KXG-100|KX0003", "KXG-100|KX0004", "KXC-200|KX0005"}));
    TableItemModel* cameras = A::cameraListModel(*window);
    TableItemModel* interfaces = A::interfaceListModel(*window);
    for (int i = 0; i < 5; ++i)
    {
        // The size hint role carries the camera's index in the scan, not a size. Model row i + 1
        // must hold i, so row 3 holds 2 and leads to deviceIds[2], "SimGev-KX0003". A click
        // resolved through the wrong index would act on another camera.
        EXPECT_EQ(cameras->data(cameras->index(i + 1, 0), Qt::SizeHintRole).toInt(), i);
        EXPECT_EQ(A::deviceIds(*window)[i], ("SimGev-KX000" + std::to_string(i + 1)).c_str());
    }
    // Interfaces follow the same scheme: row 2, the second interface, holds index 1.
    EXPECT_EQ(interfaces->data(interfaces->index(2, 0), Qt::SizeHintRole).toInt(), 1);

    // The unreachable camera: marked, coloured, counted in the banner.
    ASSERT_EQ(A::wrongSubnet(*window).size(), 1u);
    EXPECT_EQ(A::wrongSubnet(*window).begin()->first, "SimGev-KX0002");
    for (int column = 0; column < 2; ++column)
    {
        // The model's second font: the view's, not bold.
        const QVariant font = cameras->data(cameras->index(2, column), Qt::FontRole);
        // Without this check a missing font would go unnoticed: value<QFont>() of an invalid
        // variant gives a default font, which is not bold either.
        ASSERT_TRUE(font.canConvert<QFont>());
        EXPECT_FALSE(font.value<QFont>().bold());
        EXPECT_EQ(
            cameras->data(cameras->index(2, column), Qt::ForegroundRole).value<QBrush>().color(),
            QColor(27, 94, 238));
        // The camera one row above has no font of its own, so the mark stays on the affected row.
        EXPECT_FALSE(cameras->data(cameras->index(1, column), Qt::FontRole).isValid());
    }
    EXPECT_TRUE(A::banner(*window)->isVisible());
    EXPECT_EQ(A::banner(*window)->text(), "1 camera(s) on wrong subnet");
    EXPECT_TRUE(A::forceIp(*window)->isVisible());
    EXPECT_TRUE(A::forceIpAll(*window)->isVisible());
    EXPECT_TRUE(A::actionForceIpCamera(*window)->isEnabled());
    EXPECT_TRUE(A::actionForceIpAllCameras(*window)->isEnabled());
    EXPECT_TRUE(ui().groupBox_cameraList->isEnabled());
    EXPECT_TRUE(ui().pushButton_rescan->isEnabled());
    // Qt keeps override cursors on a stack and returns null only when it is empty, so each cursor
    // set during the scan has to be restored once.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Control access where the camera allows it; the held camera keeps none and its own
    // features are not read.
    EXPECT_EQ(A::accessPrivileges(*window)["SimGev-KX0001"], 2);
    EXPECT_EQ(A::accessPrivileges(*window)["SimGev-KX0003"], 0);
    // count() tells a value that was never stored from a stored false. Indexing the map would add
    // a default entry and hide the difference.
    EXPECT_EQ(A::dhcpEnabled(*window).count("SimGev-KX0003"), 0u);
    EXPECT_TRUE(A::dhcpEnabled(*window)["SimGev-KX0004"]);

    const std::string log = logText();
    // Each text must occur somewhere in the log, with its line ends exactly as written; their
    // order is not checked here.
    for (const char* line :
         {"refreshDevice\n", "Found 2 interface(s) on GigE system.\r\n",
          "   192.168.10.1 - 255.255.255.0\r\n", "   10.20.0.1 - 255.255.0.0\r\n",
          "   169.254.7.2 - SN: KX0002 - wrong subnet\r\n", "1 camera(s) on wrong subnet.\r\n",
          "Error: forceDeviceAccessPrivilege for device KXG-100 failed; \n.\r\n",
          "*** Hardware scan completed ***\r\n\r\n"})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(log.find("Found no device"), std::string::npos);

    const QString shots = KX_APP_SHOT_DIR;
    // QImage::save does not create folders, so the target folder has to exist before the picture
    // is written.
    QDir().mkpath(shots);
    showAtContentSize();
    const QImage picture = window->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(shots + "/netsora-demo-cameras.png"));
}

TEST_F(CameraWindowTest, GevProducerWithoutCamerasLeavesNoCameraTable)
{
    // The world has to be set before open(), because the scan made there already fills the models
    // and shows the box checked below.
    world.useCameras({});
    open();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Information");
    EXPECT_EQ(boxes[0].text, "No cameras found.");
    // Not even the title row remains in the camera list, whereas the interface list keeps its
    // title and both interfaces, 3 rows. An empty network is no failure either: the rescan below
    // returns 0.
    EXPECT_EQ(A::cameraListModel(*window)->rowCount(), 0);
    EXPECT_EQ(A::interfaceListModel(*window)->rowCount(), 3);
    EXPECT_FALSE(ui().groupBox_cameraList->isEnabled());
    EXPECT_FALSE(A::banner(*window)->isVisible());
    ModalAnswerer answerer;
    EXPECT_EQ(window->refreshDevices(), 0);
    // This answerer sees only the second scan's box, while the log still holds both scans, hence 1
    // box here but 2 log lines.
    EXPECT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(logCount("No cameras found.\r\n"), 2);
}

TEST_F(CameraWindowTest, NoProducerAtAllFailsTheScan)
{
    TempDir empty;
    // The working directory decides which producers are found, so it must point to the empty
    // folder before the window is made and scans. The checks in this test are EXPECTs: a failing
    // ASSERT would return early and skip the restore at the end.
    QDir::setCurrent(QString::fromStdString(empty.Path()));
    window = std::make_unique<Netsora>();
    ModalAnswerer answerer;
    window->initialScan();
    // Unlike a scan that finds no cameras, this one returns an error code, shows no box and leaves
    // the interface list without its title row.
    EXPECT_EQ(window->refreshDevices(), -1014);
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_EQ(A::interfaceListModel(*window)->rowCount(), 0);
    EXPECT_TRUE(A::deviceIds(*window).empty());
    // The window goes first, while the folder it was started in is still current. The working
    // directory belongs to the whole process, so leaving it changed would carry over into later
    // tests.
    window.reset();
    QDir::setCurrent(QString::fromStdString(world.producerFolder()));
}

// A second producer file whose probe fails, beside the one with the cameras: a failed vendor
// query leaves the scan alone; a failed GCInitLib is the list refresh's failure, which ends the
// scan.
struct BadProbe
{
    // Name of the producer function that fails in the bad copy; it also becomes the name of the
    // test case.
    const char* function;
    // Number of cameras the scan must still list in spite of the bad producer.
    size_t cameras;
    // Text the log must contain. "%1" stands for the temporary folder, whose path is known only
    // when the test runs.
    const char* logLine;
};

// Adds the parameter to the common window fixture; set-up and clean-up stay those of
// CameraWindowTest.
class BadProducerScanTest : public CameraWindowTest, public ::testing::WithParamInterface<BadProbe>
{
};

TEST_P(BadProducerScanTest, Scan)
{
    TempDir folder;
    // Both producers must lie in the same folder, and that folder must be current before open(),
    // so that one scan meets the good and the bad one.
    std::filesystem::create_symlink(world.producerFolder() + "/simgev.cti", folder / "simgev.cti");
    world.failingCopy(folder / "bad.cti", GetParam().function, -1005);
    QDir::setCurrent(QString::fromStdString(folder.Path()));
    open();
    EXPECT_EQ(A::deviceIds(*window).size(), GetParam().cameras);
    std::string line = GetParam().logLine;
    // The test for npos is needed because replace() throws on a position past the end, and the
    // GCGetInfo line has no "%1". In the other case "%1/bad.cti" becomes the folder's path
    // followed by "/bad.cti".
    if (line.find("%1") != std::string::npos)
        line.replace(line.find("%1"), 2, folder.Path());
    EXPECT_GE(logCount(line), 1) << logText();
    window.reset();
    QDir::setCurrent(QString::fromStdString(world.producerFolder()));
}

// The function name is used as the suffix of the test name. GoogleTest wants these suffixes unique
// and made of letters, digits or underscores, so a second row for the same function would need
// another naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Probes, BadProducerScanTest,
    ::testing::Values(BadProbe{"GCGetInfo", 5, "*** Hardware scan completed ***\r\n"},
                      BadProbe{"GCInitLib", 0,
                               "Refresh devices failed with error code InitLib failed for "
                               "Producer %1/bad.cti with GC_ERR_ACCESS_DENIED - "
                               "GC_ERR_ACCESS_DENIED boom"}),
    [](const ::testing::TestParamInfo<BadProbe>& info)
    { return std::string(info.param.function); });

TEST_F(CameraWindowTest, CameraInformationForEveryKindOfCamera)
{
    open();
    // Changes the stored status of the camera in row 5 by hand, after the scan has run; a rescan
    // before the click could replace it. The OR leaves the other status bits as they were.
    A::cameraStatus(*window)["SimGev-KX0005"] |= 0x10;
    struct Case
    {
        // Row in the camera list with the title row counted, so KX0003 is row 3 but has camera
        // index 2.
        int row;
        std::vector<std::string> table;
    };
    const Case cases[] = {
        {2,
         {"Device is in wrong subnet!|", "It is unreachable unless Force-IP is executed.|",
          "Currently used access mode: None|",
          "Please use the \"Force-IP\" or \"Force-IP all\" button.|", "|",
          "IP address:|169.254.7.2", "Subnet mask:|255.255.0.0", "MAC address:|02:4b:58:10:00:02",
          "User-defined name:|n./a.", "Interface:|192.168.10.1", "|", "LLA:|disabled",
          "DHCP:|disabled", "Persistent IP:|disabled"}},
        {3,
         {"This camera is used by another application!|",
          "Any attempt to modify camera parameters will fail!|",
          "Please close the respective application and rescan.|", "|", "IP address:|192.168.10.13",
          "Subnet mask:|255.255.255.0", "MAC address:|02:4b:58:10:00:03",
          "User-defined name:|n./a.", "Interface:|192.168.10.1", "|", "LLA:|disabled",
          "DHCP:|disabled", "Persistent IP:|disabled"}},
        {1,
         {"IP address:|192.168.10.11", "Subnet mask:|255.255.255.0",
          "MAC address:|02:4b:58:10:00:01", "User-defined name:|LineCam", "Interface:|192.168.10.1",
          "|", "LLA:|enabled", "DHCP:|disabled", "Persistent IP:|enabled"}},
        {5, {"No information for this camera!", "Rescan recommended!", ""}},
    };
    for (const Case& c : cases)
    {
        clickCamera(c.row);
        EXPECT_EQ(A::selectedCameraIndex(*window), c.row - 1);
        // The whole table is compared, and the clicks go from longer to shorter tables, so a row
        // left over from the previous camera would show up.
        EXPECT_EQ(rows(A::cameraInfoModel(*window)), c.table) << c.row;
        EXPECT_TRUE(ui().groupBox_cameraInformation->isEnabled());
    }
    TableItemModel* info = A::cameraInfoModel(*window);
    // The loop ended on row 5, so the unreachable camera is clicked again before its colours and
    // controls are checked.
    clickCamera(2);
    EXPECT_EQ(info->data(info->index(0, 0), Qt::ForegroundRole).value<QColor>(),
              QColor(27, 94, 238));
    // Row 3 is the hint to use the Force-IP buttons. Its second cell is empty, so the text spans
    // both columns.
    EXPECT_EQ(ui().tableView_cameraInformation->columnSpan(3, 0), 2);
    EXPECT_FALSE(ui().groupBox_configOptions->isEnabled());
    EXPECT_FALSE(ui().groupBox_userDefinedName->isEnabled());
    EXPECT_EQ(ui().lineEdit_userDefinedName->text(), " ");
    clickCamera(3);
    EXPECT_EQ(info->data(info->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(240, 0, 0));

    // A reachable camera with persistent IP: its values in the configuration controls.
    clickCamera(1);
    EXPECT_TRUE(ui().groupBox_configOptions->isEnabled());
    EXPECT_TRUE(ui().checkBox_persistentIP->isChecked());
    EXPECT_TRUE(ui().groupBox_persistentIP->isEnabled());
    EXPECT_EQ(window->readPersistentIp(), 0xC0A80A0Bu);
    EXPECT_EQ(window->readPersistentSubnet(), 0xFFFFFF00u);
    EXPECT_TRUE(ui().groupBox_userDefinedName->isEnabled());
    EXPECT_EQ(ui().lineEdit_userDefinedName->text(), "LineCam");
    // DHCP camera: persistent fields greyed and zero.
    clickCamera(4);
    EXPECT_TRUE(ui().checkBox_dhcp->isChecked());
    EXPECT_FALSE(ui().groupBox_persistentIP->isEnabled());
    // Octets 0 to 3 are the address and 4 to 7 the mask, so this checks the first field of the
    // address and the last one of the mask.
    EXPECT_EQ(A::octet(*window, 0)->text(), "0");
    EXPECT_EQ(A::octet(*window, 7)->text(), "0");
}

// A camera another application holds and one on a wrong subnet have values that cannot be
// read: clicking them shows their information and reports no error.
TEST_F(CameraWindowTest, ClickingAHeldOrUnreachableCameraReportsNoError)
{
    develMode = true;
    open();
    // Taken after open(), so that failures logged by the scan itself do not count against the
    // clicks.
    const int before = logCount("failed; error 1");
    ModalAnswerer answerer;
    for (const int row : {3, 2})
    {
        clickCamera(row);
        EXPECT_EQ(A::selectedCameraIndex(*window), row - 1);
    }
    EXPECT_EQ(logCount("failed; error 1"), before);
    // Going through the boxes instead of checking for an empty list puts the title and text of
    // each unexpected box into the test report.
    for (const SeenModal& box : answerer.seen)
    {
        ADD_FAILURE() << box.title.toStdString() << ": " << box.text.toStdString();
    }
}

TEST_F(CameraWindowTest, AccessPrivilegeChangesOnlyForKnownPrivileges)
{
    open();
    KXAPI2::Device* camera = A::devices(*window)["SimGev-KX0001"];
    // Indexing the map gives a null pointer for an unknown id, so this stops the test before the
    // camera is used.
    ASSERT_TRUE(camera);
    // An unknown privilege is refused before anything changes: the camera stays open with
    // privilege 2, and the two calls log one line each.
    EXPECT_EQ(window->forceAccessPrivilege(camera, 7), -1009);
    EXPECT_EQ(window->forceAccessPrivilege(camera, -1), -1009);
    EXPECT_EQ(A::accessPrivileges(*window)["SimGev-KX0001"], 2);
    EXPECT_TRUE(camera->IsOpen());
    EXPECT_EQ(logCount("Error: forceAccessPrivilege; unknown access privilege;.\r\n"), 2);

    // Going from 2 to 1 leaves the camera open for reading only, and 0 closes it. The order
    // matters, as each call starts from the state the previous one left.
    EXPECT_EQ(window->forceAccessPrivilege(camera, 1), 0);
    EXPECT_EQ(camera->GetAccessStatus(), "RO");
    EXPECT_EQ(window->forceAccessPrivilege(camera, 0), 0);
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_EQ(window->forceAccessPrivilege(nullptr, 2), -1009);

    // The held camera: a failed open leaves privilege 0, so the next request tries again.
    KXAPI2::Device* held = A::devices(*window)["SimGev-KX0003"];
    EXPECT_EQ(window->forceAccessPrivilege(held, 2), -1001);
    EXPECT_EQ(A::accessPrivileges(*window)["SimGev-KX0003"], 0);
    // Reading is still possible while another application holds control, so this succeeds where
    // privilege 2 was refused.
    EXPECT_EQ(window->forceAccessPrivilege(held, 1), 0);
    EXPECT_EQ(held->GetAccessStatus(), "RO");
}

TEST_F(CameraWindowTest, FeatureHelpersReportMissingFeaturesAndRefusedWrites)
{
    open();
    KXAPI2::Device* camera = A::devices(*window)["SimGev-KX0001"];
    Netsora::IdMap<uint32_t> values;
    EXPECT_EQ(window->getFeatureValueUInt(camera, "NoSuchFeature", &values), -1003);
    // A failed read must not leave an entry, or a caller could take a default value for one read
    // from the camera.
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(logCount("getFeatureValueUInt; featureNoSuchFeature is not implemented! \n"), 1);
    EXPECT_EQ(window->getFeatureValueUInt(static_cast<KXAPI2::Device*>(nullptr),
                                          "GevDeviceIPAddress", &values),
              -1009);
    EXPECT_EQ(window->setRemoteNodeValueUInt(camera, "", 1), -1003);
    EXPECT_EQ(logCount("setRemoteNodeValueUInt; feature is not implemented! \n"), 1);

    // A refused write reports the code of its exception.
    EXPECT_EQ(window->forceAccessPrivilege(camera, 1), 0);
    EXPECT_EQ(window->setRemoteNodeValueBool(camera, "GevCurrentIPConfigurationDHCP", true), -1005);
    EXPECT_EQ(logCount("setRemoteNodeValueBool failed with error code"), 1);
}

TEST_F(CameraWindowTest, PnPNoticeClosesTheRemovedCameraAndRescansOnce)
{
    open();
    KXAPI2::Device* camera = A::devices(*window)["SimGev-KX0001"];
    ASSERT_TRUE(camera->IsOpen());
    struct Case
    {
        int type;
        const char* box;
        const char* line;
    };
    // Only type 1 is reported as added; the unknown type 7 is treated like 0, a removal. Its log
    // line would be the second of its kind, so the check for exactly 1 is skipped there and the
    // total of 2 is checked after the loop.
    const Case cases[] = {
        {0, " Removed KX0001", "PnPEvent received:  Removed device with serial number KX0001"},
        {1, " Added KX0001", "PnPEvent received:  Added device with serial number KX0001"},
        {7, " Removed KX0001", nullptr},
    };
    int scans = logCount("refreshDevice\n");
    for (const Case& c : cases)
    {
        ModalAnswerer answerer;
        emit window->triggerPnPreceived(PnPNotice{c.type, "KX0001", "SimGev-KX0001"});
        // The box is already recorded when emit returns, so with no operation running the notice
        // is handled within the call.
        ASSERT_EQ(answerer.seen.size(), 1u) << c.type;
        EXPECT_EQ(answerer.seen[0].title, "PnP Event received");
        EXPECT_EQ(answerer.seen[0].text, c.box);
        if (c.line)
        {
            EXPECT_EQ(logCount(c.line), 1);
        }
        EXPECT_EQ(logCount("refreshDevice\n"), ++scans) << "one scan per notice";
    }
    EXPECT_EQ(logCount("Removed device with serial number KX0001"), 2);
}

TEST_F(CameraWindowTest, RequestsDuringAScanRunAfterItAndNeverNest)
{
    open();
    const int before = logCount("refreshDevice\n");
    ModalAnswerer answerer;
    bool requested = false;
    // Runs at the scan's first event processing: a rescan request and a PnP notice.
    QTimer::singleShot(0,
                       [&]
                       {
                           requested = true;
                           EXPECT_EQ(window->refreshDevices(), 0);
                           emit window->triggerPnPreceived(PnPNotice{1, "KX0009", "SimGev-KX0009"});
                       });
    EXPECT_EQ(window->refreshDevices(), 0);
    ASSERT_TRUE(requested);
    // Three scans: the one called here, the one requested during it and the rescan of the notice.
    EXPECT_EQ(logCount("refreshDevice\n"), before + 3);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, " Added KX0009");
    // Every scan completes before the next begins.
    const std::string log = logText();
    size_t at = log.find("refreshDevice\n");
    // Walks over all scans in the log, including the one from open(). For each start, the next
    // completion line must come before the next start; a nested scan would log two starts in a
    // row. The last scan has no successor and only needs its completion line.
    while (at != std::string::npos)
    {
        const size_t next = log.find("refreshDevice\n", at + 1);
        const size_t done = log.find("*** Hardware scan completed ***", at);
        ASSERT_NE(done, std::string::npos);
        if (next != std::string::npos)
        {
            EXPECT_LT(done, next);
        }
        at = next;
    }
    EXPECT_EQ(A::deviceIds(*window).size(), 5u);
}

TEST_F(CameraWindowTest, CamerasUnpluggedAndPluggedInReachTheWindowThroughPnP)
{
    // Set before open(), so that the first scan already registers PnP on both interfaces.
    pnpEnabled = true;
    open();
    for (const char* id : {"SimIf0", "SimIf1"})
    {
        EXPECT_TRUE(A::pnpRegistered(*window)[id]) << id;
    }
    const int scans = logCount("refreshDevice\n");
    ModalAnswerer answerer;
    world.control("remove-camera KX0004");
    // The notice comes through the event loop, which qWaitFor keeps running. The condition is
    // looked at again only after the events have been handled, so the box and the rescan are done
    // when the wait ends.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logCount("Removed device with serial number KX0004") == 1; }, 10000));
    EXPECT_EQ(logCount("refreshDevice\n"), scans + 1);
    EXPECT_EQ(A::deviceIds(*window).size(), 4u);
    EXPECT_TRUE(A::pnpRegistered(*window)["SimIf1"]) << "registered again after the rescan";

    world.control("add-camera {\"serial\":\"KX0009\",\"interface\":\"SimIf1\",\"ip\":"
                  "\"10.20.0.19\",\"mask\":\"255.255.0.0\"}");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logCount("Added device with serial number KX0009") == 1; }, 10000));
    EXPECT_EQ(logCount("refreshDevice\n"), scans + 2);
    EXPECT_EQ(A::deviceIds(*window).size(), 5u);
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[0].text, " Removed KX0004");
    EXPECT_EQ(answerer.seen[1].text, " Added KX0009");

    // Switched off: every interface is unregistered.
    pnpEnabled = false;
    QMetaObject::invokeMethod(window.get(), "slot_PnPSettingsChanged");
    for (const auto& entry : A::pnpRegistered(*window))
    {
        EXPECT_FALSE(entry.second);
    }
}

} // namespace
