// Progress, settings and information dialogs and the styled message boxes.
#include "tests/app/AppTestSupport.h"
#include "app/NetsoraGlobals.h"
#include "app/ProgressDialog.h"
#include "app/SettingsDialog.h"
#include "app/StyledMessageBox.h"
#include "app/ToolInfo.h"
#include "ui_ProgressDialog.h"
#include "ui_SettingsDialog.h"
#include "ui_ToolInfo.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTextBlock>

namespace
{

// Checks the form as built, then how each append method shapes the text, and finally that the OK
// button closes the dialog.
TEST(ProgressDialogTest, FormAndLineStyles)
{
    ProgressDialog dialog;
    EXPECT_EQ(dialog.objectName(), "ProgressDialogClass");
    EXPECT_EQ(dialog.windowTitle(), "ProgressDialog");
    EXPECT_EQ(dialog.size(), QSize(526, 389));
    EXPECT_TRUE(dialog.isModal());
    QTextEdit* area = dialog.ui->textEdit_progress;
    EXPECT_TRUE(area->isReadOnly());
    EXPECT_EQ(area->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(area->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(area->toPlainText().isEmpty());
    EXPECT_EQ(dialog.ui->pushButton_ok->text(), "OK");
    // isHidden asks about the button itself. isVisible would be false here in any case, as the
    // dialog has not been shown yet.
    EXPECT_TRUE(dialog.ui->pushButton_ok->isHidden());

    // The number is the indent in no-break spaces: 3 puts three before "Result", while -2 adds
    // none.
    dialog.appendBold("Result", 3);
    dialog.appendBlue("trying to set IP 10.20.0.2 ...", 3);
    dialog.appendRed("no more IPs to try :-(", -2);
    dialog.appendNormal("<br>plain");
    QTextDocument* document = area->document();
    // Four calls make four blocks. The <br> in the last one becomes a line separator, U+2028,
    // inside its block and does not start a fifth.
    ASSERT_EQ(document->blockCount(), 4);
    EXPECT_EQ(document->findBlockByNumber(0).text(), QString(3, QChar(0xA0)) + "Result");
    EXPECT_EQ(document->findBlockByNumber(2).text(), "no more IPs to try :-(");
    EXPECT_EQ(document->findBlockByNumber(3).text(), "\u2028plain");
    QTextCursor cursor(area->document());
    EXPECT_GT(cursor.charFormat().fontWeight(), QFont::Normal);
    cursor.movePosition(QTextCursor::NextBlock);
    // Once the cursor has passed one character, charFormat describes that character. On the blue
    // line the colour must therefore already cover the start of the text.
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::blue));
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::red));

    dialog.show();
    // Showing the button is what allows the dialog to close, so it has to come before the click.
    dialog.ui->pushButton_ok->show();
    dialog.ui->pushButton_ok->click();
    EXPECT_FALSE(dialog.isVisible());
}

// While an operation reports (the OK button hidden) neither Esc nor closing the window ends it.
TEST(ProgressDialogTest, StaysOpenUntilTheOkButtonIsShown)
{
    ProgressDialog dialog;
    dialog.show();
    // Esc, close() and a direct reject() are tried separately, since a dialog can be ended by each
    // of them. All three must be refused while the button is hidden.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "Esc";
    EXPECT_FALSE(dialog.close());
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());

    dialog.ui->pushButton_ok->show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // The button keeps its shown state when the dialog is reopened, so this time close() is
    // accepted.
    dialog.show();
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(SettingsDialogTest, FormAndSwitches)
{
    // Clears the switches before the dialog is built, so the clicks below start from false.
    SwitchesGuard switches;
    SettingsDialog dialog;
    EXPECT_EQ(dialog.objectName(), "SettingsDialog");
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    // The form's size, or more where the font needs it (the dialog test of both fonts), fixed.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    // expandedTo takes the larger value for width and height separately: a hint of 420 x 170 would
    // give 420 x 184.
    EXPECT_EQ(dialog.size(), QSize(400, 184).expandedTo(dialog.sizeHint()));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.ui->label_gl_settings->text(), "Global Settings");
    EXPECT_EQ(dialog.ui->cb_enable_PNP->text(), "Enable PnP");
    EXPECT_EQ(dialog.ui->cb_enable_log->text(), "Enable Logging");
    EXPECT_EQ(dialog.ui->cb_unsetPersistent->text(), "Unset Persistent IP after Force IP");
    EXPECT_EQ(dialog.ui->buttonBox->standardButtons(),
              QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    dialog.ui->cb_enable_PNP->click();
    dialog.ui->cb_unsetPersistent->click();
    // A switch follows its box at the click, with no need for OK. Logging stays false because its
    // box was not touched.
    EXPECT_TRUE(pnpEnabled);
    EXPECT_TRUE(unsetPersistentAfterForceIp);
    EXPECT_FALSE(loggingEnabled);
    dialog.ui->cb_enable_PNP->click();
    EXPECT_FALSE(pnpEnabled);

    // Opening shows the switches as they are now, whatever the boxes showed before.
    loggingEnabled = true;
    // The switches are changed behind the dialog's back, and PnP and the persistent switch now
    // contradict their boxes. The checks after show() pass only if opening reloads them.
    pnpEnabled = true;
    unsetPersistentAfterForceIp = false;
    dialog.show();
    EXPECT_TRUE(dialog.ui->cb_enable_log->isChecked());
    EXPECT_TRUE(dialog.ui->cb_enable_PNP->isChecked());
    EXPECT_FALSE(dialog.ui->cb_unsetPersistent->isChecked());
    // The box was loaded as checked, so this click turns logging off at once, and Cancel then
    // leaves it off.
    dialog.ui->cb_enable_log->click();
    dialog.ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(loggingEnabled) << "Cancel does not restore a switch";
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(ToolInfoTest, FormAndSetters)
{
    // Covers the fixed size and the labels, then that each setter fills its own read-only field
    // and that the close button works.
    ToolInfo dialog;
    EXPECT_EQ(dialog.objectName(), "ToolInfoDialog");
    EXPECT_EQ(dialog.windowTitle(), "Tool Infos");
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.size(), QSize(404, 295).expandedTo(dialog.sizeHint()));
    EXPECT_EQ(dialog.ui->gB_InfoView->title(), "Netsora Info");
    EXPECT_EQ(dialog.ui->L_ToolVersion->text(), "Tool Version");
    EXPECT_EQ(dialog.ui->L_Systempath->text(), "System Path");
    EXPECT_EQ(dialog.ui->L_SystemRevision->text(), "System Revision");
    dialog.setToolVersion("Version 2.0.2");
    dialog.setSystemPath("/opt/cti/simgev.cti");
    dialog.setSystemRevision("1.0.0");
    const std::pair<QLineEdit*, const char*> fields[] = {
        {dialog.ui->LE_ToolVersion, "Version 2.0.2"},
        {dialog.ui->LE_SystemPath, "/opt/cti/simgev.cti"},
        {dialog.ui->LE_SystemRevision, "1.0.0"}};
    for (const auto& [field, text] : fields)
    {
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_EQ(field->text(), text);
    }
    // The path field sits inside the scroll area and not directly in the group with the others.
    EXPECT_EQ(dialog.ui->LE_SystemPath->parentWidget(), dialog.ui->scrollAreaWidgetContents);

    // Besides the title bar, its one button closes it.
    dialog.show();
    const QList<QAbstractButton*> buttons = dialog.ui->buttonBox->buttons();
    // Stops the test here if the count is wrong, before buttons[0] is read.
    ASSERT_EQ(buttons.size(), 1);
    // The button text may carry an ampersand marking its shortcut key, so "&Close" and "Close"
    // both pass.
    EXPECT_EQ(buttons[0]->text().remove('&'), "Close");
    buttons[0]->click();
    EXPECT_FALSE(dialog.isVisible());
}

// All three box functions are asked for Yes and No and must still show a single OK button, with
// their own icon and the shared palette.
TEST(StyledMessageBoxTest, OneOkButtonWhateverWasAsked)
{
    using Show = int (*)(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                         QMessageBox::StandardButton);
    // The functions have the same signature, so one loop can call them through a pointer. Each row
    // pairs a function with the icon it must show.
    const std::tuple<Show, QMessageBox::Icon, const char*> kinds[] = {
        {&StyledMessageBox::critical, QMessageBox::Critical, "Critical error"},
        {&StyledMessageBox::information, QMessageBox::Information, "Hint"},
        {&StyledMessageBox::warning, QMessageBox::Warning, "Error"},
    };
    // The palette is set before any box is created. The distinct grey makes it visible whether a
    // box really took its colour from there.
    dialogPalette.setColor(QPalette::All, QPalette::Window, QColor(202, 202, 202));
    for (const auto& [show, icon, title] : kinds)
    {
        SCOPED_TRACE(title);
        QColor window;
        // The colour is read while the box is still open, since the answerer runs this callback
        // before it clicks the button. SeenModal has no field for it.
        ModalAnswerer answerer([&](QWidget* modal)
                               { window = modal->palette().color(QPalette::Window); });
        // This call blocks until the answerer's timer closes the box, so the answerer has to be
        // created first.
        show(nullptr, title, "text\r\n\r\nwith lines", QMessageBox::Yes | QMessageBox::No,
             QMessageBox::No);
        // Exactly one entry means that one box appeared and closed at its first answer. The
        // assertion also guards the seen[0] reads below.
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, title);
        EXPECT_EQ(answerer.seen[0].text, "text\r\n\r\nwith lines");
        EXPECT_EQ(answerer.seen[0].icon, icon);
        EXPECT_EQ(answerer.seen[0].buttons, QStringList{"OK"});
        EXPECT_EQ(window, QColor(202, 202, 202));
    }
}

} // namespace
