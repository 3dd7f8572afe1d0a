/*
 * Edits one octet and asks its owner to move the focus rather than moving it itself. keyPressEvent
 * emits leaveLineEdit when a key leaves the field or a third digit completes it. OctetValidator
 * limits what the base class inserts, so the completed text has already been checked against 255.
 */
#include "app/MyLineEdit.h"

#include <QKeyEvent>
#include <QValidator>

#include <algorithm>

MyLineEdit::MyLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumSize(50, 0);
    setFrame(false);
    setEnabled(true);
}

MyLineEdit::~MyLineEdit() = default;

QSize MyLineEdit::sizeHint() const
{
    const QMargins margins = textMargins() + contentsMargins();
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("000"));
    // A line edit keeps a few pixels around its text.
    const int width = digits + margins.left() + margins.right() + 8;
    return QSize(std::max(width, minimumWidth()), QLineEdit::sizeHint().height());
}

void MyLineEdit::keyPressEvent(QKeyEvent* event)
{
    const QString before = text().trimmed();
    const int position = cursorPosition();
    switch (event->key())
    {
    case Qt::Key_Period:
        // The period is consumed here and does not reach the text, even in an empty field.
        emit leaveLineEdit(this, NextField, true);
        event->accept();
        return;
    case Qt::Key_Backspace:
        if (position == 0 && !hasSelectedText())
        {
            emit leaveLineEdit(this, BackspaceIntoPrevious, false);
            QLineEdit::keyPressEvent(event);
            return;
        }
        break;
    case Qt::Key_Left:
        if (position == 0)
        {
            emit leaveLineEdit(this, PreviousField, false);
            QLineEdit::keyPressEvent(event);
            return;
        }
        break;
    case Qt::Key_Right:
        if (position == text().length())
        {
            emit leaveLineEdit(this, NextField, false);
            QLineEdit::keyPressEvent(event);
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
    QString after = text().trimmed();
    // Typing 5 after "19" gives "195" and moves on. A cursor key in a full field leaves the text
    // unchanged, so the focus stays.
    if (after == before || after.length() != 3)
    {
        return;
    }
    int at = 0;
    if (!validator() || validator()->validate(after, at) == QValidator::Acceptable)
    {
        emit leaveLineEdit(this, NextField, true);
    }
}

OctetValidator::OctetValidator(QObject* parent) : QIntValidator(0, 255, parent) {}

QValidator::State OctetValidator::validate(QString& input, int&) const
{
    // Intermediate lets the user clear the field. "25" is Acceptable, while "256" and numbers too
    // large for int are Invalid.
    if (input.isEmpty())
    {
        return Intermediate;
    }
    for (QChar c : input)
    {
        if (c < '0' || c > '9')
        {
            return Invalid;
        }
    }
    bool ok = false;
    const int value = input.toInt(&ok);
    return ok && value <= top() ? Acceptable : Invalid;
}
