// The main window: form, menus, status row, octet fields, selection hints, error reports and the
// first scan (rendered to a picture under the build folder).
#include "tests/app/AppTestSupport.h"
#include "app/NetsoraGlobals.h"
#include "tests/app/NetsoraTestAccess.h"
#include "app/ProgressDialog.h"
#include "app/SettingsDialog.h"
#include "app/StyledMessageBox.h"
#include "ui_SettingsDialog.h"
#include "app/TableItemModel.h"
#include "app/ToolInfo.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace
{

using A = NetsoraTestAccess;

// Drives a real Netsora window, built afresh for each fixture test inside a temporary folder, and
// checks what a user or the log would show. Tests prepare state through NetsoraTestAccess, then
// call the window's methods, click its widgets or invoke its protected slots by name. Results are
// read from the widgets, from the log file in that folder and from the message boxes that a
// ModalAnswerer records while it is in scope. The table models are used only after initialScan(),
// so tests that touch them call it first. The meta-object test needs no window and stands outside
// the fixture.
class NetsoraWindowTest : public ::testing::Test
{
protected:
    // The old folder is remembered before the change, and the change comes before the window is
    // made: the log file is then created in the temporary folder, where logText() looks for it.
    NetsoraWindowTest() : previousDir(QDir::currentPath())
    {
        QDir::setCurrent(QString::fromStdString(dir.Path()));
        window = std::make_unique<Netsora>();
    }
    ~NetsoraWindowTest() override
    {
        // The window must go while its folder is still the current one. Members are destroyed only
        // after this body, so without the reset the window would outlive the step back to the old
        // folder. Stepping back here also means the process no longer stands in the temporary
        // folder when dir is destroyed.
        window.reset();
        QDir::setCurrent(previousDir);
    }

    // The text of the one log file of this window, times removed.
    std::string logText()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the very start, so this is a prefix test; a
            // name that has the prefix further in is passed over.
            if (name.rfind("Kalvor_Netsora_", 0) == 0)
            {
                return TempDir::ReadFile(entry.path().string());
            }
        }
        // With no log file the text is empty, so a test that searches it fails on its own check
        // instead of on a missing file.
        return "";
    }
    Ui::NetsoraClass& ui() { return A::ui(*window); }

    // Tests set loggingEnabled, develMode and pnpEnabled and don't set them back themselves. As
    // the first member, the guard is constructed before the window and destroyed after it, so it
    // spans the window's whole life. Keep it first.
    SwitchesGuard switches;
    TempDir dir;
    QString previousDir;
    // Held by pointer so that the destructor can end the window at a chosen moment and a test can
    // replace it with a new one for each case.
    std::unique_ptr<Netsora> window;
};

TEST_F(NetsoraWindowTest, FormObjectNamesTitleAndLook)
{
    // Layouts are listed beside widgets, which is why the search below asks for QObject and not
    // QWidget. A renamed or dropped form object shows up here by name.
    const char* const names[] = {"centralWidget",
                                 "gridLayout_centralWidget",
                                 "widget_topLeft",
                                 "gridLayout_9",
                                 "pushButton_rescan",
                                 "widget_topMain",
                                 "label_image",
                                 "widget_mainArea",
                                 "gridLayout_4",
                                 "groupBox_cameraList",
                                 "gridLayout_10",
                                 "tableView_cameras",
                                 "groupBox_interfaceList",
                                 "gridLayout_8",
                                 "tableView_interfaces",
                                 "verticalLayout",
                                 "groupBox_configOptions",
                                 "gridLayout",
                                 "horizontalLayout_5",
                                 "checkBox_lla",
                                 "checkBox_dhcp",
                                 "checkBox_persistentIP",
                                 "gridLayout_2",
                                 "pushButton_setIpConfig",
                                 "groupBox_persistentIP",
                                 "gridLayout_5",
                                 "label_7",
                                 "widget_persistentIP",
                                 "horizontalLayout_persistentIP",
                                 "lineEdit_persistentIP1",
                                 "label_13",
                                 "lineEdit_persistentIP2",
                                 "label_14",
                                 "lineEdit_persistentIP3",
                                 "label_15",
                                 "lineEdit_persistentIP4",
                                 "label_8",
                                 "widget_persistentSubnet",
                                 "horizontalLayout_persistentSubnet",
                                 "lineEdit_persistentSubnet1",
                                 "label_16",
                                 "lineEdit_persistentSubnet2",
                                 "label_17",
                                 "lineEdit_persistentSubnet3",
                                 "label_18",
                                 "lineEdit_persistentSubnet4",
                                 "groupBox_userDefinedName",
                                 "verticalLayout_7",
                                 "horizontalLayout",
                                 "lineEdit_userDefinedName",
                                 "pushButton_setUserDefinedName",
                                 "groupBox_cameraInformation",
                                 "gridLayout_6",
                                 "tableView_cameraInformation",
                                 "frame_bottom",
                                 "gridLayout_3",
                                 "pushButton_close",
                                 "label_5"};
    // The form's objects lie in the central widget; the dialogs have names of their own.
    QWidget* form = window->centralWidget();
    EXPECT_EQ(form->objectName(), "centralWidget");
    for (const char* name : names)
    {
        // findChildren() looks at descendants only, so the central widget itself is counted by the
        // name comparison: "centralWidget" gives 0 + 1 and "label_7" gives 1 + 0. A missing name
        // yields 0 and a duplicate 2, and both fail.
        EXPECT_EQ(form->findChildren<QObject*>(name).size() + (form->objectName() == name), 1)
            << name;
    }
    EXPECT_EQ(window->objectName(), "NetsoraClass");
    EXPECT_EQ(window->windowTitle(), "Kalvor GigE Netsetra");
    // 850 x 500 at least; more where this platform's fonts need it, never overlapping groups.
    EXPECT_EQ(window->minimumSize().expandedTo(QSize(850, 500)), window->minimumSize());
    // expandedTo() takes the larger width and the larger height, so a size equals its own
    // expansion only if it is at least as large both ways. A minimum of 900 x 480 against a
    // layout's 850 x 500 would become 900 x 500 and fail.
    EXPECT_EQ(window->minimumSize().expandedTo(window->layout()->minimumSize()),
              window->minimumSize());
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(QPixmap(":/Netsora/Resources/KalvorIcon.png").size(), QSize(32, 32));
    EXPECT_EQ(QPixmap(":/Netsora/camera").size(), QSize(178, 390));
    EXPECT_FALSE(QPixmap(":/Netsora/logo").isNull());
    EXPECT_FALSE(ui().label_5->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_FALSE(ui().label_image->pixmap(Qt::ReturnByValue).isNull());

    // The octet fields are MyLineEdit fields with a byte validator, in the rows' layouts.
    for (int i = 0; i < 8; ++i)
    {
        MyLineEdit* field = A::octet(*window, i);
        // The eight fields form two rows of four, numbered from 1 in their names: i = 2 gives
        // lineEdit_persistentIP3 and i = 4 gives lineEdit_persistentSubnet1.
        const QString name =
            QString(i < 4 ? "lineEdit_persistentIP%1" : "lineEdit_persistentSubnet%1")
                .arg(i % 4 + 1);
        EXPECT_EQ(field->objectName(), name);
        EXPECT_EQ(window->findChild<MyLineEdit*>(name), field);
        auto* validator = qobject_cast<const QIntValidator*>(field->validator());
        ASSERT_TRUE(validator);
        EXPECT_EQ(validator->bottom(), 0);
        EXPECT_EQ(validator->top(), 255);
        QLayout* row =
            i < 4 ? ui().horizontalLayout_persistentIP : ui().horizontalLayout_persistentSubnet;
        // The dot labels take the odd places in each row, so the fields sit at 0, 2, 4 and 6.
        // Field 6, the mask's third, is expected at 2 * (6 % 4) = 4.
        EXPECT_EQ(row->indexOf(field), 2 * (i % 4));
    }
    EXPECT_EQ(ui().lineEdit_persistentIP1, A::octet(*window, 0));
    EXPECT_EQ(ui().lineEdit_persistentSubnet4, A::octet(*window, 7));
}

TEST_F(NetsoraWindowTest, FormTexts)
{
    const std::pair<QWidget*, const char*> texts[] = {
        {ui().pushButton_rescan, "Rescan"},
        {ui().checkBox_lla, "LLA"},
        {ui().checkBox_dhcp, "DHCP"},
        {ui().checkBox_persistentIP, "Persistent IP"},
        {ui().pushButton_setIpConfig, "Set"},
        {ui().label_7, "IP address:"},
        {ui().label_13, "."},
        {ui().label_14, "."},
        {ui().label_15, "."},
        {ui().label_8, "Subnet mask:"},
        {ui().label_16, "."},
        {ui().label_17, "."},
        {ui().label_18, "."},
        {ui().pushButton_setUserDefinedName, "Set"},
        {ui().pushButton_close, "Close"},
        {ui().groupBox_cameraList, "Available cameras"},
        {ui().groupBox_interfaceList, "Available interfaces"},
        {ui().groupBox_configOptions, "Config options"},
        {ui().groupBox_persistentIP, "Persistent IP"},
        {ui().groupBox_userDefinedName, "User-defined name"},
        {ui().groupBox_cameraInformation, "Camera information"},
    };
    for (const auto& [widget, text] : texts)
    {
        // A group box keeps its caption in "title" and has no "text" property. Asking for the
        // wrong one would give an invalid variant, which reads as an empty string.
        const char* property = qobject_cast<QGroupBox*>(widget) ? "title" : "text";
        EXPECT_EQ(widget->property(property).toString(), text)
            << widget->objectName().toStdString();
    }
    EXPECT_EQ(ui().groupBox_configOptions->toolTip(),
              "Changes will take effect after device reboot.");
}

// Texts of a menu's entries, "-" for a separator.
QStringList entryTexts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* action : actions)
    {
        out << (action->isSeparator() ? "-" : action->text());
    }
    return out;
}

TEST_F(NetsoraWindowTest, MenuTexts)
{
    QMenu* application = A::menuApplication(*window);
    QMenu* forceIp = A::menuForceIp(*window);
    EXPECT_EQ(application->title(), "Application");
    EXPECT_EQ(forceIp->title(), "Force-IP");
    // The comparison is exact, so the blanks at the end of the entries are part of what is
    // expected.
    EXPECT_EQ(entryTexts(application->actions()),
              (QStringList{"Info   ", "Settings ", "Close   "}));
    EXPECT_EQ(
        entryTexts(forceIp->actions()),
        (QStringList{"Force-IP camera  ", "Force-IP all cameras ", "-", "Force-IP to MAC   "}));
    EXPECT_EQ(entryTexts(window->menuBar()->actions()), (QStringList{"Application", "Force-IP"}));
}

// Signature, kind and access of a class's own meta methods, in index order.
QStringList ownMethods(const QMetaObject& meta)
{
    QStringList out;
    // Starting at methodOffset() leaves out what is inherited from the Qt base classes; the index
    // order follows the class declaration, with signals ahead of slots.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    {
        const QMetaMethod m = meta.method(i);
        // Only signals are told apart: an invokable method that is no slot would be listed as
        // "slot" too.
        const char* kind = m.methodType() == QMetaMethod::Signal ? "signal" : "slot";
        const char* access = m.access() == QMetaMethod::Public      ? "public"
                             : m.access() == QMetaMethod::Protected ? "protected"
                                                                    : "private";
        out << QString("%1 %2 %3 %4").arg(kind, access, m.typeName(), m.methodSignature());
    }
    return out;
}

TEST(NetsoraMetaObjectTest, MethodOrder)
{
    // Adding, removing or moving a slot in the class changes this list, and with it the fixed
    // position used for the parameter names below.
    EXPECT_EQ(ownMethods(Netsora::staticMetaObject),
              (QStringList{
                  "signal public void triggerPnPreceived(PnPNotice)",
                  "slot protected void slot_RefreshDevices()",
                  "slot protected void slot_ForceIp()",
                  "slot protected void slot_ForceIpAll()",
                  "slot protected void slot_ForceIpMac()",
                  "slot protected void slot_UpdatePersistentIP(int)",
                  "slot protected void slot_OnCameraListEntryClicked(QModelIndex)",
                  "slot protected void slot_OnInterfaceListEntryClicked(QModelIndex)",
                  "slot protected void slot_OnSetIpConfig()",
                  "slot protected void slot_OnSetUserDefinedName()",
                  "slot protected void slot_ShowSettings()",
                  "slot protected void slot_OnMyLineEditLeave(MyLineEdit*,MovementDirection,bool)",
                  "slot protected void slot_PnPSettingsChanged()",
                  "slot protected void slot_PNPeventReceived(PnPNotice)",
              }));
    // Position 11 counts from the class's first own method: the signal is 0, slot_RefreshDevices
    // is 1 and slot_OnMyLineEditLeave is 11. If the list above changes, this number has to follow.
    const QMetaMethod leave =
        Netsora::staticMetaObject.method(Netsora::staticMetaObject.methodOffset() + 11);
    // Parameter names are not part of a method's signature, so the list above would not notice a
    // renamed one.
    EXPECT_EQ(leave.parameterNames(),
              (QList<QByteArray>{"lineEditLeft", "direction", "selectContents"}));

    EXPECT_EQ(
        ownMethods(MyLineEdit::staticMetaObject),
        (QStringList{"signal public void leaveLineEdit(MyLineEdit*,MovementDirection,bool)"}));
    EXPECT_EQ(ownMethods(SettingsDialog::staticMetaObject),
              (QStringList{"slot protected void slot_enablePnP()",
                           "slot protected void slot_disableLogging()",
                           "slot protected void slot_UnsetPersistentIP()"}));
    const std::pair<const QMetaObject*, const char*> others[] = {
        {&ProgressDialog::staticMetaObject, "QDialog"},
        {&ToolInfo::staticMetaObject, "QDialog"},
        {&TableItemModel::staticMetaObject, "QStandardItemModel"},
        {&StyledMessageBox::staticMetaObject, "QMessageBox"},
    };
    for (const auto& [meta, base] : others)
    {
        // These classes are expected to add no signals or slots at all. superClass() gives the
        // direct base only, so a class put in between would fail the next check.
        EXPECT_TRUE(ownMethods(*meta).isEmpty()) << meta->className();
        EXPECT_STREQ(meta->superClass()->className(), base);
    }
    EXPECT_STREQ(Netsora::staticMetaObject.superClass()->className(), "QMainWindow");
    EXPECT_STREQ(MyLineEdit::staticMetaObject.superClass()->className(), "QLineEdit");
}

TEST_F(NetsoraWindowTest, PnPNoticeIsQueuedToTheGuiThread)
{
    // A notice emitted on another thread reaches the slot through the event queue, as a copy.
    ModalAnswerer answerer;
    PnPNotice notice;
    notice.pnpType = 1;
    notice.serialNumber = "KX0004";
    // The join makes sure the emit has finished before anything is checked. The window lives on
    // the GUI thread, so the notice waits in that thread's queue, and the local variable may be
    // captured by reference because the thread has ended before it goes out of scope.
    std::thread([&] { emit window->triggerPnPreceived(notice); }).join();
    EXPECT_TRUE(answerer.seen.empty()) << "nothing runs before the GUI thread's event loop";
    // Runs the event loop for 50 ms, long enough for the waiting notice to reach the slot and for
    // its message box to be answered.
    QTest::qWait(50);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "PnP Event received");
    EXPECT_EQ(answerer.seen[0].text, " Added KX0004");
}

TEST_F(NetsoraWindowTest, StatusAreaKeepsOrRebuildsItsRow)
{
    QWidget* top = ui().widget_topMain;
    // Kept to tell by its address whether the row was rebuilt. It is compared only while mode 0
    // stays on; once another mode has replaced the row, the layout is fetched anew.
    QLayout* row0 = top->layout();
    ASSERT_TRUE(row0);
    EXPECT_EQ(row0, A::topLayout(*window, 0));
    ASSERT_EQ(row0->count(), 4);
    EXPECT_EQ(row0->itemAt(0)->widget(), A::banner(*window));
    EXPECT_EQ(row0->itemAt(1)->widget(), A::forceIp(*window));
    EXPECT_EQ(row0->itemAt(2)->widget(), A::forceIpAll(*window));
    EXPECT_TRUE(row0->itemAt(3)->spacerItem());

    window->setStatusArea(0);
    EXPECT_EQ(top->layout(), row0) << "the same mode keeps its layout";
    window->setStatusArea(7);
    EXPECT_EQ(top->layout(), row0) << "an unknown mode does nothing";

    window->setStatusArea(1);
    ASSERT_TRUE(top->layout());
    EXPECT_EQ(top->layout(), A::topLayout(*window, 1));
    // Changing the mode gives up the old row's layout, so a pointer to it must not be kept across
    // setStatusArea().
    EXPECT_EQ(A::topLayout(*window, 0), nullptr);
    ASSERT_EQ(top->layout()->count(), 1);
    EXPECT_EQ(top->layout()->itemAt(0)->widget(), A::scanningSystems(*window));
    // isHidden() asks about the label's own state. isVisible() would prove nothing here, as it is
    // false for every child of a window that has not been shown.
    EXPECT_TRUE(A::scanningSystems(*window)->isHidden()) << "no visibility changes";

    window->setStatusArea(2);
    EXPECT_EQ(top->layout()->itemAt(0)->widget(), A::scanningCameras(*window));
    window->setStatusArea(0);
    QLayout* again = top->layout();
    EXPECT_EQ(again, A::topLayout(*window, 0));
    ASSERT_EQ(again->count(), 4);
    EXPECT_EQ(again->itemAt(0)->widget(), A::banner(*window));
    EXPECT_EQ(again->itemAt(1)->widget(), A::forceIp(*window));
    EXPECT_EQ(again->itemAt(2)->widget(), A::forceIpAll(*window));
    EXPECT_TRUE(A::banner(*window)->isHidden());
    // The banner left its row twice over, yet it must still belong to the status area and remain
    // hidden: only layouts are replaced, not the widgets in them.
    EXPECT_EQ(A::banner(*window)->parentWidget(), top);
}

TEST_F(NetsoraWindowTest, OctetFieldsReadAsAddresses)
{
    // The first octet becomes the highest byte: 192, 168, 1, 20 are C0, A8, 01, 14. "010" counts
    // as decimal ten, not as octal eight. One bad octet turns the whole result into 0, which
    // callers can't tell from a valid 0.0.0.0.
    struct Case
    {
        const char* octets[4];
        uint32_t value;
    } const cases[] = {
        {{"192", "168", "1", "20"}, 0xC0A80114u},
        {{"010", "0", "0", "1"}, 0x0A000001u},
        {{"256", "0", "0", "1"}, 0},
        {{"1", "-1", "0", "1"}, 0},
        {{"1", "2", "a", "4"}, 0},
        {{"1", "2", "3", ""}, 0},
        {{"0", "0", "0", "0"}, 0},
        {{"255", "255", "255", "0"}, 0xFFFFFF00u},
    };
    for (const Case& c : cases)
    {
        for (int i = 0; i < 4; ++i)
        {
            // setText() does not ask the validator, so values such as "256" or "-1" that could not
            // be typed still reach the reading code.
            A::octet(*window, i)->setText(c.octets[i]);
            A::octet(*window, 4 + i)->setText(c.octets[i]);
        }
        EXPECT_EQ(window->readPersistentIp(), c.value) << c.octets[0] << "." << c.octets[3];
        EXPECT_EQ(window->readPersistentSubnet(), c.value);
    }

    // The way back, from number to fields: 0x0A140068 splits into 0A, 14, 00, 68, that is 10, 20,
    // 0, 104. False as the second argument leaves the focus alone in this part of the test.
    window->setPersistentIpFields(0x0A140068u, false);
    window->setPersistentSubnetFields(0xFFFF0000u);
    QStringList texts;
    for (int i = 0; i < 8; ++i)
    {
        texts << A::octet(*window, i)->text();
    }
    EXPECT_EQ(texts, (QStringList{"10", "20", "0", "104", "255", "255", "0", "0"}));
    window->show();
    // A disabled field can't take the focus, so both boxes are enabled before the call that should
    // move it to the last address octet and select its text.
    ui().groupBox_configOptions->setEnabled(true);
    ui().groupBox_persistentIP->setEnabled(true);
    window->setPersistentIpFields(0xC0A80A02u, true);
    EXPECT_EQ(window->focusWidget(), A::octet(*window, 3));
    EXPECT_EQ(A::octet(*window, 3)->selectedText(), "2");
}

TEST_F(NetsoraWindowTest, MacOctetsReadAsHexBytes)
{
    // Upper and lower case are both accepted, and so is a single digit. A letter beyond F, an
    // empty field or a value above FF such as "100" makes the whole address unreadable.
    struct Case
    {
        const char* octets[6];
        bool ok;
    } const cases[] = {
        {{"02", "4b", "58", "10", "00", "07"}, true},   {{"02", "4B", "58", "7", "00", "ff"}, true},
        {{"02", "4b", "0G", "10", "00", "07"}, false},  {{"02", "4b", "58", "", "00", "07"}, false},
        {{"02", "4b", "58", "10", "00", "100"}, false},
    };
    for (const Case& c : cases)
    {
        for (int i = 0; i < 6; ++i)
        {
            A::macOctet(*window, i)->setText(c.octets[i]);
        }
        uint8_t mac[6] = {};
        EXPECT_EQ(window->readMacOctets(mac), c.ok) << c.octets[2] << " " << c.octets[3];
        if (c.ok)
        {
            // Looks at the second character of the fourth octet: in "10" it is '0', which is not
            // zero as a character, so 0x10 is expected; in "7" it is the end of the string, so 7
            // is expected.
            EXPECT_EQ(mac[3], c.octets[3][1] ? 0x10 : 7);
        }
    }
    QDialog* dialog = A::macDialog(*window);
    EXPECT_EQ(dialog->minimumSize(), QSize(200, 100));
    EXPECT_EQ(dialog->maximumSize(), QSize(200, 100));
    EXPECT_EQ(A::labelTargetMac(*window)->text(), "<b>Target MAC address</b>");
    EXPECT_EQ(A::labelTargetMac(*window)->size(), QSize(150, 15));
    // Only the first field's validator is looked at. The cast gives null for a validator of
    // another type, and the assertion stops the test before the pattern is read.
    auto* validator = qobject_cast<const QRegExpValidator*>(A::macOctet(*window, 0)->validator());
    ASSERT_TRUE(validator);
    EXPECT_EQ(validator->regExp().pattern(), "[0-9A-Fa-f]{2}");
}

TEST_F(NetsoraWindowTest, SelectionHints)
{
    ModalAnswerer answerer;
    // A new window has no selection, which is reported as -1 either way; the argument decides only
    // whether the user is told.
    EXPECT_EQ(window->checkSelection(false), -1);
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_EQ(window->checkSelection(true), -1);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Hint");
    EXPECT_EQ(answerer.seen[0].text, "Please select a camera first");

    // Two ids stand in for a scan's result, and only the second is marked as being on a wrong
    // subnet. Index 2 is therefore the first one past the end, while index 0 has no entry in the
    // map and counts as usable.
    A::deviceIds(*window) = {KXAPI2::String("SimGev-KX0001"), KXAPI2::String("SimGev-KX0002")};
    A::wrongSubnet(*window)[KXAPI2::String("SimGev-KX0002")] = true;
    A::selectedCameraIndex(*window) = 2;
    EXPECT_EQ(window->checkSelection(true), -1);
    EXPECT_EQ(answerer.seen.size(), 1u) << "an index past the list shows nothing";
    A::selectedCameraIndex(*window) = 0;
    EXPECT_EQ(window->checkSelection(true), 0);
    A::selectedCameraIndex(*window) = 1;
    // A wrong subnet brings up the error box but still returns the index, so callers must not take
    // a valid result to mean that the camera is usable.
    EXPECT_EQ(window->checkSelection(true), 1) << "the caller goes on";
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].title, "Error");
    EXPECT_EQ(answerer.seen[1].text,
              "Selected camera in unusable state.\r\n\r\nRescan recommended!");
    window->clearScanState();
}

TEST_F(NetsoraWindowTest, ResetLeavesOneBlankName)
{
    // The fields are first given values that differ from the reset state, so a reset that did
    // nothing would be noticed.
    ui().groupBox_configOptions->setEnabled(true);
    ui().checkBox_dhcp->setChecked(true);
    ui().lineEdit_userDefinedName->setText("LineCam");
    window->resetConfigurationFields();
    // The name field is left with a single blank, not empty; code that tests for "no name" has to
    // allow for that.
    EXPECT_EQ(ui().lineEdit_userDefinedName->text(), " ");
    EXPECT_FALSE(ui().groupBox_configOptions->isEnabled());
    EXPECT_FALSE(ui().checkBox_dhcp->isChecked());
    EXPECT_FALSE(ui().groupBox_persistentIP->isEnabled());
    EXPECT_EQ(A::octet(*window, 0)->palette().color(QPalette::Text),
              A::paletteDisabledEdit(*window).color(QPalette::Text));
}

TEST_F(NetsoraWindowTest, PersistentCheckBoxEnablesTheFields)
{
    // isEnabled() is also false for a widget under a disabled parent, so the options are enabled
    // first; otherwise the checks could fail whatever the check box does.
    ui().groupBox_configOptions->setEnabled(true);
    ui().checkBox_persistentIP->setChecked(true);
    EXPECT_TRUE(ui().groupBox_persistentIP->isEnabled());
    EXPECT_EQ(A::octet(*window, 5)->palette().color(QPalette::Base), QColor(255, 255, 255));
    ui().checkBox_persistentIP->setChecked(false);
    EXPECT_FALSE(ui().groupBox_persistentIP->isEnabled());
    EXPECT_EQ(A::octet(*window, 5)->palette().color(QPalette::Text), QColor(100, 100, 100));
}

TEST_F(NetsoraWindowTest, ErrorReportsLogAndShowOnlyInDevelMode)
{
    loggingEnabled = true;
    ModalAnswerer answerer;
    // Puts the window into the state of a scan under way: busy cursor, rescan button off, camera
    // scanning row. handleError() has to undo all three, even when it shows no box.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ui().pushButton_rescan->setEnabled(false);
    window->setStatusArea(2);
    window->handleError("refresh Devices; No system found;");
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(ui().pushButton_rescan->isEnabled());
    EXPECT_EQ(ui().widget_topMain->layout(), A::topLayout(*window, 0));

    develMode = true;
    // The percent sign and the %1 are deliberate: if the message were used as a format string, in
    // the box or in the log, the text would come out changed.
    window->handleError("Open System 50% done %1");
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Critical error");
    EXPECT_EQ(answerer.seen[0].text, "Open System 50% done %1");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);

    window->handleErrorQuiet("forceDeviceAccessPrivilege for device KXG-100 failed; \n");
    EXPECT_EQ(answerer.seen.size(), 1u) << "quiet errors show no box";

    // Read while the window is still open, so each entry must have reached the file by the time
    // the call that wrote it returned.
    const std::string log = logText();
    EXPECT_NE(log.find(" Logging was enabled\n"), std::string::npos);
    EXPECT_NE(log.find(" Error: refresh Devices; No system found;.\r\n\n"), std::string::npos);
    EXPECT_NE(log.find(" Error: Open System 50% done %1.\r\n\n"), std::string::npos);
    // The log adds a full stop and line ends to whatever it is given. This message ends in a line
    // break of its own, so the full stop lands on the next line.
    EXPECT_NE(log.find(" Error: forceDeviceAccessPrivilege for device KXG-100 failed; \n.\r\n\n"),
              std::string::npos);
}

TEST_F(NetsoraWindowTest, LogWriteFailureIsReportedAsAnError)
{
    develMode = true;
    ModalAnswerer answerer;
    const QString message = "Could not write logfile x.log: No space left on device";
    // The signal is emitted by hand in place of a real write failure. Its report is delivered
    // later, through the event loop, so no box may appear before processEvents() has run.
    emit A::logFile(*window)->writeFailed(message);
    EXPECT_TRUE(answerer.seen.empty()) << "reported once the current action has ended";
    QCoreApplication::processEvents();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Critical error");
    EXPECT_EQ(answerer.seen[0].text, message);
}

TEST_F(NetsoraWindowTest, SettingsDialogShowsTheCurrentSwitches)
{
    pnpEnabled = true;
    // Both start as the opposite of what is expected, so the checks fail if the callback never
    // gets to read the dialog.
    bool shownPnp = false;
    bool shownLogging = true;
    // The callback runs while the dialog is open and blocks the slot. It has to close the dialog
    // itself, and a failed assertion inside it leaves only the callback, not the test.
    ModalAnswerer answerer(
        [&](QWidget* modal)
        {
            auto* dialog = qobject_cast<SettingsDialog*>(modal);
            ASSERT_TRUE(dialog);
            shownPnp = dialog->ui->cb_enable_PNP->isChecked();
            shownLogging = dialog->ui->cb_enable_log->isChecked();
            dialog->ui->cb_enable_log->click();
            dialog->reject();
        });
    // The slot is protected, so it is called by name through the meta-object. On the same thread
    // this is a direct call, which returns once the dialog has closed.
    QMetaObject::invokeMethod(window.get(), "slot_ShowSettings");
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Dialog");
    EXPECT_TRUE(shownPnp);
    EXPECT_FALSE(shownLogging);
    // The check box switches logging at the click itself, not when the dialog is accepted, so
    // rejecting the dialog does not take it back.
    EXPECT_TRUE(loggingEnabled) << "Cancel keeps what was clicked";
    EXPECT_TRUE(pnpEnabled);
}

TEST_F(NetsoraWindowTest, CameraClickUsesTheRowsIndexIntoTheDeviceList)
{
    window->initialScan();
    TableItemModel* cameras = A::cameraListModel(*window);
    ASSERT_TRUE(cameras);
    cameras->setColumnCount(2);
    cameras->setRowCount(1);
    const QModelIndex heading = cameras->index(0, 0);
    // With the heading as the only row there is no camera row to move to, and the selection falls
    // back to 0.
    QMetaObject::invokeMethod(window.get(), "slot_OnCameraListEntryClicked",
                              Q_ARG(QModelIndex, heading));
    EXPECT_EQ(A::selectedCameraIndex(*window), 0) << "no camera listed: the heading selects 0";

    cameras->setRowCount(3);
    cameras->setData(cameras->index(0, 0), "Type");
    // The size hint role of column 0 carries the camera's index in the device list. The two rows
    // are crossed on purpose: row 2 holds 0, while counting rows would give 1, so a slot that used
    // the row number would fail. The click below is on column 1, so the slot must look up column 0
    // itself.
    cameras->setData(cameras->index(1, 0), 1, Qt::SizeHintRole);
    cameras->setData(cameras->index(2, 0), 0, Qt::SizeHintRole);
    QMetaObject::invokeMethod(window.get(), "slot_OnCameraListEntryClicked",
                              Q_ARG(QModelIndex, cameras->index(2, 1)));
    EXPECT_EQ(A::selectedCameraIndex(*window), 0);
    // A click on the heading moves on to the first camera row. That row holds index 1, so 1 is
    // selected and row 1 is highlighted.
    QMetaObject::invokeMethod(window.get(), "slot_OnCameraListEntryClicked",
                              Q_ARG(QModelIndex, cameras->index(0, 0)));
    EXPECT_EQ(A::selectedCameraIndex(*window), 1);
    EXPECT_EQ(ui().tableView_cameras->selectionModel()->selectedRows().value(0).row(), 1);
}

TEST_F(NetsoraWindowTest, InfoHeadingSpansBothColumns)
{
    window->initialScan();
    TableItemModel* info = A::cameraInfoModel(*window);
    info->setColumnCount(2);
    info->setRowCount(2);
    // The second row is an ordinary pair of label and value, so the table has content besides the
    // heading when the sizes are compared below.
    info->setData(info->index(1, 0), "IP address:");
    info->setData(info->index(1, 1), "169.254.7.2");
    // The heading takes row 0 in bold and in the colour given, and its cell is widened over both
    // columns so that a long text is not cut at the first one.
    window->writeInfoHeading(0, A::colorBlue(*window), "Device is in wrong subnet!");
    EXPECT_EQ(info->data(info->index(0, 0)).toString(), "Device is in wrong subnet!");
    EXPECT_EQ(info->data(info->index(0, 0), Qt::ForegroundRole).value<QColor>(),
              QColor(27, 94, 238));
    EXPECT_TRUE(info->data(info->index(0, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(ui().tableView_cameraInformation->columnSpan(0, 0), 2);

    // Afterwards the view has the sizes that the model works out for its content; the two are
    // compared, not fixed pixel counts, because fonts differ between platforms.
    window->fitTableToModel(ui().tableView_cameraInformation, info);
    EXPECT_EQ(ui().tableView_cameraInformation->columnWidth(0), info->columnWidth(0));
    EXPECT_EQ(ui().tableView_cameraInformation->rowHeight(1), info->rowHeight(1));
}

// Start-up as main runs it: a close or a quit asked while the first scan pumps events ends the
// program (the event loop that would act on it does not run yet); a close in the loop ends it.
TEST_F(NetsoraWindowTest, ClosingDuringTheFirstScanEndsTheProgram)
{
    struct Case
    {
        const char* name;
        std::function<void(Netsora&)> close;
        // True asks for the close while initialScan() handles events, false only once
        // runUntilClosed() is running the event loop.
        bool duringScan;
    };
    const Case cases[] = {
        {"window closed", [](Netsora& w) { w.close(); }, true},
        {"Close button", [](Netsora& w) { A::ui(w).pushButton_close->click(); }, true},
        {"Close menu entry", [](Netsora& w) { A::actionClose(w)->trigger(); }, true},
        {"window closed in the event loop", [](Netsora& w) { w.close(); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a window that has not scanned yet, since the first scan runs only once
        // per window.
        window = std::make_unique<Netsora>();
        bool stuck = false;
        // If the close were lost, runUntilClosed() would never return. After five seconds the
        // timer records that and quits, so the test fails instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout,
                         [&]
                         {
                             stuck = true;
                             QCoreApplication::quit();
                         });
        watchdog.start(5000);
        Netsora& w = *window;
        const auto close = [&w, &c] { c.close(w); };
        if (c.duringScan)
        {
            // A zero timer fires as soon as events are next handled, which here happens inside the
            // scan. With the window as its context the call is dropped if the window is gone by
            // then.
            QTimer::singleShot(0, window.get(), close);
        }
        window->initialScan();
        if (!c.duringScan)
        {
            QTimer::singleShot(0, window.get(), close);
        }
        // Checks the exit code as well: a program ended by closing its window has to report 0,
        // whichever of the four ways was used.
        EXPECT_EQ(window->runUntilClosed(), 0);
        EXPECT_FALSE(stuck) << "the event loop ran on with nothing left to end it";
        window.reset();
        // A quit asked outside the event loop would end the next nested loop at once; the
        // application's loop clears it.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QApplication::exec();
    }
}

// The log file's name and its time stamps have ASCII digits in every locale (ctest runs this
// test under an Arabic locale too).
TEST_F(NetsoraWindowTest, LogNameAndTimesHaveAsciiDigits)
{
    // Adds the locale's name to each failure message, as the same test runs under several locales.
    SCOPED_TRACE("system locale " + QLocale::system().name().toStdString());
    loggingEnabled = true;
    window->handleErrorQuiet("refreshDevice");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    {
        names.push_back(entry.path().filename().string());
    }
    // Exactly one file: the window writes its log into the current folder and leaves nothing else
    // there.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(names[0]).contains(
        QRegularExpression("^Kalvor_Netsora_[0-9]{8}_[0-9]{6}\\.log$")))
        << names[0];
    // The pattern is anchored at both ends, so the log must hold these two entries and no more.
    // [0-9] accepts ASCII digits only, so a time written in a locale's own digits would not match.
    EXPECT_TRUE(QString::fromStdString(logText()).contains(
        QRegularExpression("^[0-9]{2}:[0-9]{2}:[0-9]{2} Logging was enabled\n"
                           "[0-9]{2}:[0-9]{2}:[0-9]{2} Error: "
                           "refreshDevice\\.\r\n\n$")))
        << logText();
}

TEST_F(NetsoraWindowTest, FirstScanLeavesAnIdleWindowAndRenders)
{
    loggingEnabled = true;
    ModalAnswerer answerer;
    // A fixed size is asked for before the scan, so the picture doesn't depend on the opening
    // size; the window's minimum still applies where it is larger.
    window->resize(850, 500);
    window->initialScan();
    EXPECT_FALSE(A::firstShow(*window));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(A::cameraInfoModel(*window));
    EXPECT_EQ(ui().tableView_cameras->model(), A::cameraListModel(*window));
    EXPECT_EQ(ui().tableView_interfaces->model(), A::interfaceListModel(*window));
    EXPECT_EQ(ui().tableView_cameraInformation->model(), A::cameraInfoModel(*window));
    EXPECT_TRUE(A::cameraListModel(*window)->firstRowIsHeader);
    EXPECT_TRUE(A::interfaceListModel(*window)->firstRowIsHeader);
    EXPECT_FALSE(A::cameraInfoModel(*window)->firstRowIsHeader);
    EXPECT_TRUE(ui().pushButton_rescan->isEnabled());
    // The scan is expected to find no camera, as the log check below says too, so the list stays
    // disabled while rescanning remains possible. An empty result is no error and brings up no
    // box.
    EXPECT_FALSE(ui().groupBox_cameraList->isEnabled());
    EXPECT_TRUE(ui().widget_topMain->isVisible());
    EXPECT_EQ(ui().widget_topMain->layout(), A::topLayout(*window, 0));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(A::actionForceIpCamera(*window)->isEnabled());
    EXPECT_TRUE(answerer.seen.empty());
    const std::string log = logText();
    EXPECT_NE(log.find("*** Hardware scan completed. Found no device! ***\r\n\r\n\n"),
              std::string::npos);

    window->initialScan();
    EXPECT_EQ(ui().tableView_cameras->model(), A::cameraListModel(*window)) << "runs once";

    // The folder is set by the build. mkpath() creates missing parents and also succeeds if the
    // folder exists, so tests can share it.
    const QString shots = KX_APP_SHOT_DIR;
    QDir().mkpath(shots);
    const QString file = shots + "/netsora-main-window.png";
    const QImage picture = window->grab().toImage();
    // A grabbed picture is measured in device pixels: a window of 850 x 500 on a screen with a
    // ratio of 2 gives 1700 x 1000.
    EXPECT_EQ(picture.size(), window->size() * picture.devicePixelRatio());
    ASSERT_TRUE(picture.save(file));
    EXPECT_TRUE(QFile::exists(file));
}

} // namespace
