// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's widget style: the one Qt picked for the desktop, with the menu bar's overflow
// arrows made when first drawn instead of when the menu bar is built.

#include <QProxyStyle>

class AppStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // Wraps `base` (and takes it over), or the desktop's style when it is null.
    explicit AppStyle(QStyle* base = nullptr);

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Puts AppStyle around the application's style; call once the application object exists and
// before any window is made. Calling it again does nothing.
void installAppStyle();
