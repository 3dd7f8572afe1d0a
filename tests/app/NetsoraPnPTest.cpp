// PnP notices against the window's operations: a notice waits until the operation that runs
// (and pumps events through its progress window or boxes) has ended, notices keep their order,
// and the window's end always unregisters PnP and releases the library.
#include "tests/app/CameraWindow.h"

#include "app/NetsoraGlobals.h"
#include "app/PnPNotice.h"
#include "ui_Netsora.h"

#include "tlconsumer/include/KXAPI2Interface.h"
#include "tlconsumer/include/KXAPI2System.h"

#include <QTest>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

using A = NetsoraTestAccess;

const PnPNotice kArrival{1, "KX0009", "SimGev-KX0009"};

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        ++n;
    }
    return n;
}

class PnPDuringOperationTest : public CameraWindowTest
{
protected:
    // Emits the notice as the library's queued signal would arrive while the operation pumps
    // events; boxes shown before emit returns are answered (and recorded) here.
    void noticeArrives()
    {
        if (emitted)
        {
            return;
        }
        emitted = true;
        ModalAnswerer inner;
        emit window->triggerPnPreceived(kArrival);
        handledInside = inner.seen.size();
    }

    bool emitted = false;
    size_t handledInside = 0;
};

TEST_F(PnPDuringOperationTest, PnPNoticeDuringAnOperationIsHandledAfterIt)
{
    struct Case
    {
        const char* slot;
        int cameraRow;
        const char* boxTitle; // the notice arrives while this box is open; none: during ARP
        const char* lastLine; // the operation's last log line before the notice's
    } const cases[] = {
        {"slot_ForceIp", 2, nullptr, "*** ForceIP completed ***\r\n\r\n"},
        {"slot_OnSetIpConfig", 1, "Information", "*** setPersistent completed ***\r\n\r\n"},
        {"slot_OnSetUserDefinedName", 1, "Success", "*** setUserDefinedName completed ***\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slot);
        emitted = false;
        handledInside = 0;
        open();
        clickCamera(c.cameraRow);
        const ArpRequest seam = setArpRequest(
            [&](uint32_t, uint8_t*, uint32_t*)
            {
                noticeArrives();
                return ArpBadNetName;
            });
        const bool atBox = c.boxTitle != nullptr;
        if (atBox)
        {
            setArpRequest(seam);
        }
        const std::string before = logText();
        ModalAnswerer answerer(
            [&](QWidget* modal)
            {
                if (atBox && modal->windowTitle() == c.boxTitle)
                {
                    noticeArrives();
                }
            });
        QMetaObject::invokeMethod(window.get(), c.slot);
        if (!atBox)
        {
            setArpRequest(seam);
        }
        ASSERT_TRUE(emitted);
        EXPECT_EQ(handledInside, 0u) << "the notice was handled inside the operation";
        const std::string log = logText().substr(before.size());
        const size_t notice =
            log.find("PnPEvent received:  Added device with serial number KX0009");
        ASSERT_NE(notice, std::string::npos);
        EXPECT_LT(log.find(c.lastLine), notice);
        EXPECT_EQ(count(log.substr(notice), "refreshDevice\n"), 1) << "only the notice's rescan";
        EXPECT_EQ(count(log, "invalid"), 0) << log;
        size_t boxes = 0;
        for (const SeenModal& seen : answerer.seen)
        {
            boxes += seen.title == "PnP Event received";
        }
        EXPECT_EQ(boxes, 1u);
    }
    EXPECT_TRUE(A::wrongSubnet(*window).empty()) << "not the Force IP window's state";
}

// A camera click that reports a failed read in a box: the notice's rescan waits for the click.
TEST_F(PnPDuringOperationTest, PnPNoticeDuringACameraClickIsHandledAfterIt)
{
    develMode = true;
    open();
    world.injectFault("GCReadPort", -1001, 1);
    {
        ModalAnswerer answerer(
            [&](QWidget* modal)
            {
                if (modal->windowTitle() == "Critical error")
                {
                    noticeArrives();
                }
            });
        clickCamera(1);
    }
    ASSERT_TRUE(emitted);
    EXPECT_EQ(handledInside, 0u) << "the notice was handled inside the click";
    EXPECT_EQ(logCount("PnPEvent received:  Added device with serial number KX0009"), 1);
    EXPECT_EQ(logCount("invalid"), 0) << logText();
}

TEST_F(CameraWindowTest, PnPNoticesArrivingTogetherAreHandledInOrder)
{
    open();
    const std::string before = logText();
    ModalAnswerer answerer;
    const PnPNotice notices[] = {{0, "KX0004", "SimGev-KX0004"}, kArrival};
    for (const PnPNotice& notice : notices)
    {
        QMetaObject::invokeMethod(window.get(), "slot_PNPeventReceived", Qt::QueuedConnection,
                                  Q_ARG(PnPNotice, notice));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logCount("Added device with serial number KX0009") == 1; }, 20000));
    const std::string log = logText().substr(before.size());
    const size_t first = log.find("Removed device with serial number KX0004");
    const size_t second = log.find("Added device with serial number KX0009");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    // Each notice's rescan runs before the next notice.
    EXPECT_EQ(count(log.substr(first, second - first), "refreshDevice\n"), 1);
    EXPECT_EQ(count(log.substr(second), "refreshDevice\n"), 1);
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[0].text, " Removed KX0004");
    EXPECT_EQ(answerer.seen[1].text, " Added KX0009");
}

TEST_F(CameraWindowTest, PnPEndsAndTheLibraryIsReleasedWhenAReleaseStepFails)
{
    // A refused close of a camera or of the system: the remaining steps still run.
    for (const char* refused : {"DevClose", "TLClose"})
    {
        SCOPED_TRACE(refused);
        pnpEnabled = true;
        open();
        ASSERT_TRUE(A::pnpRegistered(*window)["SimIf0"]);
        world.injectFault(refused, -1001, 1);
        window.reset();
        world.control("clear-faults");
        KXAPI2::SystemList* list = nullptr;
        EXPECT_NO_THROW(
            list = KXAPI2::SystemList::CreateInstanceFromPath(world.producerFolder().c_str()))
            << "the window kept the library";
        if (list)
        {
            KXAPI2::SystemList::ReleaseInstance();
        }
    }
}

// A rescan that fails partway: the scanning label goes and PnP stays on for the interfaces the
// scan walked (it released the old registrations first).
TEST_F(CameraWindowTest, AFailedRescanLeavesPnPOnAndTheScanningLabelHidden)
{
    pnpEnabled = true;
    open();
    ASSERT_TRUE(A::pnpRegistered(*window)["SimIf0"]);
    world.injectFault("IFUpdateDeviceList", -1001, 1);
    ModalAnswerer answerer;
    EXPECT_EQ(window->refreshDevices(), -1001);
    EXPECT_TRUE(ui().pushButton_rescan->isEnabled());
    EXPECT_FALSE(A::scanningCameras(*window)->isVisible());
    EXPECT_TRUE(A::pnpRegistered(*window)["SimIf0"]);
    window.reset();
}

// With no camera left, or none at the start, PnP stays registered on the scanned interface: a
// camera plugged in later is reported and listed.
TEST_F(CameraWindowTest, PnPReportsACameraPluggedInWhenNoCameraIsListed)
{
    for (const bool removeLast : {true, false})
    {
        SCOPED_TRACE(removeLast ? "last camera removed" : "no camera at start");
        world.useCameras(removeLast ? std::vector<SimCamera>{SimCamera("KX0001")}
                                    : std::vector<SimCamera>{});
        pnpEnabled = true;
        open();
        ModalAnswerer answerer;
        if (removeLast)
        {
            ASSERT_EQ(A::deviceIds(*window).size(), 1u);
            world.control("remove-camera KX0001");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return logCount("Removed device with serial number KX0001") == 1; }, 10000));
        }
        EXPECT_EQ(A::deviceIds(*window).size(), 0u);
        EXPECT_TRUE(A::pnpRegistered(*window)["SimIf0"]);

        world.control("add-camera {\"serial\":\"KX0001\",\"interface\":\"SimIf0\",\"ip\":"
                      "\"192.168.10.11\",\"mask\":\"255.255.255.0\"}");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return logCount("Added device with serial number KX0001") == 1; }, 10000));
        EXPECT_EQ(A::deviceIds(*window).size(), 1u);
        window.reset();
    }
}

// A release step ends in -1001 on any exception; only the library's exceptions are reported.
TEST_F(CameraWindowTest, AReleaseStepReportsOnlyTheLibrarysExceptions)
{
    develMode = true;
    open();
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[] { throw std::runtime_error("not the library's"); }, nullptr},
        {[] { KXAPI2::SystemList::CreateInstanceFromPath("/elsewhere"); },
         "Release resources failed with error code: System List is already instantiated. Please "
         "use ReleaseInstance() first."}};
    for (const auto& [step, report] : steps)
    {
        const std::string log = logText();
        ModalAnswerer answerer;
        EXPECT_EQ(A::releaseStep(*window, "Release resources", step), -1001);
        if (report == nullptr)
        {
            EXPECT_TRUE(answerer.seen.empty());
            EXPECT_EQ(logText(), log);
        }
        else
        {
            ASSERT_EQ(answerer.seen.size(), 1u);
            EXPECT_EQ(answerer.seen[0].text, report);
        }
    }
}

TEST_F(CameraWindowTest, InterfaceClickFillsThePersistentFields)
{
    open();
    clickCamera(1);
    TableItemModel* itfs = A::interfaceListModel(*window);
    auto click = [&](int row)
    {
        QMetaObject::invokeMethod(window.get(), "slot_OnInterfaceListEntryClicked",
                                  Q_ARG(QModelIndex, itfs->index(row, 0)));
    };
    auto fields = [&]
    {
        std::string text;
        for (int i = 0; i < 8; ++i)
        {
            text += A::octet(*window, i)->text().toStdString() + (i == 3 ? " " : i < 7 ? "." : "");
        }
        return text;
    };
    ASSERT_TRUE(ui().groupBox_persistentIP->isEnabled());
    click(2);
    EXPECT_EQ(fields(), "10.20.0.2 255.255.0.0");
    EXPECT_TRUE(A::octet(*window, 3)->hasSelectedText() || A::octet(*window, 3)->text() == "2");
    click(0); // the title row selects the first interface
    EXPECT_EQ(fields(), "192.168.10.2 255.255.255.0");
    click(7); // no such row: nothing changes
    EXPECT_EQ(fields(), "192.168.10.2 255.255.255.0");
    // With the persistent group off the fields stay as they are.
    ui().checkBox_persistentIP->setChecked(false);
    click(2);
    EXPECT_EQ(fields(), "192.168.10.2 255.255.255.0");
}

} // namespace
