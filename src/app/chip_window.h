// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tools -> "Chip ...": what the chip holds beside what the panel shows, and the lock line; and
// the small lock indicator in the menu bar's right corner.

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class Panel;
class QMenuBar;
class QPushButton;

// The panel's and the chip's values, one text per row, and the differences as sentences
// ("panel N=1000, chip N=999"). GUI-free so that tests and the window share it.
struct ChipComparison {
    struct Row {
        QString name;  // "status", "N", "A", "R", "P", "f_vco"
        QString panel; // "" when the panel has no usable value
        QString chip;  // "" when the chip has none (not loaded, or no simulated chip)
        bool differs = false;
    };
    std::vector<Row> rows;
    QStringList differences;
    QString lock; // "locked", "settling", "unlocked: why", or the line's reading
    // The lock line's last reading: the line, its level at the pin and the state that level
    // means ("Ack (status input, pin 10, active low): low -> locked"), or why it was not read.
    QString lockLine;
};
ChipComparison compareChip(const Panel& panel);

class ChipWindow : public QWidget {
    Q_OBJECT

public:
    explicit ChipWindow(Panel& panel, QWidget* parent = nullptr);

    // Shows the current comparison (also on a timer while shown: the chip locks by itself).
    void refresh();
    // Reads the lock line now, when there is one, and shows what it said.
    void readLockLine();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    Panel& panel;
    QLabel* table = nullptr;
    QLabel* differences = nullptr;
    QLabel* lock = nullptr;
    QPushButton* readLine = nullptr;
    QTimer ticker;
};

// Locked, unlocked or unknown, as the lock line last read; while it reads unlocked after a
// transfer it is read again for a few seconds, so the lock shows when it comes.
class LockIndicator : public QLabel {
    Q_OBJECT

public:
    explicit LockIndicator(::Panel& panel, QWidget* parent = nullptr);
    void showReading(unsigned what);

    // Puts one in the menu bar's right corner.
    static LockIndicator* install(QMenuBar* bar, ::Panel& panel);

private:
    void pollOnce();

    ::Panel& panel;
    QTimer poll;
    int pollsLeft = 0;
    bool polling = false;
};
