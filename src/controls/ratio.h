// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The prescaler divide ratio, chosen from the table of the current prescaler type; a left
// click steps to the next ratio, a right click opens a menu of all ratios.

#include "controls/field_table.h"
#include "controls/owner_button.h"

#include <QImage>

class TRatio : public TOwnerButton {
    Q_OBJECT
public:
    TRatio(QWidget* parent, int id, int type, int x, int y);

    // Loads the type's table and rebuilds the menu. The chosen index is kept when the new
    // table has it, else it becomes the first entry.
    void SetType(int type);
    // Chooses the entry with this ratio. Returns false when the table has none; the first
    // entry is then chosen.
    bool SetRatio(int ratio);
    int GetRatio() const;
    unsigned long GetBits() const; // bit 0: Ratio lines, bit 1: ZRatio lines
    // A menu pick: chooses entry index and tells nobody. An index outside the table is
    // ignored.
    void MSelect(unsigned int index);

    // The menu of all entries, made at its first use (most panels never open it).
    QMenu* popupMenu() const;
    int currentIndex() const { return current; }
    int type() const { return prescalerType; }
    const RatioTable& table() const { return ratios; }
    const QString& tableError() const { return parseError; }

protected:
    bool enterPressed() override;
    void drawFace(QPainter& painter, bool pressed, bool focused) override;
    QMenu* entryMenu() const override { return popupMenu(); }

private:
    RatioTable ratios;
    QString parseError;
    QImage skin;
    mutable QMenu* menu = nullptr;
    int current = 0;
    int prescalerType = 0;
};
