// The main window's size against its content: the opening size, the minimum, and what the
// tables show at that size, in the platform's default font and in the desktop's usual 9 points;
// the information and settings dialogs in both fonts.
#include "tests/app/CameraWindow.h"

#include "app/SettingsDialog.h"
#include "app/ToolInfo.h"
#include "ui_Netsora.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableView>

namespace
{

using A = NetsoraTestAccess;

QRect inWindow(QWidget* widget, const QRect& rect)
{
    return QRect(widget->mapTo(widget->window(), rect.topLeft()), rect.size());
}

// Where the style draws a group box's title, in window coordinates.
QRect titleRect(QGroupBox* box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return inWindow(box, box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                      QStyle::SC_GroupBoxLabel, box));
}

// Bottom of the last row (right end of the last column) inside the view's viewport.
int rowsEnd(QTableView* view)
{
    const int last = view->model()->rowCount() - 1;
    return view->rowViewportPosition(last) + view->rowHeight(last);
}
int columnsEnd(QTableView* view)
{
    const int last = view->model()->columnCount() - 1;
    return view->columnViewportPosition(last) + view->columnWidth(last);
}

// Every text of the dialog shows whole: labels and buttons at least as large as their texts
// ask, group boxes as wide as their titles, each form widget inside the dialog and clear of the
// form widgets beside it.
void expectTextsWhole(QDialog* dialog)
{
    const QList<QWidget*> widgets = dialog->findChildren<QWidget*>();
    for (QWidget* w : widgets)
    {
        if (!w->isVisible())
        {
            continue;
        }
        const std::string name = w->objectName().toStdString();
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))
        {
            EXPECT_GE(w->width(), w->sizeHint().width()) << name;
            EXPECT_GE(w->height(), w->sizeHint().height()) << name;
        }
        if (qobject_cast<QGroupBox*>(w))
        {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
        }
        if (name.empty() || w->objectName().startsWith("qt_"))
        {
            continue;
        }
        EXPECT_TRUE(dialog->rect().contains(inWindow(w, w->rect()))) << name;
        for (QWidget* other : widgets)
        {
            if (other != w && other->parentWidget() == w->parentWidget() && other->isVisible() &&
                !other->objectName().isEmpty() && !other->objectName().startsWith("qt_"))
            {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << name << " and " << other->objectName().toStdString();
            }
        }
    }
}

class FontGuard
{
public:
    explicit FontGuard(const QFont& font) { QApplication::setFont(font); }
    ~FontGuard() { QApplication::setFont(saved); }

private:
    QFont saved = QApplication::font();
};

class WindowSizeTest : public CameraWindowTest
{
protected:
    void expectGroupsApart(const char* where)
    {
        EXPECT_FALSE(titleRect(ui().groupBox_userDefinedName)
                         .intersects(inWindow(ui().groupBox_configOptions,
                                              ui().groupBox_configOptions->rect())))
            << where;
    }
};

TEST_F(WindowSizeTest, OpensAtTheSizeItsContentNeedsAndNeverOverlapsItsGroups)
{
    // The offscreen platform's default font is larger than a desktop's 9 points; there the
    // minimum grows where the groups would overlap.
    const struct
    {
        const char* name;
        QFont font;
        bool formMinimum;
        const char* shot;
        const char* minimumShot;
    } fonts[] = {{"default", QApplication::font(), false, "netsora-window-fits.png",
                  "netsora-window-minimum.png"},
                 {"DejaVu Sans 9", QFont("DejaVu Sans", 9), true, "netsora-window-fits-9pt.png",
                  "netsora-window-minimum-9pt.png"}};
    for (const auto& f : fonts)
    {
        SCOPED_TRACE(f.name);
        FontGuard font(f.font);
        open();
        const QSize wanted = window->sizeHint();
        const QSize minimum = window->minimumSize();
        EXPECT_GE(minimum.width(), 850);
        EXPECT_GE(minimum.height(), 500);
        EXPECT_EQ(minimum, QSize(850, 500).expandedTo(window->minimumSizeHint()));
        if (f.formMinimum)
        {
            EXPECT_EQ(minimum, QSize(850, 500));
        }
        // The opening size: what the content asks for, within the screen.
        EXPECT_EQ(
            window->size(),
            wanted.boundedTo(window->screen()->availableGeometry().size()).expandedTo(minimum));
        expectGroupsApart("opened");

        showAtContentSize();
        ASSERT_EQ(window->size(), wanted);
        QTableView* cameras = ui().tableView_cameras;
        ASSERT_EQ(cameras->model()->rowCount(), 6);
        EXPECT_LE(rowsEnd(cameras), cameras->viewport()->height());
        EXPECT_FALSE(cameras->verticalScrollBar()->isVisible());
        QTableView* interfaces = ui().tableView_interfaces;
        ASSERT_EQ(interfaces->model()->columnCount(), 2);
        EXPECT_LE(columnsEnd(interfaces), interfaces->viewport()->width());
        EXPECT_FALSE(interfaces->horizontalScrollBar()->isVisible());
        expectGroupsApart("content size");

        // A reachable camera, one on a wrong subnet and one another application holds: their
        // information and headings fit.
        QTableView* info = ui().tableView_cameraInformation;
        for (int row : {1, 2, 3})
        {
            SCOPED_TRACE(row);
            clickCamera(row);
            QApplication::processEvents();
            ASSERT_EQ(info->model()->columnCount(), 2);
            EXPECT_LE(columnsEnd(info), info->viewport()->width());
            EXPECT_LE(rowsEnd(info), info->viewport()->height());
            EXPECT_FALSE(info->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(info->verticalScrollBar()->isVisible());
        }
        clickCamera(1);
        QApplication::processEvents();
        const QString shots = KX_APP_SHOT_DIR;
        QDir().mkpath(shots);
        EXPECT_TRUE(window->grab().toImage().save(shots + "/" + f.shot));

        // At the smallest size the groups still keep apart.
        window->resize(1, 1);
        QApplication::processEvents();
        EXPECT_EQ(window->size(), minimum);
        expectGroupsApart("minimum");
        EXPECT_TRUE(window->grab().toImage().save(shots + "/" + f.minimumShot));
    }
}

TEST_F(WindowSizeTest, DialogsShowTheirTextsWholeInBothFonts)
{
    const std::pair<QFont, const char*> fonts[] = {{QApplication::font(), ""},
                                                   {QFont("DejaVu Sans", 9), "-9pt"}};
    for (const auto& [font, suffix] : fonts)
    {
        SCOPED_TRACE(font.toString().toStdString());
        FontGuard guard(font);
        open();
        const struct
        {
            QDialog* dialog;
            QSize form;
            const char* shot;
        } dialogs[] = {{A::toolInfoDialog(*window), {404, 295}, "netsora-info-dialog"},
                       {A::settingsDialog(*window), {400, 184}, "netsora-settings-dialog"}};
        for (const auto& d : dialogs)
        {
            SCOPED_TRACE(d.shot);
            d.dialog->show();
            QApplication::processEvents();
            EXPECT_EQ(d.dialog->minimumSize(), d.dialog->maximumSize()) << "a fixed size";
            EXPECT_EQ(d.dialog->size(), d.form.expandedTo(d.dialog->sizeHint()));
            expectTextsWhole(d.dialog);
            const QString shots = KX_APP_SHOT_DIR;
            QDir().mkpath(shots);
            EXPECT_TRUE(d.dialog->grab().toImage().save(shots + "/" + d.shot + suffix + ".png"));
            d.dialog->hide();
        }
    }
}

} // namespace
