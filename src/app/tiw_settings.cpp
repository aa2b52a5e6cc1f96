// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving the panel's set-up: the file choosers and boxes here, the work in the core.

#include "app/app_ids.h"
#include "app/tiw.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

using namespace app;

namespace {

// The chooser's filters as shown, each with the patterns it really applies. "*.*" would
// hide every name without a dot here, so "All Files" matches "*"; the chooser shows the
// label only (HideNameFilterDetails strips the trailing pattern list).
struct FileFilter {
    const char* label;
    const char* patterns;
};
constexpr FileFilter kFileFilters[] = {
    {"Ini Files (*.ini)", "*.ini"},
    {"All Files (*.*)", "*"},
};

// Qt's choosers keep their history and view in a configuration file of their own
// (QtProject.conf in the user's configuration folder), read when a chooser opens and written
// when it closes. The program keeps no configuration besides its settings file, so that file
// is sent where it can neither be read nor made: below a path that is no folder. The program
// itself keeps no other QSettings.
void keepNoChooserConfiguration() {
    static const bool done = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("/dev/null"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
}

// The chooser of both commands: an empty name in the current directory, the ini filter
// preselected. Returns the chosen path, or empty on cancel; *failed is set when the dialog
// was confirmed but produced no file name (nothing, or a directory).
QString chooseFile(QWidget* parent, bool forLoad, bool* failed) {
    keepNoChooserConfiguration();
    QFileDialog dlg(parent);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(forLoad ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dlg.setFileMode(forLoad ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // No overwrite question: Save as replaces an existing file's keys in place.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const FileFilter& f : kFileFilters)
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f.label), QLatin1String(f.patterns));
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.first());
    dlg.setDirectory(QDir::currentPath());
    *failed = false;
    if (dlg.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty() || QFileInfo(files.first()).isDir()) {
        *failed = true;
        return {};
    }
    return files.first();
}

// What the user must know after a load: the values that gave way to their defaults, and an
// adapter that cannot carry the transfers. Empty when the file loaded as written.
QString loadReport(const QList<ReplacedValue>& replaced, const std::string& adapterProblem) {
    QStringList parts;
    if (!replaced.isEmpty()) {
        QStringList lines;
        for (const ReplacedValue& r : replaced)
            lines << QStringLiteral("[%1] %2=%3  (%4 loaded instead)")
                         .arg(r.section, r.key, r.text, r.used);
        parts << QStringLiteral("These values of the settings file could not be read, so their "
                                "defaults were loaded:\n") +
                     lines.join(QLatin1Char('\n'));
    }
    if (!adapterProblem.empty())
        parts << QStringLiteral("The adapter cannot carry the transfers: ") +
                     QString::fromStdString(adapterProblem);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

// At start-up the box waits for the event loop, by when the frame is shown; a panel that is
// never shown (a test's) has nobody to tell.
void Tiw::Load() {
    const Profile profile = Profile::read(settingsPath);
    if (!startSettings)
        startSettings = profile;
    const QString report = ApplySettings(profile);
    if (!report.isEmpty())
        QTimer::singleShot(0, this, [this, report] {
            if (isVisible())
                QMessageBox::warning(this, QString::fromLatin1(kFrameTitle), report);
        });
}

// Everything a settings file sets: the original keys, the planner's and the adapter's sections.
QString Tiw::ApplySettings(const Profile& profile) {
    const QList<ReplacedValue> replaced = panel.apply(profile);
    return loadReport(replaced, panel.adapterProblem());
}

void Tiw::CmFileOpen() {
    bool failed = false;
    const QString path = chooseFile(this, true, &failed);
    if (!path.isEmpty()) {
        // A missing start-up file means defaults; a file the user picked and that cannot be
        // read must not wipe the set-up.
        const Profile profile = Profile::read(path);
        if (profile.state() == Profile::ReadState::Missing ||
            profile.state() == Profile::ReadState::Unreadable) {
            QMessageBox::critical(this, QString::fromLatin1(kFrameTitle),
                                  QStringLiteral("The settings were not loaded.\n\n"
                                                 "Cannot read \"%1\": %2")
                                      .arg(path, profile.readError()));
            return;
        }
        settingsPath = path;
        const RemoteSettings remoteBefore = panel.state().remote;
        const QString report = ApplySettings(profile);
        if (!report.isEmpty())
            QMessageBox::warning(this, QString::fromLatin1(kFrameTitle), report);
        if (panel.state().remote != remoteBefore)
            ServeRemote();
    } else if (failed) {
        QMessageBox::critical(this, QStringLiteral("Warning"), QStringLiteral("Open File Error"));
    }
}

void Tiw::CmFileSaveAs() {
    bool failed = false;
    const QString path = chooseFile(this, false, &failed);
    if (path.isEmpty()) {
        if (failed)
            QMessageBox::critical(this, QStringLiteral("Warning"),
                                  QStringLiteral("Sace File Error"));
        return;
    }

    TakeControls();
    QString error;
    if (!panel.save(path, &error)) {
        // The old settings path stays: nothing was saved under the new name.
        QMessageBox::critical(this, QString::fromLatin1(kFrameTitle),
                              QStringLiteral("The settings could not be saved.\n\n%1").arg(error));
        return;
    }
    settingsPath = path;
}
