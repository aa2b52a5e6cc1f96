// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One status bit-field: shows the chosen entry's label; a left click steps to the next
// entry, a right click opens a menu of all entries.

#include "controls/field_table.h"
#include "controls/owner_button.h"

#include <QImage>

class TChooser : public TOwnerButton {
    Q_OBJECT
public:
    TChooser(QWidget* parent, int id, int stringBase, int x, int y);

    // Chooses the entry whose code equals status AND mask (the first entry when none does).
    void SetStatus(unsigned long status);
    unsigned long GetMask() const;
    unsigned long GetBits() const; // the chosen code, in place inside the mask
    // 0: etched face, grey text, no mouse or keyboard input; SetStatus still works.
    void Enable(int enable);
    // A menu pick: chooses entry index and sends command(id). An index outside the table
    // is ignored.
    void MSelect(unsigned int index);

    // The menu of all entries, made at its first use (most panels never open it).
    QMenu* popupMenu() const;
    int currentIndex() const { return current; }
    const FieldTable& table() const { return fields; }
    // "" when the table parsed, else why it did not (the chooser then has no entries).
    const QString& tableError() const { return parseError; }

protected:
    bool enterPressed() override;
    void drawFace(QPainter& painter, bool pressed, bool focused) override;
    QMenu* entryMenu() const override { return popupMenu(); }

private:
    FieldTable fields;
    QString parseError;
    QImage skin;
    mutable QMenu* menu = nullptr;
    int current = 0;
    int enabled = 1;
};
