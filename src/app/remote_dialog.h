// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Properties -> Remote: the window's SCPI server, off by default, its address and the peers
// it serves.

#include "settings/remote_settings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class RemoteDialog : public QDialog {
    Q_OBJECT
public:
    // OK checks the texts and stores them into *data.
    RemoteDialog(QWidget* parent, RemoteSettings* data);

    void CmOk();

    QCheckBox* enabledBox = nullptr;
    QLineEdit* listenEdit = nullptr;
    QLineEdit* allowEdit = nullptr;
    QLineEdit* folderEdit = nullptr;
    QPushButton* okButton = nullptr;

private:
    bool refuse(const QString& text, QWidget* focus);
    RemoteSettings* remoteData;
};
