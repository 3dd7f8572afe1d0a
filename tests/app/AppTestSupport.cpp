/*
 * Gives the test program its Qt application and sanitizer settings, and supplies two scope objects
 * to the tests. The application is created by a googletest environment before the first test and
 * deleted after the last. ModalAnswerer polls with a timer, which keeps firing inside the nested
 * event loop of a blocking dialog, so code that waits for a user returns by itself. SwitchesGuard
 * saves the global switches, clears them, and writes them back when it is destroyed.
 */
#include "tests/app/AppTestSupport.h"

#include "app/NetsoraGlobals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

namespace
{

// One QApplication for the whole test program (the offscreen platform comes from CTest).
class QtApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QApplication picks its platform plug-in while it is constructed, so the variable must be
        // set first. A value already in the environment is kept.
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                       ? QByteArray("offscreen")
                                       : qgetenv("QT_QPA_PLATFORM"));
        app = new QApplication(argc, argv);
        registerNetsoraMetaTypes();
    }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }

private:
    // QApplication holds on to argc and argv for its whole life, so they are members and not
    // locals of SetUp.
    int argc = 1;
    char name[12] = "test_app";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
};

// Registration happens during static initialisation, ahead of the test run. googletest takes
// ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace

// Qt's offscreen platform plug-in never frees its screen and cursor. Qt is built without frame
// pointers, so only full stacks reach the plug-in's frames that the suppression names.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// The parameter hides the member of the same name and is empty after the move, which is why the
// callback reads this->act.
ModalAnswerer::ModalAnswerer(std::function<void(QWidget*)> act) : act(std::move(act))
{
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout,
                     [this]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         // No window is up yet, so the next tick looks again.
                         if (!modal || !modal->isVisible())
                         {
                             return;
                         }
                         // The entry is filled and stored before act runs, because act may change
                         // or close the window.
                         SeenModal entry;
                         entry.className = modal->metaObject()->className();
                         entry.title = modal->windowTitle();
                         entry.size = modal->size();
                         if (auto* box = qobject_cast<QMessageBox*>(modal))
                         {
                             entry.text = box->text();
                             entry.icon = box->icon();
                             for (QAbstractButton* button : box->buttons())
                             {
                                 entry.buttons << button->text();
                             }
                         }
                         seen.push_back(entry);
                         if (this->act)
                         {
                             this->act(modal);
                         }
                         // When act has closed the window itself, no second answer is given.
                         if (!modal->isVisible())
                         {
                             return;
                         }
                         // A message box without buttons falls through to the dialog branch, since
                         // QMessageBox is a QDialog.
                         if (auto* box = qobject_cast<QMessageBox*>(modal);
                             box && !box->buttons().isEmpty())
                         {
                             box->buttons().first()->click();
                         }
                         else if (auto* dialog = qobject_cast<QDialog*>(modal))
                         {
                             dialog->reject();
                         }
                         else
                         {
                             modal->close();
                         }
                     });
    timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

// The order of the saved values must match the indices read in the destructor. They are copied in
// the initialiser, before the body clears the switches.
SwitchesGuard::SwitchesGuard()
    : saved{loggingEnabled, develMode, pnpEnabled, unsetPersistentAfterForceIp}
{
    loggingEnabled = develMode = pnpEnabled = unsetPersistentAfterForceIp = false;
}

SwitchesGuard::~SwitchesGuard()
{
    loggingEnabled = saved[0];
    develMode = saved[1];
    pnpEnabled = saved[2];
    unsetPersistentAfterForceIp = saved[3];
}
