// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>

int runWaveformTests(int argc, char** argv);
int runPortTests(int argc, char** argv);
int runRegisterWordTests(int argc, char** argv);
int runAdapterTests(int argc, char** argv);
int runTransferRecordTests(int argc, char** argv);

// The suites run one after another with the same arguments, and a failing one does not stop those
// after it. The exit code is the sum of their results.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failures = runWaveformTests(argc, argv);
    failures += runPortTests(argc, argv);
    failures += runRegisterWordTests(argc, argv);
    failures += runAdapterTests(argc, argv);
    failures += runTransferRecordTests(argc, argv);
    return failures;
}
