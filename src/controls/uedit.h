// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A borderless single-line field for the counters, in the label font, black on panel grey.

#include <QLineEdit>

#include <optional>

class TUedit : public QLineEdit {
    Q_OBJECT
public:
    TUedit(QWidget* parent, int id, int x, int y, int w, int h);

    void SetText(const QString& text);
    // Takes the text at once for every reader of text(), but lays it out only at
    // ApplyPendingText(): a remote program may poke faster than the panel is shown, and the
    // layout costs as much as the rest of a poke. Any event to the field applies it first, so
    // the user always sees and edits the latest text.
    void SetTextLater(const QString& text);
    void ApplyPendingText();
    bool hasPendingText() const { return pending.has_value(); }
    // The field's text, the pending one included. Hides QLineEdit::text(): every reader holds
    // the field as a TUedit.
    QString text() const { return pending ? *pending : QLineEdit::text(); }
    int id() const { return controlId; }

protected:
    bool event(QEvent* e) override;

private:
    int controlId = 0;
    std::optional<QString> pending;
};
