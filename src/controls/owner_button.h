// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Base of the panel's skinned push buttons: fixed size and place, owner-drawn face, and the
// parent told of a click by command(id).

#include <QAbstractButton>
#include <QRgb>

#include <functional>

class QMenu;
class QMouseEvent;
class QPainter;

class TOwnerButton : public QAbstractButton {
    Q_OBJECT
public:
    int id() const { return controlId; }

signals:
    // A click (release inside the control); TChooser::MSelect sends it too. A control that
    // stepped its value and was then released outside (or lost the focus while held) sends
    // it at that release, so the parent always follows what the control shows.
    void command(int id);

protected:
    TOwnerButton(QWidget* parent, int id, QSize size, int x, int y);

    // Runs once each time the button goes into the pressed state: the press, a re-entry
    // of the pointer while the button is held, the Space key. A repaint of a face that is
    // already pressed does not run it, so moving or uncovering a window never steps a value.
    // Returns true when the value changed.
    virtual bool enterPressed() { return false; }
    // Paints the whole face; `pressed` is the down state, `focused` the keyboard focus.
    virtual void drawFace(QPainter& painter, bool pressed, bool focused) = 0;

    // The popup of the controls that have one; the right button opens it at the pointer.
    virtual QMenu* entryMenu() const { return nullptr; }

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

    // Copies the frame at (sourceX, 0) of the skin, dest.size() large, to dest.
    static void drawSkin(QPainter& painter, const QImage& skin, int sourceX, const QRect& dest);
    // Text in the label font on the panel grey, the grey filling the character cells.
    // Clipped to `clip` unless it is null.
    static void drawPanelText(QPainter& painter, const QRect& box, int flags, const QString& text,
                              QRgb colour, const QRect& clip);
    // The dotted focus rectangle along the edge of box.
    static void drawFocusRect(QPainter& painter, const QRect& box);
    // A popup of the labels in order, action k picking entry k through pick.
    QMenu* makeEntryMenu(const QStringList& labels, const std::function<void(unsigned int)>& pick);
    // Opens menu with its top left at the pointer.
    void openMenuAt(QMenu* menu, const QPoint& localPos);

private:
    void syncDownState();
    // Sends the command for a step that no click has reported, once the control is up.
    void tellUnclickedStep();

    int controlId = 0;
    bool drawnDown = false;  // the down state the face was last brought to
    bool stepUntold = false; // stepped since the last command
};
