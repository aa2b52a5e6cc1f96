// SPDX-License-Identifier: GPL-3.0-or-later
// The program's style: the desktop's own style underneath, the menu bar's overflow arrows read
// only when drawn, and drawn as the style itself draws them.
#include "app/app_style.h"

#include <QApplication>
#include <QMenuBar>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <utility>

namespace {

// Fusion, counting the standard icons it is asked for: the overflow arrows, and the others.
class CountingStyle final : public QProxyStyle {
public:
    // QStyleFactory::create() hands out a fresh style and QProxyStyle takes it over, so nothing
    // here deletes the Fusion underneath.
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        // Both arrow directions share one counter. Anything else goes to the second, so a test can
        // tell a delayed arrow from an ordinary icon passed on at once.
        if (which == SP_ToolBarHorizontalExtensionButton ||
            which == SP_ToolBarVerticalExtensionButton)
            ++asked;
        else
            ++otherAsked;
        return QProxyStyle::standardIcon(which, option, widget);
    }
    // The counters are mutable because standardIcon() is const and still has to count.
    mutable int asked = 0;
    mutable int otherAsked = 0;
};

// One common format makes the comparison depend on the pixels and not on how each pixmap happens
// to store them.
QImage image(const QPixmap& p) {
    return p.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestAppStyle : public QObject {
    Q_OBJECT

private slots:
    void arrowsAreReadWhenFirstDrawn() {
        // The raw pointer is kept only to read the counters while style is alive; the test never
        // deletes it.
        auto* base = new CountingStyle;
        const AppStyle style(base);
        const QIcon icon = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QVERIFY(!icon.isNull()); // what a tool button asks while it is laid out
        // Still zero after isNull(), so the icon answered that question without fetching the
        // arrow.
        QCOMPARE(base->asked, 0);
        QVERIFY(!icon.pixmap(QSize(16, 16)).isNull());
        QCOMPARE(base->asked, 1);
        // Sizes 32 and 8 differ from the 16 drawn first, so a fetch per size or per copy would
        // push the count above 1.
        icon.pixmap(QSize(32, 32));
        const QIcon copy = icon;
        copy.pixmap(QSize(8, 8));
        QCOMPARE(base->asked, 1); // read once, for every copy
        // Other icons come straight from the style.
        QVERIFY(!style.standardIcon(QStyle::SP_MessageBoxCritical).isNull());
        // This one is counted although no pixmap was drawn.
        QCOMPARE(base->otherAsked, 1);
    }

    void arrowsLookAsTheStylesOwn_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("mode");
        // Two arrows, four sizes, two ratios and two modes give 32 rows, named like "horizontal 8
        // px x1 normal". The enums travel as int and are cast back in the test.
        for (const auto& [name, which] :
             {std::pair{"horizontal", QStyle::SP_ToolBarHorizontalExtensionButton},
              std::pair{"vertical", QStyle::SP_ToolBarVerticalExtensionButton}})
            for (int size : {8, 16, 24, 32})
                for (qreal ratio : {1.0, 2.0})
                    for (const auto& [modeName, mode] : {std::pair{"normal", QIcon::Normal},
                                                         std::pair{"disabled", QIcon::Disabled}})
                        QTest::addRow("%s %d px x%g %s", name, size, ratio, modeName)
                            << int(which) << size << ratio << int(mode);
    }
    void arrowsLookAsTheStylesOwn() {
        QFETCH(int, which);
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        QFETCH(int, mode);
        const auto sp = QStyle::StandardPixmap(which);
        const auto m = QIcon::Mode(mode);
        // Two separate Fusion objects: this plain one is the reference and is owned here, the next
        // one sits under AppStyle.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const AppStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
        const QIcon ours = style.standardIcon(sp), theirs = fusion->standardIcon(sp);
        QCOMPARE(ours.availableSizes(m), theirs.availableSizes(m));
        QCOMPARE(ours.actualSize(QSize(size, size), m), theirs.actualSize(QSize(size, size), m));
        const QPixmap a = ours.pixmap(QSize(size, size), ratio, m);
        const QPixmap b = theirs.pixmap(QSize(size, size), ratio, m);
        QCOMPARE(a.devicePixelRatio(), b.devicePixelRatio());
        QCOMPARE(image(a), image(b));
    }

    // A menu bar too narrow for its menus shows its overflow button, with the style's arrow.
    void overflowingMenuBarDrawsTheArrow() {
        // The class name is copied before the install, because setting an application style may
        // delete the earlier one; the pointer is not used after that.
        QStyle* before = QApplication::style();
        const QString styleClass = QString::fromLatin1(before->metaObject()->className());
        const QPalette palette = QApplication::palette();
        installAppStyle();
        auto* style = qobject_cast<AppStyle*>(QApplication::style());
        QVERIFY(style);
        installAppStyle(); // a second call changes nothing
        // The same pointer shows that the second call did not wrap the style again.
        QCOMPARE(QApplication::style(), style);
        QCOMPARE(QString::fromLatin1(style->baseStyle()->metaObject()->className()), styleClass);
        QCOMPARE(QApplication::palette(), palette);

        QMenuBar bar;
        for (const char* title : {"&File", "&Properties", "&Tools", "&Window", "&Help"})
            bar.addMenu(QString::fromLatin1(title));
        bar.resize(80, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto* overflow = bar.findChild<QToolButton*>();
        QVERIFY(overflow && overflow->isVisible());
        // Taken before the icon is replaced. The same button is then drawn with the base style's
        // arrow, so frame and size match and only the arrow could differ.
        const QImage shown = overflow->grab().toImage();
        overflow->setIcon(style->baseStyle()->standardIcon(
            QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, &bar));
        QCOMPARE(overflow->grab().toImage(), shown);
    }
};

QTEST_MAIN(TestAppStyle)
#include "test_app_style.moc"
