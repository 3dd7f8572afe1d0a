// Octet field of the persistent IP address and mask: leaves itself by ".", the arrow keys at its
// edges, backspace at its start and after three accepted characters.
#pragma once

#include <QIntValidator>
#include <QLineEdit>

class MyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    enum MovementDirection
    {
        PreviousField = 0,
        NextField = 1,
        BackspaceIntoPrevious = 2,
    };
    Q_ENUM(MovementDirection)

    explicit MyLineEdit(QWidget* parent = nullptr);
    ~MyLineEdit() override;

    // Room for three digits (at least the minimum width), not a line edit's usual width.
    QSize sizeHint() const override;

signals:
    void leaveLineEdit(MyLineEdit* lineEditLeft, MovementDirection direction, bool selectContents);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

typedef MyLineEdit::MovementDirection MovementDirection;

// The octet fields' validator: decimal digits only, 0 to 255; a value above 255 is refused
// outright so that a third digit that would exceed it is never inserted.
class OctetValidator : public QIntValidator
{
public:
    explicit OctetValidator(QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
};
