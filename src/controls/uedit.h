#pragma once

// A borderless single-line field for the counters, in the label font, black on panel grey.

#include <QLineEdit>

class TUedit : public QLineEdit {
    Q_OBJECT
public:
    TUedit(QWidget* parent, int id, int x, int y, int w, int h);

    void SetText(const QString& text);
    int id() const { return controlId; }

private:
    int controlId = 0;
};
