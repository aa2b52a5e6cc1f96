// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tin.h"

#include "app/app_ids.h"
#include "app/dialog_look.h"
#include "common/version.h"
#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {
// These are pixels, unlike the dialog units used for the widgets, so the logo does not grow with
// the font.
constexpr QPoint kLogoAt(10, 60);
constexpr QSize kLogoArea(100, 60);

constexpr const char* kAboutLines[] = {
    "Sets the registers of the QUORAX PLL frequency",
    "synthesizer and sends them to the chip through",
    "the parallel port; keeps set-ups in settings",
    "files and takes values from other programs",
    "through its remote-control server.",
    "",
    // "Version 0.0" above is the panel's own text; the real version and the guide stand here.
    "This is quorax " QUORAX_VERSION ". Its guide is",
    "installed in",
    QUORAX_GUIDE_DIR "/",
};
} // namespace

Tin::Tin(QWidget* parent) : QDialog(parent), logo(loadBitmap(controls::kBitmapLogoDialog)) {
    const DialogUnits du(dialogFont());
    setupDialogFrame(this, du, QStringLiteral("Info"), 236, 174);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.rect(88, 152, 50, 14));
    ok->setDefault(true);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("group941"));
    group->setGeometry(du.rect(9, 1, 217, 28));
    auto* name = new QLabel(QString::fromLatin1(app::kFrameTitle), this);
    name->setGeometry(du.rect(47, 13, 94, 9));
    auto* version = new QLabel(QStringLiteral("Version 0.0"), this);
    version->setGeometry(du.rect(155, 13, 62, 8));

    // The text stands to the right of the logo, within the box's contact area.
    const int left = std::max(du.x(14), kLogoAt.x() + kLogoArea.width() + 8);
    // Rows advance by the font's pixel height, so they do not overlap when the font changes; an
    // empty string leaves a blank row.
    int y = du.y(38);
    const int lineHeight = QFontMetrics(dialogFont()).height();
    for (const char* line : kAboutLines) {
        auto* l = new QLabel(QString::fromLatin1(line), this);
        l->setGeometry(left, y, du.x(219) - left, lineHeight);
        y += lineHeight;
    }
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void Tin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kPanelGrey);
    // A HiDPI screen gets the logo drawn at twice the size; the source rectangle counts the
    // image's own pixels.
    const qreal ratio = p.deviceTransform().m11();
    // At normal scale the image loaded in the constructor is reused; above it, the larger one is
    // loaded on each repaint.
    const QImage shown = ratio > 1.0 ? loadBitmap(controls::kBitmapLogoDialog, ratio) : logo;
    const qreal scale = shown.devicePixelRatio();
    // The logo is cropped to its area, not squeezed: a 120 x 50 logo fills 100 x 50, and at scale
    // 2 that comes from 200 x 100 source pixels.
    p.drawImage(QRectF(kLogoAt, kLogoArea.boundedTo(logo.size())), shown,
                QRectF(QPointF(0, 0), QSizeF(kLogoArea.boundedTo(logo.size())) * scale));
}
