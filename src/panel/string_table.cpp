// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/string_table.h"

#include "panel/table_ids.h"

#include <QFile>
#include <QHash>

using namespace tables;

// Outside any namespace: the resource initialiser is a global symbol.
static void initStringResources() {
    // The library is static: nothing would pull the compiled-in strings into the program
    // unless they are referenced.
    static const bool done = [] {
        Q_INIT_RESOURCE(quorax_strings);
        return true;
    }();
    (void)done;
}

namespace {

const QString kStringsPath = QStringLiteral(":/quorax/strings.txt");

// "id<TAB>text" per line; the text runs to the end of the line, blanks kept. Lines that
// start with '#' and empty lines are comments.
QHash<int, QString> readStrings() {
    initStringResources();
    QHash<int, QString> table;
    QFile file(kStringsPath);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QString all = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(all).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        bool ok = false;
        const int id = tab > 0 ? line.left(tab).toInt(&ok) : 0;
        if (ok && !table.contains(id))
            table.insert(id, line.mid(tab + 1).toString());
    }
    return table;
}

const QHash<int, QString>& strings() {
    static const QHash<int, QString> table = readStrings();
    return table;
}

} // namespace

QString loadResourceString(int id, bool* ok) {
    const auto it = strings().constFind(id);
    if (ok)
        *ok = it != strings().cend();
    return it == strings().cend() ? QString() : it->left(kMaxStringLength);
}

bool hasResourceString(int id) {
    return strings().contains(id);
}

StringLookup resourceStrings() {
    return [](int id) -> std::optional<QString> {
        bool ok = false;
        QString s = loadResourceString(id, &ok);
        return ok ? std::optional<QString>(std::move(s)) : std::nullopt;
    };
}

QString checkResourceTables() {
    const StringLookup lookup = resourceStrings();
    for (int i = 0; i < kFieldCount; ++i) {
        FieldTable table;
        if (QString error = parseFieldTable(kFieldTableBase + kFieldTableStep * i, lookup, table);
            !error.isEmpty())
            return error;
    }
    for (int base : {kRatioTableType1, kRatioTableOther}) {
        RatioTable table;
        if (QString error = parseRatioTable(base, lookup, table); !error.isEmpty())
            return error;
    }
    return {};
}
