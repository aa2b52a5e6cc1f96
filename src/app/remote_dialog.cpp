// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remote_dialog.h"

#include "app/dialog_look.h"
#include "app/remote_options.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Edits a RemoteSettings in place, but only as a whole. The constructor fills the widgets from the
// caller's object; CmOk gathers them into a fresh copy, has remoteOptions check the texts, and
// overwrites the object only when nothing is refused. Cancel therefore leaves the settings as they
// were.
constexpr char kCaption[] = "Remote";
} // namespace

// The pointer is kept and written on OK, so the settings object must outlive the dialog.
RemoteDialog::RemoteDialog(QWidget* parent, RemoteSettings* data)
    : QDialog(parent), remoteData(data) {
    // All positions go through du.rect and so follow the dialog font. The numbers share a right
    // edge at 232: 8 + 224 for the check box, 62 + 170 for the fields, 182 + 50 for Cancel.
    const DialogUnits du(dialogFont());
    setupDialogFrame(this, du, QString::fromLatin1(kCaption), 240, 142);

    enabledBox = new QCheckBox(QStringLiteral("&Serve SCPI commands over TCP"), this);
    enabledBox->setGeometry(du.rect(8, 6, 224, 10));
    enabledBox->setChecked(data->enabled);

    // Adds a label and its field and returns the field. The placeholder shows only while the field
    // is empty and tells what leaving it so means; the buddy link lets the label's Alt key reach
    // the field.
    const auto row = [&](int y, const QString& label, const QString& text,
                         const QString& placeholder) {
        auto* l = new QLabel(label, this);
        l->setGeometry(du.rect(8, y + 1, 52, 9));
        auto* e = new QLineEdit(text, this);
        e->setGeometry(du.rect(62, y, 170, 12));
        e->setPlaceholderText(placeholder);
        l->setBuddy(e);
        return e;
    };
    listenEdit =
        row(22, QStringLiteral("&Listen on"), data->listen, QStringLiteral("127.0.0.1:5025"));
    allowEdit = row(38, QStringLiteral("&Peers"), data->allow,
                    QStringLiteral("this host only (or 192.168.1.0/24, ...)"));
    folderEdit = row(54, QStringLiteral("&Files in"), data->folder,
                     QStringLiteral("the settings file's folder"));

    auto* note = new QLabel(QStringLiteral("SCPI has no password: serve other hosts only on a "
                                           "trusted bench network. The guide's page scpi.md "
                                           "lists the commands."),
                            this);
    note->setWordWrap(true);
    note->setGeometry(du.rect(8, 72, 224, 40));

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(du.rect(128, 120, 50, 14));
    okButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(du.rect(182, 120, 50, 14));
    connect(okButton, &QPushButton::clicked, this, &RemoteDialog::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The warning box is modal, so the focus moves to the offending field only after the user has
// closed it.
bool RemoteDialog::refuse(const QString& text, QWidget* focus) {
    QMessageBox::warning(this, QString::fromLatin1(kCaption), text);
    focus->setFocus();
    return false;
}

// The checks stop at the first failure, with the dialog still open and *remoteData untouched.
void RemoteDialog::CmOk() {
    RemoteSettings chosen;
    chosen.enabled = enabledBox->isChecked();
    chosen.listen = listenEdit->text().trimmed();
    chosen.allow = allowEdit->text().trimmed();
    chosen.folder = folderEdit->text().trimmed();
    // The texts are checked whether or not the server is on, so a file never keeps a
    // setting that would fail the day it is turned on.
    const RemoteOptions o = remoteOptions(chosen, QString());
    // An empty error string means the text is usable. Only the two error strings of o are read
    // here, so the empty settings folder passed in has no effect.
    if (!o.listenError.isEmpty()) {
        refuse(o.listenError, listenEdit);
        return;
    }
    if (!o.allowError.isEmpty()) {
        refuse(o.allowError, allowEdit);
        return;
    }
    // An empty folder is a valid choice that stands for the settings file's folder, so it skips
    // the test.
    if (!chosen.folder.isEmpty() && !QFileInfo(chosen.folder).isDir()) {
        refuse(QStringLiteral("%1 is no folder.").arg(chosen.folder), folderEdit);
        return;
    }
    *remoteData = chosen;
    accept();
}
