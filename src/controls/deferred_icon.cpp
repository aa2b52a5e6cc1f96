/*
 * Forwards each icon question to a real icon that icon() builds on first use and keeps.
 */
#include "controls/deferred_icon.h"

#include <utility>

DeferredIconEngine::DeferredIconEngine(std::function<QIcon()> build) : build(std::move(build)) {}

const QIcon& DeferredIconEngine::icon() {
    if (!built) {
        // Set before the call, so a build function that asks this engine again gets the still
        // empty icon instead of recursing without end.
        built = true;
        if (build)
            made = build();
    }
    return made;
}

void DeferredIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                               QIcon::State state) {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize DeferredIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return icon().actualSize(size, mode, state);
}

// QIcon asks for a device pixel ratio's pixmap in device pixels, and sets the ratio itself.
QPixmap DeferredIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return icon().pixmap(size, 1.0, mode, state);
}

QList<QSize> DeferredIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) {
    return icon().availableSizes(mode, state);
}

bool DeferredIconEngine::isNull() {
    return icon().isNull();
}

QIconEngine* DeferredIconEngine::clone() const {
    // The copy takes over the build function and the state: a copy made before the first use
    // builds its own icon later.
    return new DeferredIconEngine(*this);
}
