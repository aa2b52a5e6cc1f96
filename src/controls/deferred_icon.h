#pragma once

// An icon whose pictures are made only when they are first needed.

#include <QIcon>
#include <QIconEngine>

#include <functional>

// Answers everything with the icon `build` returns, made at the first question that needs the
// pictures (painting, a pixmap, a size), so that the icon behaves as if it had been made at
// once. isNull() is answered by the built icon too; a subclass that can tell without building
// it overrides isNull(), for widgets that ask while they are laid out.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> build);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;
    QIconEngine* clone() const override;

protected:
    DeferredIconEngine(const DeferredIconEngine& other) = default;

    bool isBuilt() const { return built; }
    const QIcon& icon();

private:
    std::function<QIcon()> build;
    QIcon made;
    bool built = false;
};
